#include "base/line_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "position_printers.hpp"

namespace vandrel::base {
namespace {

using Starts = std::vector<std::size_t>;

TEST(LineIndex, EachIndexKeepsItsOwnBreaks) {
  struct Case { std::string text; Starts lf_only; Starts utf16; };
  const Case cases[] = {
    {"", {0}, {0}},
    {"ab", {0}, {0}},
    {"ab\n", {0, 3}, {0, 3}},
    {"ab\r\nc", {0, 4}, {0, 4}},
    {"a\rb", {0}, {0, 2}},
    {"a\r\r\nb\n\r", {0, 4, 6}, {0, 2, 4, 6, 7}},
    {"\r", {0}, {0, 1}},
    // VT, FF, NEL, LS, PS end no line in either index.
    {"a\x0B" "b\x0C" "c\xC2\x85" "d\xE2\x80\xA8" "e\xE2\x80\xA9" "f", {0}, {0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(perl_line_index::LineIndex(c.text).line_starts(), c.lf_only) << testing::PrintToString(c.text);
    EXPECT_EQ(LineIndex(c.text).line_starts(), c.utf16) << testing::PrintToString(c.text);
    EXPECT_EQ(perl_line_index::LineIndex(c.text).text_len(), c.text.size());
  }
}

TEST(LineIndex, DerivedFromAnEarlierTextEqualsAFreshScan) {
  // Every replacement of up to two bytes, at every offset, by a break, a
  // half of one or a letter: a CR whose LF comes or goes on either side of
  // the edit moves a line start. The long text crosses the compare's blocks.
  const std::string long_text = std::string(600, 'a') + "\r\n" + std::string(300, 'b') + "\r" + std::string(5, 'c');
  const std::string bases[] = {"", "a", "\r\n", "a\r\nb\rc\n\r", "\r\r\n\n\r", long_text};
  const std::string inserted[] = {"", "x", "\r", "\n", "\r\n", "\n\r", "yz"};
  for (const std::string& base : bases) {
    const LineIndex before(base);
    for (std::size_t at = 0; at <= base.size(); ++at) {
      // The long text is edited only around its breaks and block edges.
      if (base.size() > 100 && !(at < 3 || (at > 250 && at < 260) || (at > 596 && at < 606) ||
                                 (at > 900 && at < 912) || at + 3 > base.size()))
        continue;
      for (std::size_t removed = 0; removed <= 2 && at + removed <= base.size(); ++removed) {
        for (const std::string& with : inserted) {
          const std::string after = base.substr(0, at) + with + base.substr(at + removed);
          ASSERT_EQ(LineIndex(after, before).line_starts(), LineIndex(after).line_starts())
              << testing::PrintToString(base) << " at " << at << " removed " << removed << " with "
              << testing::PrintToString(with);
        }
      }
    }
  }
  // Texts with nothing in common, and one text derived from itself.
  EXPECT_EQ(LineIndex("\n\nx", LineIndex("y\r")).line_starts(), (Starts{0, 1, 2}));
  EXPECT_EQ(LineIndex("a\rb\n", LineIndex("a\rb\n")).line_starts(), (Starts{0, 2, 4}));
  EXPECT_EQ(LineIndex("a\rb\n", LineIndex("a\rb\n")).text(), "a\rb\n");
}

TEST(LineIndex, LineOfOffsetBinarySearch) {
  const Starts starts = {0, 3, 5, 9};
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {100, 3}};
  for (auto [offset, line] : cases) EXPECT_EQ(line_of_offset(starts, offset), line) << offset;
}

TEST(PerlLineIndex, ByteColumnsWithCrAsOrdinaryByte) {
  const perl_line_index::LineIndex lone_cr("a\rb");
  EXPECT_EQ(lone_cr.line_col(2), (LineCol{0, 2}));
  const perl_line_index::LineIndex crlf("ab\r\nc\xC3\xA9x");
  EXPECT_EQ(crlf.line_col(3), (LineCol{0, 3}));
  EXPECT_EQ(crlf.line_col(4), (LineCol{1, 0}));
  EXPECT_EQ(crlf.line_col(7), (LineCol{1, 3})); // bytes, not characters
}

TEST(LineIndex, OffsetToPosition) {
  struct Case { std::string text; std::size_t offset; LineCol want; };
  const std::string grin = "\xF0\x9F\x98\x80";
  const Case cases[] = {
    {"", 0, {0, 0}},
    {"", 5, {0, 0}},
    {"ab\r\nc", 3, {0, 3}},    // the LF: the CR counted as a column
    {"ab\r\nc", 4, {1, 0}},
    {"ab\r\nc", 2, {0, 2}},
    {"ab\r\nc", 99, {1, 1}},   // past the end: end of the last line
    {"a\rb", 2, {1, 0}},
    {"a\xE2\x80\xA8" "b", 4, {0, 2}}, // LS is one column, not a break
    {"ab\n", 3, {1, 0}},       // empty last line
    {"x" + grin + "y", 2, {0, 1}}, // inside a four-byte character
    {"x" + grin + "y", 4, {0, 1}},
    {"x" + grin + "y", 5, {0, 3}},
    {"\xC3\xA9\xE2\x82\xAC", 1, {0, 0}},
    {"\xC3\xA9\xE2\x82\xAC", 4, {0, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LineIndex(c.text).offset_to_position(c.offset), c.want)
        << testing::PrintToString(c.text) << " @" << c.offset;
}

TEST(LineIndex, PositionToOffsetIsStrict) {
  struct Case { std::string text; std::uint32_t line, character; std::optional<std::size_t> want; };
  const std::string grin = "\xF0\x9F\x98\x80";
  const Case cases[] = {
    {"", 0, 0, 0},
    {"", 0, 1, std::nullopt},
    {"", 1, 0, std::nullopt},
    {"ab\r\nc", 0, 2, 2},
    {"ab\r\nc", 0, 3, 3},          // the LF
    {"ab\r\nc", 0, 4, 4},          // just past the break: the next line's start
    {"ab\r\nc", 0, 5, std::nullopt},
    {"ab\r\nc", 0, 10, std::nullopt},
    {"ab\r\nc", 1, 1, 5},
    {"ab\r\nc", 2, 0, std::nullopt},
    {grin + "z", 0, 1, std::nullopt}, // inside the surrogate pair
    {grin + "z", 0, 2, 4},
    {grin + "z", 0, 3, 5},
    {"ab\n", 1, 0, 3},             // the empty last line
  };
  for (const auto& c : cases)
    EXPECT_EQ(LineIndex(c.text).position_to_offset(c.line, c.character), c.want)
        << testing::PrintToString(c.text) << " (" << c.line << "," << c.character << ")";
}

TEST(LineIndex, RoundTripsEveryCharacterBoundary) {
  const std::string text = "my $x = \"\xC3\xA9\";\r\n\r\n# \xF0\x9F\x98\x80\rsub f {}\n";
  const LineIndex index(text);
  for (std::size_t off = 0; off <= text.size(); ++off) {
    if (off < text.size() && (static_cast<unsigned char>(text[off]) & 0xC0) == 0x80) continue;
    const auto lc = index.offset_to_position(off);
    EXPECT_EQ(index.position_to_offset(lc.line, lc.column), off) << off;
  }
}

TEST(PerlLineIndexEdited, MatchesAFreshIndexOfTheEditedText) {
  const struct {
    std::string_view text;
    std::size_t start, old_end;
    std::string_view inserted;
  } cases[] = {
      {"a\nb\nc\n", 2, 3, "x"},          // inside a line
      {"a\nb\nc\n", 1, 2, ""},           // join two lines
      {"a\nb\nc\n", 2, 2, "\n\n"},       // new lines
      {"a\nb\nc\n", 0, 6, "z"},          // everything
      {"", 0, 0, "one\ntwo"},            // empty text
      {"a\r\nb\n", 1, 2, "\n"},          // CR stays an ordinary byte
      {"abc\n", 4, 4, "d\ne\n"},         // at the end
      {"\n\n\n", 1, 2, "x\ny"},          // on a break
  };
  for (const auto& c : cases) {
    std::string edited(c.text);
    edited.replace(c.start, c.old_end - c.start, c.inserted);
    const perl_line_index::LineIndex old_index(c.text);
    const perl_line_index::LineIndex updated =
        old_index.edited(edited, c.start, c.old_end, c.start + c.inserted.size());
    const perl_line_index::LineIndex fresh(edited);
    EXPECT_EQ(updated.line_starts(), fresh.line_starts()) << c.text << " -> " << edited;
    EXPECT_EQ(updated.text_len(), fresh.text_len());
  }
}

} // namespace
} // namespace vandrel::base
