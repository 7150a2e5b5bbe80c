// The ASCII byte classes the guards' text scanners share.
#pragma once

#include <string_view>

namespace vandrel::ide::completion::lexical::scan_chars {

constexpr bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
// White space without the vertical tab, which perl does not skip between tokens.
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
constexpr bool is_in(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

} // namespace vandrel::ide::completion::lexical::scan_chars
