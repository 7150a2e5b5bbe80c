#include "base/line_starts_cache.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/line_index.hpp"
#include "base/rope.hpp"
#include "position_printers.hpp"

namespace vandrel::base {
namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";

// Both offset conversions (text and rope) must agree; check them together.
LineCol to_pos(const std::string& text, std::size_t offset) {
  const Rope rope(text);
  const LineStartsCache cache(rope);
  const auto on_text = cache.offset_to_position(text, offset);
  EXPECT_EQ(on_text, cache.offset_to_position_rope(rope, offset)) << offset;
  return on_text;
}

TEST(LineStartsCache, CountsOnlyProtocolLineBreaks) {
  struct Case { std::string text; std::vector<std::size_t> starts; };
  const Case cases[] = {
    {"", {0}},
    {"ab\r\nc", {0, 4}},
    {"a\rb", {0, 2}},
    {"a\n", {0, 2}},
    {"\r\r\n\n", {0, 1, 3, 4}},
    // VT, FF, NEL, LS and PS are characters: counting them would shift every
    // later line against the client's view.
    {"a\x0B" "b\x0C" "c\xC2\x85" "d\xE2\x80\xA8" "e\xE2\x80\xA9" "f\ng", {0, 17}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LineStartsCache(Rope(c.text)).line_starts(), c.starts) << testing::PrintToString(c.text);
}

TEST(LineStartsCache, OffsetToPosition) {
  struct Case { std::string text; std::size_t offset; LineCol want; };
  const Case cases[] = {
    {"", 0, {0, 0}},
    {"", 7, {0, 0}},
    {"ab\r\nc", 3, {0, 3}},      // the LF, after the CR's column
    {"ab\r\nc", 4, {1, 0}},
    {"ab\r\nc", 99, {1, 1}},
    {"a\rb", 2, {1, 0}},
    {"a\xE2\x80\xA8" "b", 4, {0, 2}},
    {"a\xC2\x85" "b", 3, {0, 2}},
    {"ab\n", 3, {1, 0}},
    {"x" + kGrin + "y", 3, {0, 1}},  // inside a four-byte character
    {"x" + kGrin + "y", 5, {0, 3}},
    {"\xC3\xA9\xE2\x82\xAC" "z", 3, {0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(to_pos(c.text, c.offset), c.want) << testing::PrintToString(c.text);
}

TEST(LineStartsCache, PositionToOffsetOnTextAndRope) {
  struct Case {
    std::string text;
    std::uint32_t line, character;
    std::size_t on_text, on_rope;
  };
  const Case cases[] = {
    {"", 0, 0, 0, 0},
    {"", 0, 5, 0, 0},
    {"", 3, 0, 0, 0},
    {"ab\r\nc", 0, 10, 2, 2},     // past the line: its content's end, never the next line
    {"ab\r\nc", 0, 3, 2, 2},
    {"ab\r\nc", 1, 1, 5, 5},
    {"ab\r\nc", 5, 0, 5, 5},      // line past the last: the length
    {kGrin + "z", 0, 1, 4, 4},    // inside the pair: just past the character
    {kGrin + "z", 0, 2, 4, 4},
    {"a\n\nb", 1, 1, 2, 2},       // empty line ended by LF
    {"a\n\nb", 1, 5, 2, 2},
    {"a\r\n\r\nb", 1, 1, 3, 3},   // empty line ended by CR LF
    {"a\r\n\r\nb", 1, 2, 3, 3},
    {"ab\n", 1, 0, 3, 3},         // empty last line
    {"a\rbc", 0, 9, 1, 1},        // lone CR
    {"ab\xE2\x80\xA8" "cd\nx", 0, 4, 6, 6}, // LS inside the line
    {"my $name = \"ab\";\nprintf(\"%s\", $name);\n", 0, 17, 16, 16}, // one past a 16-unit line: its end
  };
  for (const auto& c : cases) {
    const Rope rope(c.text);
    const LineStartsCache cache(rope);
    EXPECT_EQ(cache.position_to_offset(c.text, c.line, c.character), c.on_text)
        << testing::PrintToString(c.text) << " (" << c.line << "," << c.character << ")";
    EXPECT_EQ(cache.position_to_offset_rope(rope, c.line, c.character), c.on_rope)
        << testing::PrintToString(c.text) << " (" << c.line << "," << c.character << ")";
  }
}

// The open-document cache and the workspace index now share one line model,
// so they must agree on every offset of any text, and every character boundary
// outside a line break must round-trip through both cache conversions.
TEST(LineStartsCache, AgreesWithLineIndexAndRoundTrips) {
  const std::vector<std::string> atoms = {"a", "Z", " ", "\r", "\n", "\r\n", "\xC3\xA9",
                                          "\xE2\x82\xAC", kGrin, "\xE2\x80\xA8", "\x0C", "\xC2\x85"};
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) text += atoms[rng() % atoms.size()];
    const Rope rope(text, 8); // tiny chunks: pairs and characters near chunk edges
    const LineStartsCache cache(rope);
    const LineIndex index(text);
    ASSERT_EQ(cache.line_starts(), index.line_starts()) << testing::PrintToString(text);
    for (std::size_t off = 0; off <= text.size() + 1; ++off) {
      const auto lc = cache.offset_to_position(text, off);
      ASSERT_EQ(lc, index.offset_to_position(off)) << testing::PrintToString(text) << " @" << off;
      ASSERT_EQ(lc, cache.offset_to_position_rope(rope, off));
      const bool boundary = off < text.size() && (static_cast<unsigned char>(text[off]) & 0xC0) != 0x80;
      if (!boundary || text[off] == '\n' || text[off] == '\r') continue;
      EXPECT_EQ(cache.position_to_offset(text, lc.line, lc.column), off);
      EXPECT_EQ(cache.position_to_offset_rope(rope, lc.line, lc.column), off);
    }
  }
}

TEST(LineStartsCache, ForeignTextIsReadWithinItsBounds) {
  const Rope rope("line one\nline two\nline three\n");
  const LineStartsCache cache(rope);
  const std::string shorter = "li";
  EXPECT_LE(cache.position_to_offset(shorter, 2, 4), shorter.size());
  EXPECT_LE(cache.offset_to_position(shorter, 20).column, 2u);
  const Rope tiny("x");
  EXPECT_LE(cache.position_to_offset_rope(tiny, 2, 4), 1u);
  EXPECT_EQ(cache.offset_to_position_rope(tiny, 20), (LineCol{0, 1}));
}

} // namespace
} // namespace vandrel::base
