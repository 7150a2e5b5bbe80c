// Whole-document ranges, UTF-16 lengths and the editor's whitespace options.
#include "ide/format/formatting_types.hpp"

#include <gtest/gtest.h>

#include "formatting_options_builder.hpp"

namespace vandrel::ide::format {
namespace {

TEST(WholeDocument, CoversTheTextUpToAndIncludingItsFinalBreak) {
  struct Case {
    std::string text;
    FormatRange expected;
  };
  // The end is a line and a column in UTF-16 units. A final break moves it to column 0 of the next
  // line, so `x` with CR LF ends at (1, 0), while `ab`, CR LF, `cd` ends at (1, 2).
  const Case cases[] = {
      {"", {0, 0, 0, 0}},
      {"a\nb\n", {0, 0, 2, 0}},
      {"ab\r\ncd", {0, 0, 1, 2}},
      {"x\r\n", {0, 0, 1, 0}},
      {"one line", {0, 0, 0, 8}},
      {"\xF0\x9F\x98\x80" "a", {0, 0, 0, 3}},  // one character above U+FFFF, one letter
      {"a\n\xC3\xA9t\xC3\xA9", {0, 0, 1, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRange::whole_document(c.text), c.expected) << c.text;
}

TEST(WholeDocument, AnEditWithItLeavesExactlyItsNewText) {
  // Applying the edit the way an editor does: replace from (0, 0) to the
  // range end; no line break may survive after the new text.
  const std::string text = "my $a;\nmy $b;\n";
  const auto r = FormatRange::whole_document(text);
  ASSERT_EQ(r.end_line, 2u);
  // The loop below turns only the line number into an offset, so it gives the range's end only
  // while the column is 0.
  ASSERT_EQ(r.end_character, 0u);
  std::size_t end = 0;
  // Both lines are 7 bytes with their line feed, so `end` goes 0, 7, 14, and 14 is the size of the
  // text.
  for (std::uint32_t line = 0; line < r.end_line; ++line) end = text.find('\n', end) + 1;
  EXPECT_EQ(end, text.size());
}

TEST(Utf16Len, CountsSurrogatePairsAsTwo) {
  EXPECT_EQ(utf16_len(""), 0u);
  // The literal is split because `a` is a hex digit and would otherwise be read as part of the
  // `\x80` escape.
  EXPECT_EQ(utf16_len("\xF0\x9F\x98\x80" "a"), 3u);
  EXPECT_EQ(utf16_len("\xC3\xA9\xE2\x82\xAC"), 2u);
}

TEST(WhitespaceOptions, Table) {
  const auto none = std::nullopt;
  // Where trimming and inserting are both set, the trim has to act first: three line feeds after
  // `a` are all dropped, then one is added. With CR LF breaks the final trim stops at the carriage
  // return, so only the last line feed goes.
  const WhitespaceCase cases[] = {
      {"nothing set", "a  \n\n", whitespace_flags(none, none, none), "a  \n\n"},
      {"false is no request", "a  \n\n", whitespace_flags(false, false, false), "a  \n\n"},
      {"empty text gets a line feed", "", whitespace_flags(none, true, none), "\n"},
      {"trim and insert end with one line feed", "a\n\n\n", whitespace_flags(none, true, true), "a\n"},
      {"trim without insert leaves none", "a\n\n", whitespace_flags(none, none, true), "a"},
      {"only line feeds count as final newlines", "a\r\n\r\n", whitespace_flags(none, none, true), "a\r\n\r"},
      {"blanks before CR LF stay", "a  \r\nb\t \nc \t", whitespace_flags(true, none, none), "a  \r\nb\nc"},
      {"lines of blanks become empty", "  \n\t\n", whitespace_flags(true, none, none), "\n\n"},
      {"insert keeps an existing line feed", "a\n", whitespace_flags(none, true, none), "a\n"},
      {"all three", "x = 1;   \n\n\n", whitespace_flags(true, true, true), "x = 1;\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_lsp_whitespace_options(c.text, c.options), c.expected) << c.name;
}

} // namespace
} // namespace vandrel::ide::format
