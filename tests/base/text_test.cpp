/*
 * Checks the text helpers: trimming, replacing, letter case, quote scanning, joining, line cutting
 * and whole-file reading. Most tests run a table of inputs through one function and compare the
 * results, with the edge cases written as rows. Together they pin down which helpers work on bytes
 * or ASCII alone and which decode UTF-8, and what each does with malformed bytes.
 */
#include "base/concat.hpp"
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace vandrel::base {
namespace {

TEST(Trim, ByteClassesOneByteAndByteSets) {
  EXPECT_EQ(trim(" \t\r\n\f\va b\v\f\n\r\t "), "a b");
  EXPECT_EQ(trim(" \t \n"), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim_start("  a  "), "a  ");
  EXPECT_EQ(trim_end("  a  "), "  a");
  // Trimming stops at the first byte outside the class. LF is not blank, so it shields the blanks
  // before it.
  EXPECT_EQ(trim_end("a \t\n", is_blank), "a \t\n");
  EXPECT_EQ(trim_end("a \t", is_blank), "a");
  EXPECT_EQ(trim("''name''", '\''), "name");
  // The string is a set of bytes, not a prefix or suffix, so the order in which they occur does
  // not matter.
  EXPECT_EQ(trim("\"'(x)'\";", "\"'(),;"), "x");
  // Byte-wise trims leave non-ASCII white space (U+00A0) alone.
  EXPECT_EQ(trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
  static_assert(trim("  k ") == "k");
}

TEST(Trim, UnicodeWhiteSpaceKeepsMalformedBytes) {
  struct Case { std::string_view text, start, end, both; };
  const Case cases[] = {
    {"\xC2\xA0\xE3\x80\x80x y\xE2\x80\xA8 ", "x y\xE2\x80\xA8 ", "\xC2\xA0\xE3\x80\x80x y", "x y"},
    {" \t\n", "", "", ""},
    {"", "", "", ""},
    // A stray continuation byte after a space is text, never trimmed with it.
    {"a \x80", "a \x80", "a \x80", "a \x80"},
    {" \x80", "\x80", " \x80", "\x80"},
    // A truncated sequence is not white space either.
    {"\xE3\x80 a", "\xE3\x80 a", "\xE3\x80 a", "\xE3\x80 a"},
  };
  for (const auto& c : cases) {
    // Each row is trimmed from both sides separately, because the end has to recognise a whole
    // character backwards. In "a \x80" the last byte belongs to no white space character, so the
    // space before it stays too.
    EXPECT_EQ(trim_start(c.text, unicode_white_space), c.start) << c.text;
    EXPECT_EQ(trim_end(c.text, unicode_white_space), c.end) << c.text;
    EXPECT_EQ(trim(c.text, unicode_white_space), c.both) << c.text;
  }
}

TEST(ReplaceAll, LeftToRightNeverOverlapping) {
  struct Case { std::string_view text, from, to, out; };
  // Matching resumes after the replaced piece: ":::" turns its first two colons into a quote and
  // keeps the third. An empty pattern leaves the text as it is.
  const Case cases[] = {
    {"A::B::C", "::", "/", "A/B/C"},
    {":::", "::", "'", "':"},
    {"aaa", "aa", "b", "ba"},
    {"x", "", "y", "x"},
    {"", "::", "/", ""},
    {"A'B", "'", "::", "A::B"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_all(c.text, c.from, c.to), c.out) << c.text;
}

TEST(AsciiLower, OnlyAsciiCapitals) {
  // '@' and '[' are the neighbours of 'A' and 'Z', so a range that is off by one shows here.
  EXPECT_EQ(ascii_lower("MiXeD 09_@[Z"), "mixed 09_@[z");
  EXPECT_EQ(ascii_lower("\xC3\x89"), "\xC3\x89"); // É stays
  static_assert(ascii_lower('Q') == 'q' && ascii_lower('@') == '@');
}

TEST(AsciiIequals, CaseOfAsciiLettersOnly) {
  // '[' and '{' differ by the same bit as a capital and its small letter, so a comparison that
  // merely ignored that bit would take them as equal.
  static_assert(ascii_iequals("FiLe", "file") && !ascii_iequals("file", "files") && !ascii_iequals("[", "{"));
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9")); // É is not é here
}

TEST(ClosingQuote, SameMarkAndBackslashEscapes) {
  struct Case {
    std::string_view text;
    std::size_t open;
    std::size_t close;
  };
  constexpr auto npos = std::string_view::npos;
  // In the second case the mark at 3 is escaped and the one at 5 closes. In the third the
  // backslashes at 2 and 3 pair up, so the mark at 4 does close.
  for (const Case& c : {Case{"'ab'", 0, 3}, Case{R"("a\"b" x)", 0, 5}, Case{R"('a\\' x')", 0, 4},
                        Case{R"(x "a'b")", 2, 6}, Case{"'open", 0, npos}, Case{R"('ends in \)", 0, npos}})
    EXPECT_EQ(closing_quote(c.text, c.open), c.close) << c.text;
}

TEST(QuoteState, QuoteMarksAndQuotedBytesAreInside) {
  // Which bytes stand outside quoted text, written as 'o' and '.'.
  const auto outside = [](std::string_view text) {
    // The state carries over from byte to byte, so each text needs a fresh one and its bytes in
    // order.
    QuoteState quotes;
    std::string marks;
    for (const char c : text) marks += quotes.outside(c) ? 'o' : '.';
    return std::pair{marks, quotes.open()};
  };
  EXPECT_EQ(outside(R"(a"b"c)"), std::pair(std::string("o...o"), false));
  EXPECT_EQ(outside(R"(a'\'b'c)"), std::pair(std::string("o.....o"), false)); // an escaped mark does not close
  // The third byte closes the first quote and the fourth opens a new one, hence still open at the
  // end.
  EXPECT_EQ(outside(R"('"'")"), std::pair(std::string("...."), true));        // the other mark is plain text
}

TEST(Concat, PiecesOfEveryTextKindAndChars) {
  const std::string s = "str";
  const std::string_view v = "view";
  EXPECT_EQ(concat("lit ", s, ' ', v, '!'), "lit str view!");
  EXPECT_EQ(concat(), "");
  std::string out = "a";
  append(out, "b", s, 'c');
  EXPECT_EQ(out, "abstrc");
}

// Lowering can change the length: İ grows from two bytes to three, and a malformed byte becomes
// the three-byte U+FFFD. Offsets into the result therefore do not fit the source.
TEST(UnicodeLower, FullMappingAndMalformedBytes) {
  struct Case { std::string_view text, lower; };
  const Case cases[] = {
    {"ABC_x", "abc_x"},
    {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},   // ÉTÉ
    {"\xC4\xB0", "i\xCC\x87"},                        // İ: i and a combining dot
    {"\xCE\xA3", "\xCF\x83"},                         // Σ
    {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                 // a malformed byte
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.text), c.lower) << c.text;
}

// A final LF ends its line without opening an empty one, and empty text has no lines at all,
// unlike Rope, which counts one.
TEST(ForEachLine, CutsAtLineFeedsAndDropsACarriageReturnEnding) {
  struct Case { std::string_view text; std::vector<std::string_view> lines; std::vector<std::size_t> starts; };
  const Case cases[] = {
    {"", {}, {}},
    {"a", {"a"}, {0}},
    {"a\n", {"a"}, {0}},
    {"a\r\nb\n\nc", {"a", "b", "", "c"}, {0, 3, 5, 6}},
    {"a\r", {"a"}, {0}},
    {"\n\n", {"", ""}, {0, 1}},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> lines;
    std::vector<std::size_t> starts;
    for_each_line(c.text, [&](const TextLine& line) {
      EXPECT_EQ(line.number, lines.size());
      lines.push_back(line.text);
      starts.push_back(line.start);
    });
    EXPECT_EQ(lines, c.lines) << c.text;
    EXPECT_EQ(starts, c.starts) << c.text;
  }
  std::size_t seen = 0;
  // A callback that returns false stops the walk, so the third line is never visited.
  for_each_line("a\nb\nc", [&](const TextLine&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2u);
}

TEST(ReadWholeFile, ReadsBytesAndReportsAMissingFile) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("vandrel-text-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The length is given because the literal holds a NUL, at which the string would otherwise end.
  const std::string bytes("a\0b\r\n\xFF", 6);
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before it is read.
  std::ofstream(dir / "f.bin", std::ios::binary) << bytes;
  const auto read = read_whole_file(dir / "f.bin");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, bytes);
  const auto missing = read_whole_file(dir / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), WholeFileReadError::CannotOpen);
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vandrel::base
