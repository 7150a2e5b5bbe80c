// Character classes shared by the module-name scanners: ASCII identifier
// bytes, Unicode white space and letters. Internal to the module-path code.
#pragma once

#include "base/text.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel::perl::module_text {

using base::is_ascii_alpha;
using base::is_ascii_digit;
// Module names are ASCII: a non-ASCII byte never continues or starts one.
inline bool is_ident_char(char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '_'; }
inline bool is_ident_start(char c) { return is_ascii_alpha(c) || c == '_'; }
// Space, tab, line feed, form feed and carriage return (not vertical tab).
inline bool is_ascii_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Unicode White_Space.
bool is_ws(char32_t c);
// A letter in Unicode's sense (the categories L* and Nl).
bool is_letter(char32_t c);
// Alphabetic or numeric in Unicode's sense.
bool is_alphanumeric(char32_t c);

// The character that starts at `at`; U+FFFD for a malformed byte.
char32_t char_at(std::string_view s, std::size_t at);
// The character that ends just before `at`, or none (0) at the start.
char32_t char_before(std::string_view s, std::size_t at);
// True when `s` begins with a white-space character.
bool starts_with_ws(std::string_view s);

} // namespace vandrel::perl::module_text
