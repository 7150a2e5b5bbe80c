#include "base/position_mapper.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/utf16.hpp"
#include "position_printers.hpp"

namespace vandrel::base {
namespace {

const std::string kMapperGrin = "\xF0\x9F\x98\x80";

TEST(PositionMapper, RecordsLineEndingStyle) {
  struct Case { std::string text; LineEnding want; };
  const Case cases[] = {
    {"", LineEnding::Lf},
    {"abc", LineEnding::Lf},
    {"a\nb\n", LineEnding::Lf},
    {"a\r\nb\r\n", LineEnding::CrLf},
    {"abc\r", LineEnding::Cr},       // a final CR is a lone CR
    {"a\r\nb\nc", LineEnding::Mixed},
    {"a\rb\r\n", LineEnding::Mixed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_line_ending(c.text), c.want) << testing::PrintToString(c.text);
    EXPECT_EQ(PositionMapper(c.text).line_ending(), c.want);
  }
}

TEST(PositionMapper, ByteToLspPos) {
  struct Case { std::string text; std::size_t offset; LineCol want; };
  const Case cases[] = {
    {"", 0, {0, 0}},
    {"", 9, {0, 0}},
    {"ab\r\nc", 2, {0, 2}},
    {"ab\r\nc", 3, {0, 3}},           // between CR and LF: the CR's line, after the CR
    {"ab\r\nc", 4, {1, 0}},
    {"ab\r\nc", 40, {1, 1}},          // clamped
    {"a\rb", 2, {1, 0}},              // lone CR ends a line
    {"a\xE2\x80\xA8" "b", 4, {0, 2}}, // LS does not
    {"a\xC2\x85\x0B\x0C" "b", 5, {0, 4}},
    {"ab\n", 3, {1, 0}},
    {"x" + kMapperGrin + "y", 3, {0, 1}},   // inside a four-byte character
    {"x" + kMapperGrin + "y", 5, {0, 3}},
    {"\xE2\x82\xAC" "z", 2, {0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PositionMapper(c.text).byte_to_lsp_pos(c.offset), c.want)
        << testing::PrintToString(c.text) << " @" << c.offset;
}

TEST(PositionMapper, LspPosToByte) {
  struct Case { std::string text; std::uint32_t line, character; std::optional<std::size_t> want; };
  const Case cases[] = {
    {"", 0, 0, 0},
    {"", 0, 4, 0},
    {"", 1, 0, std::nullopt},
    {"ab\r\nc", 0, 3, 2},       // past the line: its end, before the break
    {"ab\r\nc", 0, 10, 2},      // never the next line
    {"ab\r\nc", 1, 10, 5},      // past the last line's end: the length
    {"ab\r\nc", 2, 0, std::nullopt},
    {kMapperGrin + "z", 0, 1, 0},     // inside the pair: the character's start
    {kMapperGrin + "z", 0, 2, 4},
    {"a\rb", 1, 0, 2},
    {"a\xE2\x80\xA8" "b", 0, 2, 4},
    {"a\xE2\x80\xA8" "b", 1, 0, std::nullopt}, // one line only
  };
  for (const auto& c : cases)
    EXPECT_EQ(PositionMapper(c.text).lsp_pos_to_byte(c.line, c.character), c.want)
        << testing::PrintToString(c.text) << " (" << c.line << "," << c.character << ")";
}

// The mapper and the LF-only functions are different line models; these are
// the places where callers see them differ.
TEST(PositionMapper, DiffersFromLfOnlyConversionsAtLoneCr) {
  const std::string text = "a\rb";
  EXPECT_EQ(offset_to_utf16_line_col(text, 2), (LineCol{0, 2}));
  EXPECT_EQ(PositionMapper(text).byte_to_lsp_pos(2), (LineCol{1, 0}));
  const std::string crlf = "ab\r\nc";
  EXPECT_EQ(utf16_line_col_to_offset(crlf, 0, 10), 2u);
  EXPECT_EQ(PositionMapper(crlf).lsp_pos_to_byte(0, 10), 2u);
}

TEST(PositionMapper, RoundTripsCharacterBoundaries) {
  const std::string text = "package A;\r\n\r\n" + kMapperGrin + "\xC3\xA9\rq\n\xE2\x80\xA8z\n";
  const PositionMapper mapper(text);
  for (std::size_t off = 0; off <= text.size(); ++off) {
    if (off < text.size() && (static_cast<unsigned char>(text[off]) & 0xC0) == 0x80) continue;
    // Inside a line break is past the line's end, which maps to the end.
    if (off < text.size() && (text[off] == '\n' || text[off] == '\r')) continue;
    const auto lc = mapper.byte_to_lsp_pos(off);
    EXPECT_EQ(mapper.lsp_pos_to_byte(lc.line, lc.column), off) << off;
  }
}

} // namespace
} // namespace vandrel::base
