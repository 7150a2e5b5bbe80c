#include "lsp/protocol/symbols_json.hpp"

#include <nlohmann/json.hpp>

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

} // namespace vandrel::lsp::protocol
