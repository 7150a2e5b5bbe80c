// Helpers of the parser tests that parse whole texts through the public
// entry point (parser/parse.hpp) and look at one statement's subtree.
#pragma once

#include "parser/parse.hpp"

#include <gtest/gtest.h>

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

// `text` with a ";" appended unless it ends in one: a whole statement.
inline std::string as_statement(std::string_view text) {
  std::string out(text);
  if (out.empty() || out.back() != ';') out += ';';
  return out;
}

// The expression of the only statement of a whole parse that recorded no
// error (the statement itself when it is no expression statement); null
// otherwise.
inline const Node* only_expression(const Parsed& p) {
  if (p.statements().size() != 1 || !p.errors().empty()) return nullptr;
  return &expression_of(p.statements().front());
}

// What went wrong when `only_expression` gives null, for failure messages.
inline std::string why_not_one_expression(const Parsed& p) {
  std::string out = std::to_string(p.statements().size()) + " statements, " + std::to_string(p.errors().size()) +
                    " errors";
  if (!p.errors().empty()) out += " (first: " + p.errors().front().display() + ")";
  return out + ": " + p.sexp();
}

// The dump of the expression `text` makes as a statement of its own, or a
// description of what came instead.
inline std::string expression_sexp(std::string_view text) {
  const Parsed p = parse_text(as_statement(text));
  const Node* e = only_expression(p);
  return e ? e->to_sexp() : "<" + why_not_one_expression(p) + ">";
}

// A text and the dump of the expression it makes as a statement of its own.
struct SexpCase {
  std::string_view text;
  std::string_view sexp;
};

// Each text is one expression with its dump and no error.
inline void expect_sexps(const std::vector<SexpCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(expression_sexp(c.text), c.sexp) << c.text;
}

// The one expression of a parse; a test failure when there is not exactly
// one or an error was recorded.
inline const Node* expression_of_text(const Parsed& p) {
  const Node* e = only_expression(p);
  EXPECT_NE(e, nullptr) << p.text << ": " << why_not_one_expression(p);
  return e;
}

} // namespace vandrel::parser::testing
