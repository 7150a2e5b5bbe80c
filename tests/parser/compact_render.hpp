// A compact rendering of expression trees for the postfix and call tests:
// it shows the names the S-expression dump leaves out.
#pragma once

#include "parser/syntax/node.hpp"

#include <string>
#include <vector>

namespace vandrel::parser::testing {

// Compact form: calls as `name(args)`, methods as `obj->m(args)`, operators
// as `(op left right)`, variables as written. Test trees are shallow.
inline std::string render(const Node& n);

inline std::string render_list(const std::vector<Node>& nodes) {
  std::string out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i) out += ", ";
    out += render(nodes[i]);
  }
  return out;
}

inline std::string render(const Node& n) {
  const auto& k = n.kind;
  if (auto* c = k.get_if<kinds::FunctionCall>()) return c->name + "(" + render_list(c->args) + ")";
  if (auto* m = k.get_if<kinds::MethodCall>()) return render(*m->object) + "->" + m->method + "(" + render_list(m->args) + ")";
  // An indirect-object call as perl runs it: `new Foo 1` shows as `Foo->new(1)`.
  if (auto* ic = k.get_if<kinds::IndirectCall>())
    return render(*ic->object) + "->" + ic->method + "(" + render_list(ic->args) + ")";
  if (auto* b = k.get_if<kinds::Binary>()) return "(" + b->op + " " + render(*b->left) + " " + render(*b->right) + ")";
  if (auto* u = k.get_if<kinds::Unary>()) return "(" + u->op + " " + render(*u->operand) + ")";
  if (auto* a = k.get_if<kinds::Assignment>()) return "(" + a->op + " " + render(*a->lhs) + " " + render(*a->rhs) + ")";
  if (auto* v = k.get_if<kinds::Variable>()) return v->sigil + v->name;
  if (auto* i = k.get_if<kinds::Identifier>()) return i->name;
  if (auto* s = k.get_if<kinds::String>()) {
    // Quoted literals keep their quotes; autoquoted words are shown in double quotes.
    const bool quoted = !s->value.empty() && (s->value[0] == '\'' || s->value[0] == '"');
    return quoted ? s->value : "\"" + s->value + "\"";
  }
  if (auto* t = k.get_if<kinds::Ternary>())
    return "(?: " + render(*t->condition) + " " + render(*t->then_expr) + " " + render(*t->else_expr) + ")";
  if (auto* num = k.get_if<kinds::Number>()) return num->value;
  if (auto* arr = k.get_if<kinds::ArrayLiteral>()) return "[" + render_list(arr->elements) + "]";
  if (auto* blk = k.get_if<kinds::Block>()) return "{" + render_list(blk->statements) + "}";
  if (auto* st = k.get_if<kinds::ExpressionStatement>()) return render(*st->expression);
  if (auto* h = k.get_if<kinds::HashLiteral>()) {
    std::string out = "{";
    for (std::size_t i = 0; i < h->pairs.size(); ++i) {
      if (i) out += ", ";
      out += render(h->pairs[i].first) + " => " + render(h->pairs[i].second);
    }
    return out + "}";
  }
  if (auto* e = k.get_if<kinds::Error>()) return "ERROR(" + (e->partial ? render(*e->partial) : std::string()) + ")";
  if (k.is<kinds::Undef>()) return "undef";
  if (auto* r = k.get_if<kinds::Regex>()) return "qr" + r->pattern;
  if (auto* m = k.get_if<kinds::Match>()) return "m" + m->pattern;
  return std::string(k.kind_name());
}

} // namespace vandrel::parser::testing
