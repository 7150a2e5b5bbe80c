// libFuzzer target for the outline, folding and hierarchies: the outline
// (with and without a tree), the folds and the line heuristic, the call
// hierarchy at a few offsets, the type hierarchy's text and tree paths, the
// parents a document declares and the monikers. Aborts on an outline range
// that leaves the text or whose selection leaves its range, and on a fold
// that does not span lines.
#include "base/line_index.hpp"
#include "ide/folding/folding_ranges.hpp"
#include "ide/hierarchy/call_hierarchy.hpp"
#include "ide/hierarchy/monikers.hpp"
#include "ide/hierarchy/type_hierarchy.hpp"
#include "ide/symbols/document_symbols.hpp"
#include "parser/parse.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

using vandrel::base::WireRange;

bool inside(const WireRange& outer, const WireRange& inner) {
  auto le = [](const auto& a, const auto& b) { return std::pair{a.line, a.character} <= std::pair{b.line, b.character}; };
  return le(outer.start, inner.start) && le(inner.end, outer.end) && le(inner.start, inner.end);
}

void check_outline(const std::vector<vandrel::ide::symbols::DocumentSymbol>& entries, std::size_t lines) {
  for (const auto& e : entries) {
    if (e.range.end.line > lines || !inside(e.range, e.selection_range)) {
      std::fprintf(stderr, "outline entry %s out of place\n", e.name.c_str());
      std::abort();
    }
    check_outline(e.children, lines);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  namespace sym = vandrel::ide::symbols;
  namespace fold = vandrel::ide::folding;
  namespace hier = vandrel::ide::hierarchy;
  const vandrel::base::LineIndex lines{text};
  const auto parsed = vandrel::parser::parse(text);
  const vandrel::parser::Node* tree = parsed.fatal ? nullptr : &parsed.tree;
  check_outline(sym::document_outline(text, tree, nullptr).entries, lines.line_count());
  check_outline(sym::document_outline(text, nullptr, nullptr).entries, lines.line_count());
  const auto folds = fold::folding_ranges(text, tree);
  const auto heuristic = fold::folding_ranges_from_text(text, 128);
  for (const auto* ranges : {&folds, &heuristic})
    for (const auto& r : *ranges)
      if (r.start_line >= r.end_line) std::abort();
  const hier::CallDocument doc{"file:///fuzz.pl", text, tree};
  for (const std::size_t offset : {std::size_t{0}, size / 3, size / 2, size}) {
    if (const auto item = hier::callable_at(doc, offset)) {
      hier::incoming_calls(doc, item->name);
      for (auto& call : hier::outgoing_calls(doc, *item)) hier::resolve_in_document(call, doc);
    }
    hier::type_at(doc, offset);
    if (tree) hier::monikers_at(text, *tree, offset);
  }
  hier::package_edges(doc);
  hier::package_declarations(doc);
  return 0;
}
