// Small readings of syntax nodes the analyses and the features share.
#pragma once

#include "parser/parse.hpp"
#include "parser/syntax/walk.hpp"

namespace vandrel::semantic {

// The variable a signature parameter declares: `$x`, `$x = 1`, `@rest`,
// `:$name`. Null for a node of any other kind, or a parameter without one.
inline const parser::Node* parameter_variable(const parser::Node& parameter) {
  namespace k = parser::kinds;
  if (const auto* m = parameter.kind.get_if<k::MandatoryParameter>()) return m->variable.get();
  if (const auto* o = parameter.kind.get_if<k::OptionalParameter>()) return o->variable.get();
  if (const auto* s = parameter.kind.get_if<k::SlurpyParameter>()) return s->variable.get();
  if (const auto* n = parameter.kind.get_if<k::NamedParameter>()) return n->variable.get();
  return nullptr;
}

// An expression statement stands for its expression; any other node for
// itself.
inline const parser::Node& statement_expression(const parser::Node& node) {
  const parser::Node* n = &node;
  while (const auto* es = n->kind.get_if<parser::kinds::ExpressionStatement>()) {
    if (!es->expression) break;
    n = es->expression.get();
  }
  return *n;
}

// `parser::walk` over `root` and the statements below it, down through
// blocks only, in order; `visit` sees each as `stand_in(node)` gives it (a
// statement's expression, a class's body).
template <class StandIn, class Visit>
bool walk_statements(const parser::Node& root, StandIn&& stand_in, Visit&& visit) {
  const auto each_child = [&stand_in](const parser::Node& node, auto&& push) {
    if (const auto* statements = parser::statements_of(node))
      for (const parser::Node& s : *statements) push(stand_in(s));
  };
  return parser::walk_through(stand_in(root), each_child, visit);
}

} // namespace vandrel::semantic
