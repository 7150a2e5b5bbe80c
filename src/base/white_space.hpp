// Unicode White_Space: the test and the trim that URI keys and other text
// inputs from the editor use. Pure functions.
#pragma once

#include <string_view>

namespace vandrel::base {

// The Unicode White_Space property (a fixed list since Unicode 6.3).
constexpr bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The property as a class of characters to trim by, for the `trim` family
// in text.hpp: `trim(s, unicode_white_space)`.
struct UnicodeWhiteSpace {
  constexpr bool operator()(char32_t c) const { return is_unicode_white_space(c); }
};
inline constexpr UnicodeWhiteSpace unicode_white_space{};

// Whether some character of UTF-8 `s` is White_Space (a malformed byte is not).
bool contains_unicode_white_space(std::string_view s);

} // namespace vandrel::base
