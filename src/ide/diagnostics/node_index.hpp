// `NodeIndex`: the nodes of a tree that the whole-file lints judge, in the
// order `walk_node` visits them, grouped by kind, gathered in one walk. A
// lint asks for the kinds it looks at and is handed exactly the nodes, in
// exactly the order, a walk of its own would have reached them in, without
// walking the whole tree again.
#pragma once

#include "parser/parse.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vandrel::ide::diagnostics {

// Defined ahead of the class: clang does not evaluate a member function in a
// constant expression inside the class that declares it.
namespace detail {
// The kinds gathered: those the whole-file lints judge.
constexpr bool node_index_gathers(std::size_t kind) {
  namespace k = parser::kinds;
  using parser::kind_index_v;
  return kind == kind_index_v<k::Use> || kind == kind_index_v<k::Package> || kind == kind_index_v<k::PhaseBlock> ||
         kind == kind_index_v<k::Block> ||
         kind == kind_index_v<k::Subroutine> || kind == kind_index_v<k::Method> ||
         kind == kind_index_v<k::If> || kind == kind_index_v<k::While> || kind == kind_index_v<k::For> ||
         kind == kind_index_v<k::Foreach> || kind == kind_index_v<k::StatementModifier> ||
         kind == kind_index_v<k::Binary> || kind == kind_index_v<k::FunctionCall> ||
         kind == kind_index_v<k::Goto> || kind == kind_index_v<k::LoopControl> ||
         kind == kind_index_v<k::Heredoc> || kind == kind_index_v<k::VariableDeclaration> ||
         kind == kind_index_v<k::Assignment>;
}
constexpr std::array<bool, parser::kNodeKindCount> node_index_gathered_kinds() {
  std::array<bool, parser::kNodeKindCount> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = node_index_gathers(i);
  return out;
}
} // namespace detail

class NodeIndex {
public:
  explicit NodeIndex(const parser::Node& root);
  // The same, calling `observe(const parser::Node&)` on every node of the
  // tree in walk order on the way, for a caller that needs a walk of its
  // own (the statement keys).
  template <class Observe>
  NodeIndex(const parser::Node& root, Observe&& observe) : root_(&root) {
    build(observe);
  }

  const parser::Node& root() const { return *root_; }

  // Calls `visit(const parser::Node&)` on every node of one of `Kinds`, in
  // walk order (a node before its children, children in child order).
  template <class... Kinds, class Visit>
  void for_each(Visit&& visit) const {
    for_each_entry<Kinds...>([&visit](const Entry& e) { visit(*e.node); });
  }

  // The same, `visit(const parser::Node&, Span)` also given where the node
  // and its subtree lie in walk order.
  struct Span {
    std::uint32_t position; // of the node, over every node of the tree
    std::uint32_t end;      // just past its subtree's last node
  };
  template <class... Kinds, class Visit>
  void for_each_spanned(Visit&& visit) const {
    for_each_entry<Kinds...>([&visit](const Entry& e) { visit(*e.node, Span{e.position, e.end}); });
  }

  // The same for the nodes at positions [from, to) in walk order only (a
  // top-level statement's subtree: see `statement_positions`), each kind's
  // nodes in turn rather than merged.
  template <class... Kinds, class Visit>
  void for_each_between(std::uint32_t from, std::uint32_t to, Visit&& visit) const {
    static_assert(sizeof...(Kinds) > 0 && (detail::node_index_gathers(parser::kind_index_v<Kinds>) && ...),
                  "a kind the index does not gather");
    (for_each_entry<Kinds>([&visit](const Entry& e) { visit(*e.node); }, from, to), ...);
  }

  // The same, merged in walk order as `for_each` gives them.
  template <class... Kinds, class Visit>
  void for_each_merged_between(std::uint32_t from, std::uint32_t to, Visit&& visit) const {
    for_each_entry<Kinds...>([&visit](const Entry& e) { visit(*e.node); }, from, to);
  }

  // Where each top-level statement of a program lies in walk order: the
  // statement itself, its subtree up to the next one's position (or
  // `size()`). Empty when the root is not a program.
  const std::vector<std::uint32_t>& statement_positions() const { return statement_positions_; }
  // How many nodes the tree holds.
  std::uint32_t size() const { return count_; }

  // Whether the tree holds a node of kind `Kind`.
  template <class Kind>
  bool holds() const {
    static_assert(detail::node_index_gathers(parser::kind_index_v<Kind>), "a kind the index does not gather");
    return !entries_[parser::kind_index_v<Kind>].empty();
  }

  // How many nodes of kind `Kind` the tree holds.
  template <class Kind>
  std::size_t count() const {
    static_assert(detail::node_index_gathers(parser::kind_index_v<Kind>), "a kind the index does not gather");
    return entries_[parser::kind_index_v<Kind>].size();
  }

  // Whether no node starts before the node the walk visited just before it.
  bool starts_in_walk_order() const { return starts_in_walk_order_; }
  // The depth of the deepest node (the root's is 0).
  std::size_t deepest() const { return deepest_; }

private:
  struct Entry {
    std::uint32_t position;
    std::uint32_t end;
    const parser::Node* node;
  };

  // The walk `walk_node` makes (a node, then its children in order):
  // recursive down to `kRecursionDepth`, each gathered node's subtree closed
  // when its children are done; a deeper subtree is walked with a heap
  // stack instead, so no tree can exhaust the thread's stack.
  static constexpr std::uint32_t kRecursionDepth = 256;
  static constexpr std::array<bool, parser::kNodeKindCount> kIndexed = detail::node_index_gathered_kinds();

  template <class Observe>
  void build(Observe& observe) {
    program_ = root_->kind.is<parser::kinds::Program>();
    visit(*root_, 0, observe);
  }

  // Everything done for `node` itself on reaching it; its entry, or
  // `kNoEntry` when its kind is not gathered.
  static constexpr std::uint32_t kNoEntry = 0xffffffffU;
  template <class Observe>
  std::uint32_t reach(const parser::Node& node, std::uint32_t depth, Observe& observe) {
    const std::size_t kind = node.kind.index();
    std::uint32_t entry = kNoEntry;
    if (kIndexed[kind]) {
      entry = static_cast<std::uint32_t>(entries_[kind].size());
      entries_[kind].push_back({count_, count_ + 1, &node});
    }
    if (depth == 1 && program_) statement_positions_.push_back(count_);
    ++count_;
    if (node.location.start < previous_start_) starts_in_walk_order_ = false;
    previous_start_ = node.location.start;
    if (depth > deepest_) deepest_ = depth;
    observe(node);
    return entry;
  }

  template <class Observe>
  void visit(const parser::Node& node, std::uint32_t depth, Observe& observe) {
    if (depth >= kRecursionDepth) {
      walk_deep(node, depth, observe);
      return;
    }
    const std::uint32_t entry = reach(node, depth, observe);
    node.for_each_child([&](const parser::Node& child) { visit(child, depth + 1, observe); });
    if (entry != kNoEntry) entries_[node.kind.index()][entry].end = count_;
  }

  // The same walk with a heap stack, with a mark after each gathered
  // node's children that closes its subtree.
  template <class Observe>
  void walk_deep(const parser::Node& start, std::uint32_t start_depth, Observe& observe) {
    struct Pending {
      const parser::Node* node; // null: the end of a gathered node's subtree
      std::uint32_t depth;      // the closed node's kind, for an end
      std::uint32_t entry;      // the closed node's entry, for an end
    };
    std::vector<Pending> stack{{&start, start_depth, 0}};
    while (!stack.empty()) {
      const Pending p = stack.back();
      stack.pop_back();
      if (!p.node) {
        entries_[p.depth][p.entry].end = count_;
        continue;
      }
      const parser::Node& node = *p.node;
      const std::size_t kind = node.kind.index();
      if (kIndexed[kind])
        stack.push_back({nullptr, static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(entries_[kind].size())});
      reach(node, p.depth, observe);
      const std::size_t first = stack.size();
      node.for_each_child([&](const parser::Node& child) { stack.push_back({&child, p.depth + 1, 0}); });
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }
  }

  // The entries of `Kinds` at positions [from, to), in walk order.
  template <class... Kinds, class Visit>
  void for_each_entry(Visit&& visit, std::uint32_t from = 0, std::uint32_t to = 0xffffffffU) const {
    static_assert(sizeof...(Kinds) > 0 && (detail::node_index_gathers(parser::kind_index_v<Kinds>) && ...),
                  "a kind the index does not gather");
    const auto first = [from](const std::vector<Entry>& list) -> std::size_t {
      if (from == 0) return 0;
      return static_cast<std::size_t>(
          std::lower_bound(list.begin(), list.end(), from, [](const Entry& e, std::uint32_t at) { return e.position < at; }) -
          list.begin());
    };
    if constexpr (sizeof...(Kinds) == 1) {
      constexpr std::size_t kind[] = {parser::kind_index_v<Kinds>...};
      const std::vector<Entry>& list = entries_[kind[0]];
      for (std::size_t i = first(list); i < list.size() && list[i].position < to; ++i) visit(list[i]);
    } else {
      // Each kind's list is in walk order: they are merged by position.
      const std::array<const std::vector<Entry>*, sizeof...(Kinds)> lists{&entries_[parser::kind_index_v<Kinds>]...};
      std::array<std::size_t, sizeof...(Kinds)> next{};
      for (std::size_t i = 0; i < lists.size(); ++i) next[i] = first(*lists[i]);
      for (;;) {
        std::size_t best = lists.size();
        std::uint32_t at = 0;
        for (std::size_t i = 0; i < lists.size(); ++i)
          if (next[i] < lists[i]->size() && (*lists[i])[next[i]].position < to &&
              (best == lists.size() || (*lists[i])[next[i]].position < at)) {
            best = i;
            at = (*lists[i])[next[i]].position;
          }
        if (best == lists.size()) return;
        visit((*lists[best])[next[best]++]);
      }
    }
  }

  const parser::Node* root_;
  bool program_ = false;
  std::vector<std::uint32_t> statement_positions_;
  std::uint32_t count_ = 0;
  std::size_t deepest_ = 0;
  std::size_t previous_start_ = 0;
  bool starts_in_walk_order_ = true;
  std::array<std::vector<Entry>, parser::kNodeKindCount> entries_;
};

} // namespace vandrel::ide::diagnostics
