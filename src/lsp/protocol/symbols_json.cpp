#include "lsp/protocol/symbols_json.hpp"

#include <nlohmann/json.hpp>

#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/reader.hpp"

namespace vandrel::lsp::protocol {

using json = nlohmann::json;

json range_json(const base::WireRange& r) {
  return json{{"start", {{"line", r.start.line}, {"character", r.start.character}}},
              {"end", {{"line", r.end.line}, {"character", r.end.character}}}};
}

namespace {

json document_symbol_json(const ide::symbols::DocumentSymbol& s) {
  json out{{"name", s.name}, {"kind", s.kind}, {"range", range_json(s.range)},
           {"selectionRange", range_json(s.selection_range)}};
  if (s.shape != ide::symbols::OutlineShape::TextScan) out["detail"] = s.detail;
  if (s.shape == ide::symbols::OutlineShape::Structured) {
    json children = json::array();
    for (const auto& c : s.children) children.push_back(document_symbol_json(c));
    out["children"] = std::move(children);
  }
  return out;
}

const char* fold_kind_text(ide::folding::FoldKind kind) {
  switch (kind) {
  case ide::folding::FoldKind::Comment: return "comment";
  case ide::folding::FoldKind::Imports: return "imports";
  case ide::folding::FoldKind::Region: return "region";
  case ide::folding::FoldKind::Plain: return nullptr;
  }
  return nullptr;
}

} // namespace

json document_symbols_json(const std::vector<ide::symbols::DocumentSymbol>& entries) {
  json out = json::array();
  for (const auto& e : entries) out.push_back(document_symbol_json(e));
  return out;
}

json folding_ranges_json(const std::vector<ide::folding::FoldingRange>& ranges) {
  json out = json::array();
  for (const auto& r : ranges) {
    json o{{"startLine", r.start_line}, {"endLine", r.end_line}};
    if (const char* kind = fold_kind_text(r.kind)) o["kind"] = kind;
    out.push_back(std::move(o));
  }
  return out;
}

json call_item_json(const ide::hierarchy::CallItem& item) {
  json out{{"name", item.name},
           {"kind", item.kind == ide::hierarchy::CallableKind::Method ? 6 : 12},
           {"uri", item.uri},
           {"range", range_json(item.range)},
           {"selectionRange", range_json(item.selection_range)}};
  if (item.detail) out["detail"] = *item.detail;
  if (item.package_name || item.qualified_name)
    out["data"] = json{{"packageName", item.package_name ? json(*item.package_name) : json(nullptr)},
                       {"qualifiedName", item.qualified_name ? json(*item.qualified_name) : json(nullptr)}};
  return out;
}

namespace {

// A position number: 0 when missing or not a non-negative integer; an error
// when it does not fit 32 bits.
base::Result<std::uint32_t, JsonRpcError> position_number(const json* value, const std::string& name) {
  if (!value || !value->is_number_integer()) return std::uint32_t{0};
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n > UINT32_MAX) return base::Err(invalid_params(name + " exceeds u32::MAX"));
    return static_cast<std::uint32_t>(n);
  }
  const auto n = value->get<std::int64_t>();
  if (n < 0) return std::uint32_t{0};
  if (n > static_cast<std::int64_t>(UINT32_MAX)) return base::Err(invalid_params(name + " exceeds u32::MAX"));
  return static_cast<std::uint32_t>(n);
}

base::Result<base::WireRange, JsonRpcError> read_range_leniently(const json* range, const std::string& name) {
  base::WireRange out;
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

base::Result<ide::hierarchy::CallItem, JsonRpcError> read_call_item(const json* item) {
  ide::hierarchy::CallItem out;
  out.name = read_string(member(item, "name")).value_or("");
  const json* kind = member(item, "kind");
  if (kind && kind->is_number_integer() && kind->get<std::int64_t>() == 6) out.kind = ide::hierarchy::CallableKind::Method;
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

json type_item_json(const ide::hierarchy::TypeItem& item) {
  return json{{"name", item.name},
              {"kind", item.kind},
              {"uri", item.uri},
              {"range", range_json(item.range)},
              {"selectionRange", range_json(item.selection_range)},
              {"detail", item.detail},
              {"data", {{"uri", item.uri}, {"name", item.name}}}};
}

json incoming_calls_json(const std::vector<ide::hierarchy::IncomingCall>& calls) {
  json out = json::array();
  for (const auto& c : calls) {
    json ranges = json::array();
    for (const auto& r : c.from_ranges) ranges.push_back(range_json(r));
    out.push_back(json{{"from", call_item_json(c.from)}, {"fromRanges", std::move(ranges)}});
  }
  return out;
}

json outgoing_calls_json(const std::vector<ide::hierarchy::OutgoingCall>& calls) {
  json out = json::array();
  for (const auto& c : calls) {
    json ranges = json::array();
    for (const auto& r : c.from_ranges) ranges.push_back(range_json(r));
    out.push_back(json{{"to", call_item_json(c.to)}, {"fromRanges", std::move(ranges)}});
  }
  return out;
}

} // namespace vandrel::lsp::protocol
