#include "base/text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vandrel::base {
namespace {

TEST(Trim, ByteClassesOneByteAndByteSets) {
  EXPECT_EQ(trim(" \t\r\n\f\va b\v\f\n\r\t "), "a b");
  EXPECT_EQ(trim(" \t \n"), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim_start("  a  "), "a  ");
  EXPECT_EQ(trim_end("  a  "), "  a");
  EXPECT_EQ(trim_end("a \t\n", is_blank), "a \t\n");
  EXPECT_EQ(trim_end("a \t", is_blank), "a");
  EXPECT_EQ(trim("''name''", '\''), "name");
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
    EXPECT_EQ(trim_unicode_white_space_start(c.text), c.start) << c.text;
    EXPECT_EQ(trim_unicode_white_space_end(c.text), c.end) << c.text;
    EXPECT_EQ(trim_unicode_white_space(c.text), c.both) << c.text;
  }
}

TEST(ReadWholeFile, ReadsBytesAndReportsAMissingFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("vandrel-text-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string bytes("a\0b\r\n\xFF", 6);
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
