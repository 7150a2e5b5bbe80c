// The descent is a loop rather than recursion: the first child that holds the
// range is always the answer's ancestor, so deep operator chains cost no stack.
#include "parser/syntax/node_at_range.hpp"

#include "parser/syntax/node.hpp"

namespace vandrel::parser {

namespace {

bool holds(const Node& n, std::size_t start, std::size_t end) {
  return n.location.start <= start && end <= n.location.end;
}

// The first child of `n` in search order that holds the range, or null; also
// null for the kinds whose children are never searched.
const Node* next_step(const Node& n, std::size_t start, std::size_t end) {
  auto first_of = [&](const std::vector<Node>& nodes) -> const Node* {
    for (const Node& child : nodes)
      if (holds(child, start, end)) return &child;
    return nullptr;
  };
  auto held = [&](const Child& child) -> const Node* {
    return child && holds(*child, start, end) ? child.get() : nullptr;
  };
  if (const auto* program = n.kind.get_if<kinds::Program>()) return first_of(program->statements);
  if (const auto* block = n.kind.get_if<kinds::Block>()) return first_of(block->statements);
  if (const auto* binary = n.kind.get_if<kinds::Binary>()) {
    if (const Node* left = held(binary->left)) return left;
    return held(binary->right);
  }
  if (const auto* branch = n.kind.get_if<kinds::If>()) {
    if (const Node* c = held(branch->condition)) return c;
    if (const Node* t = held(branch->then_branch)) return t;
    for (const auto& [condition, body] : branch->elsif_branches) {
      if (holds(condition, start, end)) return &condition;
      if (holds(body, start, end)) return &body;
    }
    return held(branch->else_branch);
  }
  return nullptr;
}

} // namespace

const Node* find_node_at_range(const Node& node, std::size_t start, std::size_t end) {
  if (!holds(node, start, end)) return nullptr;
  const Node* at = &node;
  while (const Node* inner = next_step(*at, start, end)) at = inner;
  return at;
}

} // namespace vandrel::parser
