// `walk_node`: the generic pre-order walk the lints share. A node is visited
// before its children, children in the tree's child order. Iterative (an
// explicit stack), so generated code nested thousands deep cannot exhaust
// the thread's stack.
#pragma once

#include "parser/parse.hpp"

#include <vector>

namespace vandrel::ide::diagnostics {

// Calls `visit(const parser::Node&)` on every node under `root`, `root` first.
template <class Visit>
void walk_node(const parser::Node& root, Visit&& visit) {
  std::vector<const parser::Node*> stack{&root};
  std::vector<const parser::Node*> children;
  while (!stack.empty()) {
    const parser::Node* node = stack.back();
    stack.pop_back();
    visit(*node);
    children.clear();
    node->for_each_child([&children](const parser::Node& child) { children.push_back(&child); });
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

// Recursive passes stop descending below this depth: a deeper subtree is
// passed over, never a crash.
inline constexpr unsigned kMaxLintDepth = 1500;

} // namespace vandrel::ide::diagnostics
