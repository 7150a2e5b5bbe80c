// `walk_node`: the pre-order walk the lints share (parser::walk): a node
// before its children, children in the tree's child order, deep trees on a
// heap stack.
#pragma once

#include "parser/parse.hpp"
#include "parser/syntax/walk.hpp"

namespace vandrel::ide::diagnostics {

// Calls `visit(const parser::Node&)` on every node under `root`, `root` first.
template <class Visit>
void walk_node(const parser::Node& root, Visit&& visit) {
  parser::walk(root, visit);
}

// Recursive passes stop descending below this depth: a deeper subtree is
// passed over, never a crash.
inline constexpr unsigned kMaxLintDepth = 1500;

} // namespace vandrel::ide::diagnostics
