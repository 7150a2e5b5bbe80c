// Byte classes and small node tests the analyses share. Perl's white space
// and identifier bytes here are ASCII only: wider identifiers are handled by
// the callers that need them.
#pragma once

#include "base/text.hpp"
#include "parser/parse.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

namespace vandrel::semantic::chars {

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
constexpr bool is_word_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
constexpr bool is_word(char c) { return is_word_start(c) || (c >= '0' && c <= '9'); }

// Whether a variable's name written up to `at` runs on there, as perl reads
// it in code and in strings: `::` (`$x::y`, `"$x::"`), or `'` before a word
// (`"$x's"` is `$x::s`).
constexpr bool package_separator_at(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return false;
  if (text[at] == ':') return text[at + 1] == ':';
  return text[at] == '\'' && is_word_start(text[at + 1]);
}

// The closing delimiter of a bracketing one; any other delimiter closes itself.
constexpr char closing_for(char open) {
  const char32_t close = base::closing_bracket(static_cast<unsigned char>(open));
  return close ? static_cast<char>(close) : open;
}

// `text` without surrounding white space and quote marks (a name written as
// a string: ' name ', "name").
constexpr std::string_view unquoted(std::string_view text) {
  return base::trim(base::trim(base::trim(base::trim(text, is_space), '\''), '"'), is_space);
}

// The runs of non-space bytes of `text`, in order.
inline std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Whether `offset` lies in `node`'s span, its end included.
inline bool contains(const parser::Node& node, std::size_t offset) {
  return node.location.start <= offset && offset <= node.location.end;
}

} // namespace vandrel::semantic::chars
