/*
 * Checks how raw bytes become UTF-8 text, first in memory and then through files. A table feeds
 * byte strings to the decoder and compares exact output, covering byte order marks, UTF-16 and
 * malformed input. The file test then expects the same decoding from disk, and an error for paths
 * that cannot be read as ordinary files.
 */
#include "workspace/discovery/text_decode.hpp"

#include "temp_tree.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vandrel::workspace {
namespace {

// Takes integers so that zero bytes survive; a string built from a plain literal would end at the
// first one.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// U+FFFD encoded as UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(TextDecode, ByteOrderMarksAndFallbacks) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // With odd length the input is not taken as UTF-16: FF and FE each become a replacement and x
  // stays. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii", "use strict;\r\n", "use strict;\r\n"},
      {"one non-ascii byte", bytes({0xE9}), kReplacement},
      {"utf8 bom + abc", bytes({0xEF, 0xBB, 0xBF, 'a', 'b', 'c'}), "abc"},
      {"utf8 bom alone", bytes({0xEF, 0xBB, 0xBF}), ""},
      {"utf16le ab", bytes({0xFF, 0xFE, 'a', 0, 'b', 0}), "ab"},
      {"utf16le bom alone", bytes({0xFF, 0xFE}), ""},
      {"utf16le odd length", bytes({0xFF, 0xFE, 'x'}), kReplacement + kReplacement + "x"},
      {"utf16be lone high surrogate", bytes({0xFE, 0xFF, 0xD8, 0x00}), kReplacement},
      {"utf16be surrogate pair", bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), "\xF0\x9F\x98\x80"},
      {"utf16le e-acute", bytes({0xFF, 0xFE, 0xE9, 0x00}), "\xC3\xA9"},
      {"latin1 in ascii", "caf" + bytes({0xE9}) + " ok", "caf" + kReplacement + " ok"},
      {"valid utf8 kept", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text_with_encoding_fallback(c.input), c.expected) << c.name;
  }
}

TEST(TextDecode, ReadsFilesAndReportsReadErrorsWithTheirKind) {
  testing::TempTree tree;
  const auto p = tree.write("a.pm", bytes({0xEF, 0xBB, 0xBF, 'x'}));
  auto ok = read_text_with_encoding_fallback(p);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "x");

  auto missing = read_text_with_encoding_fallback(tree.root() / "nope.pm");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

  auto dir = read_text_with_encoding_fallback(tree.root());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), std::errc::is_a_directory);

  // Neither a FIFO nor an endless device blocks the reader.
  const auto fifo = tree.root() / "pipe.pm";
  // Nothing opens the write end, so an ordinary blocking open for reading would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_text_with_encoding_fallback(fifo));
  EXPECT_FALSE(read_text_with_encoding_fallback("/dev/zero"));
}

} // namespace
} // namespace vandrel::workspace
