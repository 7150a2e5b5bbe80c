/*
 * Translates between the server's symbol records and protocol JSON for outlines, folding,
 * workspace symbols, call and type hierarchies and monikers. The writers build fresh values and
 * mostly leave out a member that has no value. The readers are lenient: a missing or mistyped
 * member becomes empty or zero where the request can still be served, and an error is kept for
 * unusable params and oversized positions. Hierarchy items make a round trip: what the item
 * writers put under "data" comes back from the client in the next request, and the item readers
 * look for it there. Nothing is shared between calls.
 */
#include "lsp/protocol/symbols_json.hpp"

#include <nlohmann/json.hpp>

#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/index_json.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/writer.hpp"

namespace vandrel::lsp::protocol {

using json = nlohmann::json;

namespace {

// The shape decides the members: a TextScan entry has no "detail", and only a Structured one has
// "children", written as [] when there are none. Each child is written by its own shape, and the
// recursion goes as deep as the outline nests.
json document_symbol_json(const server::DocumentSymbol& s) {
  json out{{"name", s.name}, {"kind", s.kind}, {"range", to_json(s.range)},
           {"selectionRange", to_json(s.selection_range)}};
  if (s.shape != server::OutlineShape::TextScan) out["detail"] = s.detail;
  if (s.shape == server::OutlineShape::Structured) {
    json children = json::array();
    for (const auto& c : s.children) children.push_back(document_symbol_json(c));
    out["children"] = std::move(children);
  }
  return out;
}

} // namespace

// Null means that the range has no kind to send; folding_ranges_json then leaves the member out.
const char* fold_kind_text(server::FoldKind kind) {
  switch (kind) {
  case server::FoldKind::Comment: return "comment";
  case server::FoldKind::Imports: return "imports";
  case server::FoldKind::Region: return "region";
  case server::FoldKind::Plain: return nullptr;
  }
  return nullptr;
}

json document_symbols_json(const std::vector<server::DocumentSymbol>& entries) {
  json out = json::array();
  for (const auto& e : entries) out.push_back(document_symbol_json(e));
  return out;
}

// No outline gives the same [] as an outline without entries, never null.
json document_symbols_json(const std::optional<server::Outline>& outline) {
  return outline ? document_symbols_json(outline->entries) : json::array();
}

json folding_ranges_json(const std::vector<server::FoldingRange>& ranges) {
  json out = json::array();
  for (const auto& r : ranges) {
    json o{{"startLine", r.start_line}, {"endLine", r.end_line}};
    if (const char* kind = fold_kind_text(r.kind)) o["kind"] = kind;
    out.push_back(std::move(o));
  }
  return out;
}

json workspace_symbols_json(const std::vector<workspace::LspWorkspaceSymbol>& symbols) {
  json out = json::array();
  for (const auto& s : symbols) out.push_back(json(workspace_symbol_json(s)));
  return out;
}

JsonBox workspace_symbol_receipt(const server::WorkspaceSymbolAnswer& answer) {
  // The enumerators index kRows below, so their order and the order of the rows must change
  // together.
  enum Case { EmptyQuery, Ready, Partial, OpenDocuments };
  // The empty query has its own case only with a ready index. An empty query against a partial
  // index is still reported as Partial, with "query_empty" true beside it.
  const Case c = answer.source == server::WorkspaceSymbolSource::ReadyIndex
                     ? (answer.query_length == 0 ? EmptyQuery : Ready)
                     : answer.source == server::WorkspaceSymbolSource::PartialIndex ? Partial : OpenDocuments;
  struct Row {
    const char *decision, *reason, *fact_source, *confidence;
    bool source_backed;
    const char *state, *fallback_state, *cutover, *boundary;
  };
  static constexpr Row kRows[] = {
      {"fallback", "empty_query", "legacy_workspace", "low", false, "empty_query_not_promoted", "legacy_provider",
       "fallback_only",
       "empty workspace-symbol queries keep existing broad provider behavior; no compiler-symbol promotion"},
      {"acted", "source_backed_high_confidence", "compiler_fact", "high", true, "ready_workspace_index", "none",
       "partial_live_source_backed",
       "returns ready-state source-backed workspace index symbols only; generated, dynamic, stale, and ambiguous "
       "compiler candidates remain gated"},
      {"fallback", "partial_index", "legacy_workspace", "medium", false, "partial_index_not_full_workspace",
       "legacy_provider", "fallback_only",
       "partial-index workspace symbols remain fallback behavior until the index is fresh and ready"},
      {"fallback", "open_document_fallback", "fallback", "low", false, "not_proven_by_workspace_index",
       "legacy_provider", "fallback_only",
       "open-document workspace-symbol fallback does not promote compiler-backed workspace symbols"},
  };
  const Row& r = kRows[c];
  return JsonBox(json{{"provider", "workspace_symbols"},
                      {"provider_action", "workspace/symbol"},
                      {"freshness", "fresh"},
                      {"dynamic_boundary", false},
                      {"live_provider_result_kind", "array"},
                      {"live_provider_result_count", answer.symbols.size()},
                      {"generated_pilot_count", 0},
                      {"query_empty", answer.query_length == 0},
                      {"decision", r.decision},
                      {"reason", r.reason},
                      {"fact_source", r.fact_source},
                      {"confidence", r.confidence},
                      {"source_backed", r.source_backed},
                      {"source_backed_state", r.state},
                      {"fallback_state", r.fallback_state},
                      {"live_cutover", r.cutover},
                      {"claim_boundary", r.boundary}});
}

// Three outcomes: an error for absent, null or non-object params; an empty optional for an object
// without a string "name" or "location.uri"; else the reference. Callers must check both layers.
QueryRead<WorkspaceSymbolRef> read_workspace_symbol_ref(const json* params) {
  if (!params || params->is_null()) return base::Err(invalid_params("Missing params"));
  if (!params->is_object()) return base::Err(invalid_params("Invalid params"));
  auto name = read_string(member(params, "name"));
  auto uri = read_string(member_at(params, {"location", "uri"}));
  if (!name || !uri) return std::optional<WorkspaceSymbolRef>{};
  return std::optional<WorkspaceSymbolRef>(WorkspaceSymbolRef{std::move(*uri), std::move(*name)});
}

json resolved_workspace_symbol_json(const json& sent, const std::optional<server::ResolvedSymbol>& resolved) {
  // Starting from a copy of what the client sent keeps members this code does not know. Without a
  // resolved symbol the copy goes back unchanged.
  json out = sent;
  if (!resolved) return out;
  out["detail"] = resolved->detail;
  if (resolved->documentation) out["documentation"] = *resolved->documentation;
  // A location that is a string or another non-object would make the keyed write below throw, so
  // it is replaced by an empty object. An object stays, and its "uri" with it.
  if (!out.contains("location") || !out["location"].is_object()) out["location"] = json::object();
  out["location"]["range"] = to_json(resolved->range);
  if (resolved->container_name) out["containerName"] = *resolved->container_name;
  return out;
}

// 6 and 12 are the protocol's symbol kinds for a method and a function. read_call_item tests for
// the same 6, so the two must stay in step.
json call_item_json(const server::CallItem& item) {
  json out{{"name", item.name},
           {"kind", item.kind == server::CallableKind::Method ? 6 : 12},
           {"uri", item.uri},
           {"range", to_json(item.range)},
           {"selectionRange", to_json(item.selection_range)}};
  if (item.detail) out["detail"] = *item.detail;
  // "data" is written when at least one of the names is known, with null for the other.
  // read_call_item reads that null back as absent, so the round trip loses nothing.
  if (item.package_name || item.qualified_name)
    out["data"] = json{{"packageName", item.package_name ? json(*item.package_name) : json(nullptr)},
                       {"qualifiedName", item.qualified_name ? json(*item.qualified_name) : json(nullptr)}};
  return out;
}

namespace {

// A position number: 0 when missing or not a non-negative integer; an error
// when it does not fit 32 bits.
base::Result<std::uint32_t, JsonRpcError> position_number(const json* value, const std::string& name) {
  // True for signed and unsigned storage, so 3.5, "3" and null all end here as 0.
  if (!value || !value->is_number_integer()) return std::uint32_t{0};
  // Unsigned values are handled first because one above the signed 64-bit maximum would turn
  // negative through get<std::int64_t>() and pass as 0 instead of being an error.
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n > UINT32_MAX) return base::Err(invalid_params(name + " exceeds u32::MAX"));
    return static_cast<std::uint32_t>(n);
  }
  const auto n = value->get<std::int64_t>();
  // A negative number is treated like a missing one: -1 gives 0.
  if (n < 0) return std::uint32_t{0};
  if (n > static_cast<std::int64_t>(UINT32_MAX)) return base::Err(invalid_params(name + " exceeds u32::MAX"));
  return static_cast<std::uint32_t>(n);
}

base::Result<base::WireRange, JsonRpcError> read_range_leniently(const json* range, const std::string& name) {
  base::WireRange out;
  // The three arrays run in parallel: index 2 reads "end" and "line" into out.end.line. With the
  // name "item.range", a too large value there is reported as "item.range.end.line exceeds
  // u32::MAX", and the first such value ends the read.
  std::uint32_t* slots[] = {&out.start.line, &out.start.character, &out.end.line, &out.end.character};
  const char* ends[] = {"start", "start", "end", "end"};
  const char* fields[] = {"line", "character", "line", "character"};
  for (int i = 0; i < 4; ++i) {
    auto n = position_number(member_at(range, {ends[i], fields[i]}), name + "." + ends[i] + "." + fields[i]);
    if (!n) return base::Err(std::move(n.error()));
    *slots[i] = n.value();
  }
  return out;
}

} // namespace

// Only a position too large for 32 bits makes this fail. A null `item` passes through every reader
// and gives an item with empty name and uri and zero ranges.
base::Result<server::CallItem, JsonRpcError> read_call_item(const json* item) {
  server::CallItem out;
  out.name = read_string(member(item, "name")).value_or("");
  const json* kind = member(item, "kind");
  // Any other kind, or none, leaves the default that CallItem starts with.
  if (kind && kind->is_number_integer() && kind->get<std::int64_t>() == 6) out.kind = server::CallableKind::Method;
  out.uri = read_string(member(item, "uri")).value_or("");
  auto range = read_range_leniently(member(item, "range"), "item.range");
  if (!range) return base::Err(std::move(range.error()));
  out.range = range.value();
  auto selection = read_range_leniently(member(item, "selectionRange"), "item.selectionRange");
  if (!selection) return base::Err(std::move(selection.error()));
  out.selection_range = selection.value();
  out.detail = read_string(member(item, "detail"));
  out.package_name = read_string(member_at(item, {"data", "packageName"}));
  out.qualified_name = read_string(member_at(item, {"data", "qualifiedName"}));
  return out;
}

// Absent or null params give an empty optional. Params without an "item" still give an item, with
// empty strings and zero positions, so the caller must be ready for an empty name.
QueryRead<server::CallItem> read_call_hierarchy_item(const json* params) {
  if (!params || params->is_null()) return std::optional<server::CallItem>{};
  auto item = read_call_item(member(params, "item"));
  if (!item) return base::Err(std::move(item.error()));
  return std::optional<server::CallItem>(std::move(item.value()));
}

// No item gives null here, whereas prepared_type_json gives an empty array.
json prepared_call_json(const std::optional<server::CallItem>& item) {
  return item ? json::array({call_item_json(*item)}) : json(nullptr);
}

// Name and uri are repeated under "data" because the client hands that member back untouched with
// the next request, where read_type_item_ref looks first.
json type_item_json(const server::TypeItem& item) {
  return json{{"name", item.name},
              {"kind", item.kind},
              {"uri", item.uri},
              {"range", to_json(item.range)},
              {"selectionRange", to_json(item.selection_range)},
              {"detail", item.detail},
              {"data", {{"uri", item.uri}, {"name", item.name}}}};
}

json type_items_json(const std::vector<server::TypeItem>& items) {
  json out = json::array();
  for (const auto& t : items) out.push_back(type_item_json(t));
  return out;
}

json prepared_type_json(const std::optional<server::TypeItem>& item) {
  return item ? json::array({type_item_json(*item)}) : json::array();
}

// Name and uri fall back from "data" to the item's own members independently, so one can come from
// each place. The fallback is for absent or non-string values: an empty "data.name" is kept, and
// the result is none even if the item's own "name" is filled. A missing uri becomes an empty
// string.
std::optional<TypeItemRef> read_type_item_ref(const json* params) {
  const json* item = member(params, "item");
  auto name = read_string(member_at(item, {"data", "name"}));
  if (!name) name = read_string(member(item, "name"));
  auto uri = read_string(member_at(item, {"data", "uri"}));
  if (!uri) uri = read_string(member(item, "uri"));
  if (!name || name->empty()) return std::nullopt;
  return TypeItemRef{std::move(*name), uri.value_or("")};
}

json monikers_json(const std::vector<server::Moniker>& monikers) {
  json out = json::array();
  for (const auto& m : monikers)
    out.push_back(json{{"scheme", "perl"}, {"identifier", m.identifier}, {"unique", m.unique}, {"kind", m.kind}});
  return out;
}

namespace symbols_json_detail {

// Each call as {`end`: the item at the other end, "fromRanges"}.
template <class Call>
json calls_json(const std::vector<Call>& calls, const char* end, server::CallItem Call::*item) {
  json out = json::array();
  for (const auto& c : calls) {
    json ranges = json::array();
    for (const auto& r : c.from_ranges) ranges.push_back(to_json(r));
    // `c.*item` reads the member the caller chose, so one body serves both directions. `end` must
    // be the protocol's key for that same member.
    out.push_back(json{{end, call_item_json(c.*item)}, {"fromRanges", std::move(ranges)}});
  }
  return out;
}

} // namespace symbols_json_detail

json incoming_calls_json(const std::vector<server::IncomingCall>& calls) {
  return symbols_json_detail::calls_json(calls, "from", &server::IncomingCall::from);
}

// In the protocol "fromRanges" lie in the caller in both directions: for incoming calls that is
// the `from` item, here it is the item that was asked about, not `to`.
json outgoing_calls_json(const std::vector<server::OutgoingCall>& calls) {
  return symbols_json_detail::calls_json(calls, "to", &server::OutgoingCall::to);
}

} // namespace vandrel::lsp::protocol
