// One pre-order walk over a syntax tree: each node before its children, the
// children in `for_each_child` order. The pending nodes live on a heap stack,
// so trees from generated code, far deeper than the machine stack, walk too.
#pragma once

#include "parser/syntax/node.hpp"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace vandrel::parser {

// What a visit asks of the walk.
enum class Walk {
  Continue, // on to this node's children
  Skip,     // not below this node; on to the next one
  Stop,     // end the walk
};

namespace walk_detail {
template <class N, class Visit>
bool walk(N& root, Visit& visit) {
  std::vector<N*> stack{&root};
  while (!stack.empty()) {
    N* node = stack.back();
    stack.pop_back();
    if constexpr (std::is_void_v<std::invoke_result_t<Visit&, N&>>) {
      visit(*node);
    } else {
      const Walk step = visit(*node);
      if (step == Walk::Stop) return false;
      if (step == Walk::Skip) continue;
    }
    const std::size_t first = stack.size();
    node->for_each_child([&stack](N& child) { stack.push_back(&child); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
  return true;
}
} // namespace walk_detail

// Calls `visit(const Node&)` on `root` and every node below it, pre-order.
// `visit` returns a `Walk`, or nothing to always go on. False when a visit
// stopped the walk.
template <class Visit>
bool walk(const Node& root, Visit&& visit) {
  return walk_detail::walk<const Node>(root, visit);
}

// The same over a tree being filled in: `visit(Node&)`. A visit may change
// the node it is given, its children included: they are read after it.
template <class Visit>
bool walk_mutable(Node& root, Visit&& visit) {
  return walk_detail::walk<Node>(root, visit);
}

} // namespace vandrel::parser
