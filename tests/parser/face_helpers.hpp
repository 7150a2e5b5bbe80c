// Helpers of the parser tests that parse whole texts through the public
// entry point (parser/parse.hpp) and look at one statement's subtree.
#pragma once

#include "parser/parse.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser::testing {

// The outcome of parsing a whole text; the text is kept for span look-ups.
struct Parsed {
  std::string text;
  ParseOutcome outcome;

  const std::vector<Node>& statements() const { return outcome.tree.kind.get_if<kinds::Program>()->statements; }
  const std::vector<ParseError>& errors() const { return outcome.errors; }
  std::string sexp() const { return outcome.tree.to_sexp(); }
};

inline Parsed parse_text(std::string text) {
  Parsed p{std::move(text), {}};
  p.outcome = parse(p.text);
  return p;
}

inline std::vector<std::string> displays(const std::vector<ParseError>& errors) {
  std::vector<std::string> out;
  for (const ParseError& e : errors) out.push_back(e.display());
  return out;
}

// The span of the first `part` in `text` at or after `from`.
inline base::ByteSpan span_of(std::string_view text, std::string_view part, std::size_t from = 0) {
  const std::size_t at = text.find(part, from);
  return {at, at + part.size()};
}

// The first node of kind `T` in pre-order (children in tree order), or null.
template <class T>
const Node* find_first(const Node& root) {
  std::vector<const Node*> stack{&root};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    if (node->kind.is<T>()) return node;
    const auto children = node->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return nullptr;
}

// The expression of an `ExpressionStatement`, else the statement itself.
inline const Node& expression_of(const Node& statement) {
  if (const auto* s = statement.kind.get_if<kinds::ExpressionStatement>()) return *s->expression;
  return statement;
}

} // namespace vandrel::parser::testing
