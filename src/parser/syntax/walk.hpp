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
template <class N, class EachChild, class Visit>
bool walk(N& root, EachChild& each_child, Visit& visit, std::vector<N*>& stack) {
  stack.assign(1, &root);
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
    each_child(*node, [&stack](N& child) { stack.push_back(&child); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
  return true;
}

template <class N, class EachChild, class Visit>
bool walk(N& root, EachChild& each_child, Visit& visit) {
  std::vector<N*> stack;
  return walk(root, each_child, visit, stack);
}

struct EveryChild {
  template <class N, class Push>
  void operator()(N& node, Push&& push) const {
    node.for_each_child(push);
  }
};
} // namespace walk_detail

// Calls `visit(const Node&)` on `root` and every node below it, pre-order.
// `visit` returns a `Walk`, or nothing to always go on. False when a visit
// stopped the walk.
template <class Visit>
bool walk(const Node& root, Visit&& visit) {
  walk_detail::EveryChild every;
  return walk_detail::walk<const Node>(root, every, visit);
}

// The same on pending-node storage the caller keeps, for a walk run so often
// that allocating it each time shows; no walk nested in `visit` may share it.
template <class Visit>
bool walk(const Node& root, Visit&& visit, std::vector<const Node*>& stack) {
  walk_detail::EveryChild every;
  return walk_detail::walk<const Node>(root, every, visit, stack);
}

// The same over a tree being filled in: `visit(Node&)`. A visit may change
// the node it is given, its children included: they are read after it.
template <class Visit>
bool walk_mutable(Node& root, Visit&& visit) {
  walk_detail::EveryChild every;
  return walk_detail::walk<Node>(root, every, visit);
}

// The same walk over the children a caller chooses: `each_child(node, push)`
// calls `push` on the children to go on to, in order (a subset of a node's
// children, the members of a list, a different tree's). `N` is `const Node`
// or `Node`.
template <class N, class EachChild, class Visit>
bool walk_through(N& root, EachChild&& each_child, Visit&& visit) {
  return walk_detail::walk<N>(root, each_child, visit);
}

// The items of a list expression in order: through array literals and
// comma operators, each node that is neither given to `fn`, which returns
// false to stop. False when `fn` stopped the walk.
template <class Fn>
bool for_each_list_item(const Node& list, Fn&& fn) {
  const auto members = [](const Node& n, auto&& push) {
    if (const auto* b = n.kind.template get_if<kinds::Binary>(); b && b->op == ",") {
      if (b->left) push(*b->left);
      if (b->right) push(*b->right);
    } else if (const auto* a = n.kind.template get_if<kinds::ArrayLiteral>()) {
      for (const Node& element : a->elements) push(element);
    }
  };
  return walk_through(list, members, [&fn](const Node& n) {
    const auto* b = n.kind.template get_if<kinds::Binary>();
    if ((b && b->op == ",") || n.kind.template is<kinds::ArrayLiteral>()) return Walk::Continue;
    return fn(n) ? Walk::Skip : Walk::Stop;
  });
}

// `item` and each node below it through `NestedVariableList`s that is not
// one itself, in order: the variables a list declaration (`my ($a, ($b))`)
// names, nested lists flattened.
template <class Fn>
void for_each_listed_variable(const Node& item, Fn&& fn) {
  walk(item, [&fn](const Node& n) {
    if (n.kind.is<kinds::NestedVariableList>()) return Walk::Continue;
    fn(n);
    return Walk::Skip;
  });
}
template <class Fn>
void for_each_listed_variable(const std::vector<Node>& items, Fn&& fn) {
  for (const Node& item : items) for_each_listed_variable(item, fn);
}

} // namespace vandrel::parser
