// The outline and folds written straight to text read exactly as the tree
// writers' values dumped: every shape, key order, and strings the library
// escapes or repairs.
#include "lsp/symbols/symbols_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/protocol/symbols_json.hpp"

namespace vandrel::lsp::symbols {
namespace {

using nlohmann::json;

// Compact output with non-ASCII left as raw UTF-8. The replace handler matters because a strict
// dump throws on invalid bytes such as the "broken" name below, while this one writes U+FFFD.
std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

server::DocumentSymbol entry(std::string name, std::string detail, server::OutlineShape shape, std::uint32_t line) {
  server::DocumentSymbol s;
  s.name = std::move(name);
  s.detail = std::move(detail);
  s.kind = shape == server::OutlineShape::PodHeading ? 26 : 12;
  // The end column is above 2147483647, so a writer that went through a signed 32-bit integer
  // would print a different number.
  s.range = {{line, 0}, {line + 2, 4000000000u}};
  s.selection_range = {{line, 4}, {line, 9}};
  s.shape = shape;
  return s;
}

TEST(SymbolsText, OutlineAsTheTreeWriterDumpsIt) {
  using server::OutlineShape;
  auto package = entry("My::Pkg", "", OutlineShape::Structured, 0);
  package.kind = 2;
  package.children.push_back(entry("$a", "my", OutlineShape::Structured, 1));
  package.children.push_back(entry("quote\"back\\slash\x01\x7f", "has", OutlineShape::Structured, 2));
  auto outline = std::make_shared<server::Outline>();
  // The list copies `package`, so its children have to be added before this point to be part of
  // the outline.
  outline->entries = {package,
                      entry("caf\xc3\xa9 \xf0\x9f\x98\x80", "our", OutlineShape::Structured, 3),
                      entry("broken\xff\xfe utf-8", "", OutlineShape::Structured, 4),
                      entry("scanned", "ignored", OutlineShape::TextScan, 5),
                      entry("Usage\ttabs", "", OutlineShape::PodHeading, 6)};
  const JsonBox box = document_symbols_text(outline);
  // Fatal on purpose, since the next line dereferences the pointer.
  ASSERT_NE(box.text(), nullptr);
  EXPECT_EQ(*box.text(), dumped(protocol::document_symbols_json(outline->entries)));
  // A null outline and one without entries both have to give an empty array, not null.
  EXPECT_EQ(*document_symbols_text(nullptr).text(), "[]");
  EXPECT_EQ(*document_symbols_text(std::make_shared<server::Outline>()).text(), "[]");
}

TEST(SymbolsText, FoldsAsTheTreeWriterDumpsThem) {
  using server::FoldKind;
  // The last case is out of line order, nests 4-5 inside 3-7 and ends at the largest 32-bit value,
  // so reordering or narrowing in just one writer shows up.
  const std::vector<std::vector<server::FoldingRange>> cases = {
      {},
      {{0, 1, FoldKind::Plain}},
      {{3, 7, FoldKind::Region}, {0, 1, FoldKind::Imports}, {4, 5, FoldKind::Plain}, {11, 4294967295u, FoldKind::Comment}},
  };
  for (const auto& ranges : cases) {
    const JsonBox box = folding_ranges_text(ranges);
    ASSERT_NE(box.text(), nullptr);
    // Comparing strings rather than parsed values also catches differences in key order and
    // spacing.
    EXPECT_EQ(*box.text(), dumped(protocol::folding_ranges_json(ranges)));
  }
}

} // namespace
} // namespace vandrel::lsp::symbols
