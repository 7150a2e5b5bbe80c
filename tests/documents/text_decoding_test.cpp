/*
 * Checks that raw file bytes come out as the expected UTF-8, whether they hold a byte order mark,
 * UTF-16, plain UTF-8 or bytes that fit only ISO 8859-1.
 */
#include "documents/text_decoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using vandrel::documents::decode_text_bytes;
using vandrel::documents::decode_utf16_lossy;

TEST(TextDecoding, RulesInOrder) {
  using namespace std::string_literals;
  // The s suffix keeps bytes after an embedded NUL, and split literals stop a hex escape from
  // swallowing a following letter such as "a". In the fourth row the stray FF makes the UTF-8
  // invalid, so even the mark's three bytes decode as ISO 8859-1 characters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"\xFF\xFE", ""},
      {"\xEF\xBB\xBF" "abc", "abc"},
      {"\xEF\xBB\xBF\xFF", "\xC3\xAF\xC2\xBB\xC2\xBF\xC3\xBF"},
      {"\xFF\xFE" "a\0"s, "a"},
      {"\xFE\xFF\0a"s, "a"},
      {"\xFF\xFE\x61\x00\x62"s, "\xC3\xBF\xC3\xBE" "a\0b"s}, // odd UTF-16: read as ISO 8859-1
      {"\xFF\xFE\x00\xD8\x41\x00"s, "\xEF\xBF\xBD" "A"},      // unpaired high surrogate
      {"caf\xE9", "caf\xC3\xA9"},
      {"\xEF\xBB", "\xC3\xAF\xC2\xBB"},
      {"ok\0nul\xC3\xA9"s, "ok\0nul\xC3\xA9"s},
      {"\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"}, // a surrogate pair
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decode_text_bytes(in), want);
  // Three bytes cannot fill whole 16-bit units, so there is no result.
  EXPECT_FALSE(decode_utf16_lossy("abc", true));
}

} // namespace
