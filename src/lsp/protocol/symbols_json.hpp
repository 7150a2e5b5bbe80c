// The protocol forms of the outline, folding, workspace-symbol, hierarchy
// and moniker records (server/features/symbols.hpp): writers,
// the readers of their params and of the items editors send back, and the
// workspace-symbol decision receipt. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "base/wire_location.hpp"
#include "lsp/protocol/document_params.hpp"
#include "lsp/protocol/json_box.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "server/features/symbols.hpp"

namespace vandrel::lsp::protocol {

// Each entry with the keys its shape carries; children recursively.
nlohmann::json document_symbols_json(const std::vector<server::DocumentSymbol>& entries);
// [] for a document not open.
nlohmann::json document_symbols_json(const std::optional<server::Outline>& outline);
// {"startLine", "endLine", "kind" unless plain}.
nlohmann::json folding_ranges_json(const std::vector<server::FoldingRange>& ranges);

// Each symbol as `workspace_symbol_json` writes it.
nlohmann::json workspace_symbols_json(const std::vector<workspace::LspWorkspaceSymbol>& symbols);
// The receipt of one workspace-symbol answer: which source answered and how
// far it is trusted.
JsonBox workspace_symbol_receipt(const server::WorkspaceSymbolAnswer& answer);

// A fold's "kind" member; none for a plain fold.
const char* fold_kind_text(server::FoldKind kind);

// The symbol `workspaceSymbol/resolve` names: -32602 "Missing params" or
// "Invalid params" (not an object); none when it lacks a string "name" or
// "location.uri" (answered as sent).
struct WorkspaceSymbolRef {
  std::string uri;
  std::string name;
};
QueryRead<WorkspaceSymbolRef> read_workspace_symbol_ref(const nlohmann::json* params);
// The symbol as sent, with "detail", "documentation", "location.range" and
// "containerName" filled in from `resolved` when there is one.
nlohmann::json resolved_workspace_symbol_json(const nlohmann::json& sent,
                                              const std::optional<server::ResolvedSymbol>& resolved);

// {"name", "kind" (6 for a method, else 12), "uri", "range",
// "selectionRange", "detail" when present, "data": {"packageName",
// "qualifiedName"} (null for the absent one) when either is present}.
nlohmann::json call_item_json(const server::CallItem& item);
// The item an editor sends back, read leniently: a member missing or of
// another type takes its default (kind 6 alone reads as a method). A
// position number of 2^32 or more is -32602 "item.range.start.line exceeds
// u32::MAX" (its dotted name), never wrapped.
base::Result<server::CallItem, JsonRpcError> read_call_item(const nlohmann::json* item);
// "item" of an incoming- or outgoing-calls request; none without params.
QueryRead<server::CallItem> read_call_hierarchy_item(const nlohmann::json* params);
// A one-item array, or null.
nlohmann::json prepared_call_json(const std::optional<server::CallItem>& item);
nlohmann::json incoming_calls_json(const std::vector<server::IncomingCall>& calls);
nlohmann::json outgoing_calls_json(const std::vector<server::OutgoingCall>& calls);

// {"name", "kind", "uri", "range", "selectionRange", "detail", "data":
// {"uri", "name"}}: the data names the item again for the requests after.
nlohmann::json type_item_json(const server::TypeItem& item);
nlohmann::json type_items_json(const std::vector<server::TypeItem>& items);
// A one-item array, or [].
nlohmann::json prepared_type_json(const std::optional<server::TypeItem>& item);
// The package a supertypes or subtypes request names: the item's "data"
// (else its own "name" and "uri"); none without a name.
struct TypeItemRef {
  std::string name;
  std::string uri; // "" when the item names none
};
std::optional<TypeItemRef> read_type_item_ref(const nlohmann::json* params);

// {"scheme": "perl", "identifier", "unique", "kind"} each.
nlohmann::json monikers_json(const std::vector<server::Moniker>& monikers);

} // namespace vandrel::lsp::protocol
