// Subroutine declarations and their parameter names.
#include "ide/signature/subroutine_search.hpp"

#include "parser/syntax/walk.hpp"
#include "semantic/support/nodes.hpp"

namespace vandrel::ide::signature {

namespace {

namespace k = parser::kinds;

// `A::B::run` gives `run`, and a name without `::` comes back whole. The result is a view into the
// argument and must not outlive it.
std::string_view sub_search_last_segment(std::string_view name) {
  const auto sep = name.rfind("::");
  return sep == std::string_view::npos ? name : name.substr(sep + 2);
}

// A variable is labelled with its sigil and name, such as `$x`. Nodes of other kinds add nothing,
// so there can be fewer labels than items in the list.
void sub_search_append_variable(const parser::Node& node, std::vector<std::string>& out) {
  if (const auto* v = node.kind.get_if<k::Variable>()) out.push_back(v->sigil + v->name);
}

void sub_search_signature_labels(const parser::Node& signature, std::vector<std::string>& out) {
  const auto* sig = signature.kind.get_if<k::Signature>();
  if (!sig) return;
  // A parameter node can wrap its variable in several layers; the inner loop goes down until
  // parameter_variable has nothing further in.
  for (const parser::Node& parameter : sig->parameters) {
    const parser::Node* inner = &parameter;
    while (const parser::Node* next = semantic::parameter_variable(*inner)) inner = next;
    sub_search_append_variable(*inner, out);
  }
}

// Accepts a null node, so callers can pass an initializer or right-hand side that is absent. Only
// the plain variable `@_` counts, not an expression that contains it.
bool sub_search_is_argument_list(const parser::Node* node) {
  const auto* v = node ? node->kind.get_if<k::Variable>() : nullptr;
  return v && v->sigil == "@" && v->name == "_";
}

} // namespace

const parser::Node* find_subroutine_definition(const parser::Node& root, std::string_view name) {
  const std::string_view wanted = sub_search_last_segment(name);
  // A class stands for its body.
  const auto body = [](const parser::Node& node) -> const parser::Node& {
    const parser::Node* n = &node;
    // Repeats for a class whose body is itself a class; one without a body is returned as it is.
    while (const auto* c = n->kind.get_if<k::Class>()) {
      if (!c->body) break;
      n = c->body.get();
    }
    return *n;
  };
  const parser::Node* found = nullptr;
  // The first match in walk order wins. A sub or method that does not match, an anonymous sub
  // included, is skipped with all it contains, so subs nested inside it are not found.
  semantic::walk_statements(root, body, [&](const parser::Node& node) {
    const auto* sub = node.kind.get_if<k::Subroutine>();
    const auto* method = node.kind.get_if<k::Method>();
    if (!sub && !method) return parser::Walk::Continue;
    if (sub ? sub->name && sub_search_last_segment(*sub->name) == wanted
            : sub_search_last_segment(method->name) == wanted) {
      found = &node;
      return parser::Walk::Stop;
    }
    return parser::Walk::Skip;
  });
  return found;
}

// A list declaration gives its variables in written order; any other left side is taken as a
// single variable, or gives nothing if it is not one.
void extract_params_from_lhs(const parser::Node& node, std::vector<std::string>& out) {
  if (const auto* list = node.kind.get_if<k::VariableListDeclaration>()) {
    for (const parser::Node& v : list->variables) sub_search_append_variable(v, out);
    return;
  }
  sub_search_append_variable(node, out);
}

void extract_params_from_body(const parser::Node& body, std::vector<std::string>& out) {
  const auto* block = body.kind.get_if<k::Block>();
  // Only the first statement is read. A body that opens with `my $self = shift;` gives no labels,
  // even if `@_` is unpacked on the next line.
  if (!block || block->statements.empty()) return;
  const parser::Node* first = &block->statements.front();
  if (const auto* es = first->kind.get_if<k::ExpressionStatement>(); es && es->expression) first = es->expression.get();
  // The unpacking can appear in the tree in two shapes: an assignment with the declaration on its
  // left, or, below, a list declaration that carries its own initializer. Both must take their
  // value from `@_`.
  if (const auto* a = first->kind.get_if<k::Assignment>()) {
    if (a->lhs && sub_search_is_argument_list(a->rhs.get())) extract_params_from_lhs(*a->lhs, out);
    return;
  }
  if (const auto* list = first->kind.get_if<k::VariableListDeclaration>()) {
    if (sub_search_is_argument_list(list->initializer.get()))
      for (const parser::Node& v : list->variables) sub_search_append_variable(v, out);
  }
}

std::vector<std::string> subroutine_parameter_labels(const parser::Node& declaration) {
  std::vector<std::string> labels;
  if (const auto* sub = declaration.kind.get_if<k::Subroutine>()) {
    // A signature rules out the body even when it yields no labels, so the two sources are not
    // mixed.
    if (sub->signature) sub_search_signature_labels(*sub->signature, labels);
    else if (sub->body) extract_params_from_body(*sub->body, labels);
  } else if (const auto* method = declaration.kind.get_if<k::Method>()) {
    if (method->signature) sub_search_signature_labels(*method->signature, labels);
  }
  return labels;
}

} // namespace vandrel::ide::signature
