#include "base/utf16.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"
#include "position_printers.hpp"

namespace vandrel::base {
namespace {

// U+1F600 (four bytes, a surrogate pair), U+20AC (three bytes), U+00E9 (two).
constexpr std::string_view kUtf16Grin = "\xF0\x9F\x98\x80";
constexpr std::string_view kEuro = "\xE2\x82\xAC";
constexpr std::string_view kEacute = "\xC3\xA9";

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

TEST(Utf16, WidthAndLength) {
  EXPECT_EQ(utf16_width(U'a'), 1u);
  EXPECT_EQ(utf16_width(U'\uFFFF'), 1u);
  EXPECT_EQ(utf16_width(U'\U00010000'), 2u);
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length(cat({"a", kEacute, kEuro, kUtf16Grin})), 5u);
  EXPECT_EQ(utf16_length("\x80\xFF"), 2u); // malformed bytes: one U+FFFD each
}

TEST(Utf16Convert, OffsetToLineCol) {
  struct Case { std::string text; std::size_t offset; LineCol want; };
  const std::string grin_line = cat({"x\n", kUtf16Grin, "y"}); // grin occupies bytes 2..5
  const Case cases[] = {
    {"", 0, {0, 0}},
    {"", 99, {0, 0}},
    {"ab\n", 3, {1, 0}},          // end of a text ending in LF
    {"ab\n", 2, {0, 2}},          // on the LF
    {"ab\r", 3, {0, 2}},          // a final lone CR is not content
    {"ab\r", 2, {0, 2}},
    {"ab\r\nc", 2, {0, 2}},       // on the CR of CR LF
    {"ab\r\nc", 3, {0, 2}},       // on the LF
    {"ab\r\nc", 4, {1, 0}},
    {"ab\r\nc", 50, {1, 1}},      // past the end
    {"a\rb", 2, {0, 2}},          // a lone CR is an ordinary character
    {"a\r\rb", 3, {0, 3}},
    {"a\xE2\x80\xA8" "b", 4, {0, 2}}, // U+2028 is an ordinary character here
    {"a\x0B\x0C" "b", 3, {0, 3}},
    {grin_line, 2, {1, 0}},
    {grin_line, 3, {1, 0}},       // inside the pair's bytes: the character's start
    {grin_line, 5, {1, 0}},
    {grin_line, 6, {1, 2}},
    {grin_line, 7, {1, 3}},       // end of text
    {cat({kEacute, kEuro}), 1, {0, 0}},
    {cat({kEacute, kEuro}), 3, {0, 1}},
    {cat({kEacute, kEuro}), 4, {0, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(offset_to_utf16_line_col(c.text, c.offset), c.want)
        << testing::PrintToString(c.text) << " @" << c.offset;
}

TEST(Utf16Convert, TextEnd) {
  EXPECT_EQ(text_end_utf16_line_col(""), (LineCol{0, 0}));
  EXPECT_EQ(text_end_utf16_line_col("a\nb\n"), (LineCol{2, 0}));
  EXPECT_EQ(text_end_utf16_line_col("a\nbc"), (LineCol{1, 2}));
  EXPECT_EQ(text_end_utf16_line_col("a\nbc\r"), (LineCol{1, 2}));
  EXPECT_EQ(text_end_utf16_line_col("a\r\n"), (LineCol{1, 0}));
  EXPECT_EQ(text_end_utf16_line_col(cat({"\n", kUtf16Grin})), (LineCol{1, 2}));
}

TEST(Utf16Convert, LineColToOffset) {
  struct Case { std::string text; std::uint32_t line, character; std::size_t want; };
  const std::string grin_line = cat({"x\n", kUtf16Grin, "y\r\n"});
  const Case cases[] = {
    {"", 0, 0, 0},
    {"", 3, 7, 0},
    {"ab\r\nc", 0, 10, 2},       // past the content: before the CR
    {"ab\r\nc", 0, 2, 2},
    {"ab\r\nc", 1, 0, 4},
    {"ab\r\nc", 1, 5, 5},
    {"ab\r\nc", 2, 0, 5},        // no such line: the text length
    {"ab\n", 1, 0, 3},           // no segment after the final LF
    {"ab\n", 1, 4, 3},
    {"ab\r", 0, 9, 2},           // final CR is not content
    {"a\rb", 0, 2, 2},           // lone CR counts one column
    {"a\rb", 1, 0, 3},           // ... and ends no line
    {grin_line, 1, 0, 2},
    {grin_line, 1, 1, 2},        // inside the pair: the character's start
    {grin_line, 1, 2, 6},
    {grin_line, 1, 3, 7},
    {grin_line, 1, 4, 7},        // past the content: before CR LF
    {cat({kEacute, kEuro, "z"}), 0, 2, 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf16_line_col_to_offset(c.text, c.line, c.character), c.want)
        << testing::PrintToString(c.text) << " (" << c.line << "," << c.character << ")";
}

// Every character boundary survives offset -> (line, col) -> offset, except
// offsets inside a break, which map to the end of the line's content.
TEST(Utf16Convert, RoundTripsCharacterBoundaries) {
  const std::string text = cat({"use v5;\r\n", kEacute, "x", kUtf16Grin, "\n\n", kEuro, "\ra\n", kUtf16Grin});
  for (std::size_t off = 0; off <= text.size(); ++off) {
    if (off < text.size() && is_utf8_continuation(static_cast<unsigned char>(text[off]))) continue;
    const auto lc = offset_to_utf16_line_col(text, off);
    const auto back = utf16_line_col_to_offset(text, lc.line, lc.column);
    const bool in_break = off < text.size() && (text[off] == '\n' || (text[off] == '\r' && text[off + 1] == '\n'));
    if (in_break) {
      EXPECT_LE(back, off);
    } else {
      EXPECT_EQ(back, off) << "offset " << off;
    }
  }
}

TEST(Utf16Walk, SurrogatePolicyAndLimit) {
  const std::string text = cat({"a", kUtf16Grin, "b"});
  EXPECT_EQ(walk_utf16_column(text, 0, text.size(), 2, SurrogateSplit::Before).bytes, 1u);
  EXPECT_EQ(walk_utf16_column(text, 0, text.size(), 2, SurrogateSplit::After).bytes, 5u);
  EXPECT_EQ(walk_utf16_column(text, 0, text.size(), 3, SurrogateSplit::Before).bytes, 5u);
  EXPECT_EQ(walk_utf16_column(text, 0, 3, 9, SurrogateSplit::After).bytes, 3u); // never past limit
  EXPECT_EQ(utf16_units_between(text, 0, 3), 1u);
  EXPECT_EQ(utf16_units_between(text, 0, 5), 3u);
  EXPECT_EQ(utf16_units_between(text, 0, 999), 4u);
}

} // namespace
} // namespace vandrel::base
