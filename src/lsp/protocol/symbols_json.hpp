// The protocol forms of the outline, folding, workspace-symbol and
// hierarchy records (ide/symbols, ide/folding, ide/hierarchy): writers, and
// the lenient readers of the items editors send back. Pure functions.
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "base/wire_location.hpp"
#include "ide/hierarchy/call_hierarchy.hpp"
#include "ide/hierarchy/monikers.hpp"
#include "ide/hierarchy/type_hierarchy.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "ide/folding/folding_ranges.hpp"
#include "ide/symbols/document_symbols.hpp"
#include "ide/symbols/workspace_symbols.hpp"

namespace vandrel::lsp::protocol {

nlohmann::json range_json(const base::WireRange& range);
// Each entry with the keys its shape carries; children recursively.
nlohmann::json document_symbols_json(const std::vector<ide::symbols::DocumentSymbol>& entries);
// {"startLine", "endLine", "kind" unless plain}.
nlohmann::json folding_ranges_json(const std::vector<ide::folding::FoldingRange>& ranges);

// {"name", "kind" (6 for a method, else 12), "uri", "range",
// "selectionRange", "detail" when present, "data": {"packageName",
// "qualifiedName"} (null for the absent one) when either is present}.
nlohmann::json call_item_json(const ide::hierarchy::CallItem& item);
// The item an editor sends back, read leniently: a member missing or of
// another type takes its default (kind 6 alone reads as a method). A
// position number of 2^32 or more is -32602 "item.range.start.line exceeds
// u32::MAX" (its dotted name), never wrapped.
base::Result<ide::hierarchy::CallItem, JsonRpcError> read_call_item(const nlohmann::json* item);
nlohmann::json incoming_calls_json(const std::vector<ide::hierarchy::IncomingCall>& calls);
nlohmann::json outgoing_calls_json(const std::vector<ide::hierarchy::OutgoingCall>& calls);

// {"name", "kind", "uri", "range", "selectionRange", "detail", "data":
// {"uri", "name"}}: the data names the item again for the requests after.
nlohmann::json type_item_json(const ide::hierarchy::TypeItem& item);

} // namespace vandrel::lsp::protocol
