// The symbol and hierarchy requests: outline, folding, workspace symbols
// and their resolve, call and type hierarchies, monikers. Each reads its
// params, makes one call on the core (server/features/symbols.cpp,
// hierarchy.cpp) and writes the records (protocol/symbols_json.hpp).
#pragma once

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

// [] without params or for a document not open; -32602 without a URI.
HandlerFunction on_document_symbol;
// Never an error: [] without a URI or for a document not open.
HandlerFunction on_folding_range;
// The line heuristic alone, at most 128 (first under LSP_TEST_FALLBACKS).
HandlerFunction on_folding_range_text;
// Never an error: the matches of "query" (none: every symbol), at most the
// workspace-symbol cap; the decision receipt says which source answered.
HandlerFunction on_workspace_symbol;
// -32602 "Missing params" / "Invalid params"; else the object sent, with
// "detail", "documentation", "location.range" and "containerName" filled in
// from its open document when that declares the name.
HandlerFunction on_workspace_symbol_resolve;
// A one-item array, or null (no params, document not open, no callable).
HandlerFunction on_prepare_call_hierarchy;
// [] without params; otherwise by caller / by callee.
HandlerFunction on_incoming_calls;
HandlerFunction on_outgoing_calls;
// [] or a one-item array; -32602 without a URI or position.
HandlerFunction on_prepare_type_hierarchy;
// Never an error: the item's "data" (else its own "name" and "uri") names
// the package; [] without one.
HandlerFunction on_type_hierarchy_supertypes;
HandlerFunction on_type_hierarchy_subtypes;
// [] without params or symbol; -32602 without a URI or position.
HandlerFunction on_moniker;

} // namespace vandrel::lsp
