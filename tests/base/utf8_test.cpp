/*
 * Checks that decoding at a byte offset gives the code point and its byte length, and that
 * stepping back lands on a character's first byte.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace vandrel::base {
namespace {

TEST(Utf8, DecodesEachLengthAndRejectsMalformed) {
  struct Case { std::string_view text; char32_t cp; unsigned len; };
  const Case cases[] = {
    {"a", U'a', 1},
    {"\xC3\xA9", U'\u00E9', 2},
    {"\xE2\x82\xAC", U'\u20AC', 3},
    {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
    {"\xC3", 0xFFFD, 1},          // truncated
    {"\xED\xA0\x80", 0xFFFD, 1},  // encoded surrogate
    {"\xC0\x80", 0xFFFD, 1},      // overlong
    {"\x80", 0xFFFD, 1},          // lone continuation
  };
  for (const auto& c : cases) {
    const auto d = decode_utf8(c.text, 0);
    EXPECT_EQ(d.cp, c.cp) << c.text;
    EXPECT_EQ(d.len, c.len) << c.text;
  }
  // Length 0 marks the end of the text; a malformed byte has length 1.
  EXPECT_EQ(decode_utf8("a", 1).len, 0);
}

TEST(Utf8, FloorAndPrevStayOnCharacterBoundaries) {
  // The literal is split because b would otherwise extend the \xAC escape.
  const std::string_view s = "a\xE2\x82\xAC" "b";
  EXPECT_EQ(utf8_floor(s, 2), 1u);
  EXPECT_EQ(utf8_floor(s, 4), 4u);
  EXPECT_EQ(utf8_prev(s, 4), 1u);
  EXPECT_EQ(utf8_prev(s, 1), 0u);
}

} // namespace
} // namespace vandrel::base
