// Helpers several grammar files use, defined once: the unity build compiles
// grammar files together, where a copy per file would clash.
#pragma once

#include "parser/grammar/parser.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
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

// `left OP right`, through `end`: where the right side's last token was
// consumed (the closer of a subscript, the `)` of a parenthesised operand,
// whose own node spans its inside only). It covers its right operand in any
// case, an inserted closer's too.
inline Node make_binary(std::string_view op, Node left, Node right, std::size_t end) {
  const base::ByteSpan location{left.location.start, std::max({end, left.location.start, right.location.end})};
  return Node(location, NodeKind::make<kinds::Binary>([&](kinds::Binary& b) {
                // A fresh string moved in: `assign(op)` makes g++ 12 at -O3
                // warn falsely (-Wrestrict) once inlined here.
                b.op = std::string(op);
                b.left = box(std::move(left));
                b.right = box(std::move(right));
              }));
}

}  // namespace vandrel::parser
