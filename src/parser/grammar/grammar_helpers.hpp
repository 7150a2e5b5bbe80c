// Helpers several grammar files use, defined once: the unity build compiles
// grammar files together, where a copy per file would clash.
#pragma once

#include "parser/grammar/parser.hpp"

#include <optional>
#include <utility>

namespace vandrel::parser {

template <class T>
ParseResult<T> fail(ParseError error) {
  return base::Err{std::move(error)};
}

// The kind of the token after the next one, if there is one.
inline std::optional<lexer::TokenKind> second_kind(Parser& p) {
  auto second = p.tokens_.peek_second();
  if (!second) return std::nullopt;
  return second.value()->kind;
}

}  // namespace vandrel::parser
