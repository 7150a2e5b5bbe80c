// Byte classes and small node tests the analyses share. Perl's white space
// and identifier bytes here are ASCII only: wider identifiers are handled by
// the callers that need them.
#pragma once

#include "parser/parse.hpp"

#include <cstddef>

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

// Whether `offset` lies in `node`'s span, its end included.
inline bool contains(const parser::Node& node, std::size_t offset) {
  return node.location.start <= offset && offset <= node.location.end;
}

} // namespace vandrel::semantic::chars
