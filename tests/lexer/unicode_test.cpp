// Character classes: identifier start/continue, white space, alphanumerics.
#include "lexer/unicode.hpp"

#include <gtest/gtest.h>

namespace vandrel::lexer {
namespace {

// One past U+10FFFF, the last code point. A char32_t can hold it, so the predicates have to answer
// false for it.
constexpr char32_t kPastMax = 0x110000;

TEST(Unicode, AsciiIdentifierCharacters) {
  for (char32_t c = 0; c < 0x80; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    EXPECT_EQ(is_perl_identifier_start(c), letter || c == '_') << static_cast<unsigned>(c);
    // The apostrophe continues a name because Perl also accepts it as a package separator, as in
    // `Foo'bar`; it cannot start one.
    EXPECT_EQ(is_perl_identifier_continue(c), letter || digit || c == '_' || c == '\'') << static_cast<unsigned>(c);
    // The underscore counts for identifiers but is not alphanumeric.
    EXPECT_EQ(is_unicode_alphanumeric(c), letter || digit) << static_cast<unsigned>(c);
  }
}

TEST(Unicode, NonAsciiIdentifierStart) {
  // The symbols and emoji from U+2600 on are accepted although Unicode does not class them as
  // identifier letters.
  for (char32_t c : {U'é', U'ß', U'Ω', U'ж', U'名', U'ǅ', U'ʰ', U'Ⅻ', U'\u2118', U'\u212E', U'\u1885',
                     U'\u2600', U'\u27BF', U'\U0001F42A', U'\U0001F600', U'\U0001FAFF'}) {
    EXPECT_TRUE(is_perl_identifier_start(c)) << static_cast<unsigned>(c);
    EXPECT_TRUE(is_perl_identifier_continue(c)) << static_cast<unsigned>(c);
  }
  // Several of these, such as U+0301, U+00B7 and U+200D, are refused only as the first character;
  // the next test accepts them further on in a name.
  for (char32_t c : {U'\u0301', U'٣', U'‿', U'\u00B7', U'€', U'«', U'\u00A0', U'\uFEFF', U'\u2E2F', U'\u037A',
                     U'\uFF9E', U'\u0E33', U'\U000E0100', U'\u200D', kPastMax}) {
    EXPECT_FALSE(is_perl_identifier_start(c)) << static_cast<unsigned>(c);
  }
}

TEST(Unicode, NonAsciiIdentifierContinue) {
  // The joiner, the variation selector and the skin tones let an emoji sequence stay within one
  // name. U+E01EF is accepted while its neighbour U+E01F0 is refused below, which pins the end of
  // that range.
  for (char32_t c : {U'\u0301', U'٣', U'‿', U'\u00B7', U'\u0387', U'\u1369', U'\u19DA', U'\u0E33', U'\uFF9E',
                     U'\u200C', U'\u200D', U'\u20E3', U'\uFE0F', U'\U0001F3FB', U'\U0001F3FF', U'\U000E0020',
                     U'\U000E01EF'}) {
    EXPECT_TRUE(is_perl_identifier_continue(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'€', U'«', U'\u00A0', U'\uFEFF', U'\u2E2F', U'\u037A', U'\u2028', U'\U000E01F0',
                     kPastMax}) {
    EXPECT_FALSE(is_perl_identifier_continue(c)) << static_cast<unsigned>(c);
  }
}

TEST(Unicode, WhiteSpaceIsExactlyTheTwentyFiveCodePoints) {
  int count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_unicode_whitespace(c)) ++count;
  }
  // The count rules out extra code points, and the list below names 16 of the 25. The other nine
  // are U+2001 to U+2009, between the two listed ends.
  EXPECT_EQ(count, 25);
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
                     U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_unicode_whitespace(c)) << static_cast<unsigned>(c);
  }
  // Invisible or separating characters that Unicode does not count as white space.
  for (char32_t c : {U'\u180E', U'\u200B', U'\uFEFF', U'\x1C'}) {
    EXPECT_FALSE(is_unicode_whitespace(c)) << static_cast<unsigned>(c);
  }
}

// This class differs from both identifier classes: `½` belongs to it, while the camel emoji, which
// may start a name, does not.
TEST(Unicode, Alphanumeric) {
  for (char32_t c : {U'é', U'名', U'½', U'٣', U'Ⅻ', U'ʰ', U'Ⓐ', U'\u0903'}) {
    EXPECT_TRUE(is_unicode_alphanumeric(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'→', U'«', U'€', U'\u00A0', U'‿', U'\u0301', U'\U0001F42A', kPastMax}) {
    EXPECT_FALSE(is_unicode_alphanumeric(c)) << static_cast<unsigned>(c);
  }
}

} // namespace
} // namespace vandrel::lexer
