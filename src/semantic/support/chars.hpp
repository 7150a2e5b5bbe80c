// Byte classes and small node tests the analyses share. Perl's white space
// and identifier bytes here are ASCII only: wider identifiers are handled by
// the callers that need them.
#pragma once

#include "parser/parse.hpp"

#include <cstddef>
#include <string_view>

namespace vandrel::semantic::chars {

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
constexpr bool is_word_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
constexpr bool is_word(char c) { return is_word_start(c) || (c >= '0' && c <= '9'); }

// The closing delimiter of a bracketing one; any other delimiter closes itself.
constexpr char closing_for(char open) {
  switch (open) {
  case '(': return ')';
  case '<': return '>';
  case '[': return ']';
  case '{': return '}';
  default: return open;
  }
}

// `text` without surrounding white space and quote marks (a name written as
// a string: ' name ', "name").
constexpr std::string_view trim_quotes_and_space(std::string_view text) {
  const auto trim = [&](auto&& drop) {
    while (!text.empty() && drop(text.front())) text.remove_prefix(1);
    while (!text.empty() && drop(text.back())) text.remove_suffix(1);
  };
  trim(is_space);
  trim([](char c) { return c == '\''; });
  trim([](char c) { return c == '"'; });
  trim(is_space);
  return text;
}

// Whether `offset` lies in `node`'s span, its end included.
inline bool contains(const parser::Node& node, std::size_t offset) {
  return node.location.start <= offset && offset <= node.location.end;
}

} // namespace vandrel::semantic::chars
