// `NodeIndex`: the nodes of a tree that the whole-file lints judge, in the
// order `walk_node` visits them, grouped by kind, gathered in one walk. A
// lint asks for the kinds it looks at and is handed exactly the nodes, in
// exactly the order, a walk of its own would have reached them in, without
// walking the whole tree again.
#pragma once

#include "ide/diagnostics/walker.hpp"
#include "parser/parse.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vandrel::ide::diagnostics {

class NodeIndex {
public:
  explicit NodeIndex(const parser::Node& root);
  // The same, calling `observe(const parser::Node&)` on every node of the
  // tree in walk order on the way, for a caller that needs a walk of its
  // own (the statement keys).
  template <class Observe>
  NodeIndex(const parser::Node& root, Observe&& observe) : root_(&root) {
    walk_node(root, [&](const parser::Node& node) {
      add(node);
      observe(node);
    });
  }

  const parser::Node& root() const { return *root_; }

  // Calls `visit(const parser::Node&)` on every node of one of `Kinds`, in
  // walk order (a node before its children, children in child order).
  template <class... Kinds, class Visit>
  void for_each(Visit&& visit) const {
    static_assert(sizeof...(Kinds) > 0 && (indexed(parser::kind_index_v<Kinds>) && ...),
                  "a kind the index does not gather");
    if constexpr (sizeof...(Kinds) == 1) {
      constexpr std::size_t kind[] = {parser::kind_index_v<Kinds>...};
      for (const Entry& e : entries_[kind[0]]) visit(*e.node);
    } else {
      // Each kind's list is in walk order: they are merged by position.
      const std::array<const std::vector<Entry>*, sizeof...(Kinds)> lists{&entries_[parser::kind_index_v<Kinds>]...};
      std::array<std::size_t, sizeof...(Kinds)> next{};
      for (;;) {
        std::size_t best = lists.size();
        std::uint32_t at = 0;
        for (std::size_t i = 0; i < lists.size(); ++i)
          if (next[i] < lists[i]->size() && (best == lists.size() || (*lists[i])[next[i]].position < at)) {
            best = i;
            at = (*lists[i])[next[i]].position;
          }
        if (best == lists.size()) return;
        visit(*(*lists[best])[next[best]++].node);
      }
    }
  }

  // Whether the tree holds a node of kind `Kind`.
  template <class Kind>
  bool holds() const {
    static_assert(indexed(parser::kind_index_v<Kind>), "a kind the index does not gather");
    return !entries_[parser::kind_index_v<Kind>].empty();
  }

  // Whether no node starts before the node the walk visited just before it.
  bool starts_in_walk_order() const { return starts_in_walk_order_; }

private:
  void add(const parser::Node& node);

  struct Entry {
    std::uint32_t position; // in walk order, over every node of the tree
    const parser::Node* node;
  };

  // The kinds gathered: those the whole-file lints judge.
  static constexpr bool indexed(std::size_t kind) {
    namespace k = parser::kinds;
    using parser::kind_index_v;
    return kind == kind_index_v<k::Use> || kind == kind_index_v<k::Package> || kind == kind_index_v<k::PhaseBlock> ||
           kind == kind_index_v<k::Subroutine> || kind == kind_index_v<k::Method> ||
           kind == kind_index_v<k::If> || kind == kind_index_v<k::While> || kind == kind_index_v<k::For> ||
           kind == kind_index_v<k::Foreach> || kind == kind_index_v<k::StatementModifier> ||
           kind == kind_index_v<k::Binary> || kind == kind_index_v<k::FunctionCall> ||
           kind == kind_index_v<k::Goto> || kind == kind_index_v<k::LoopControl> ||
           kind == kind_index_v<k::Heredoc> || kind == kind_index_v<k::VariableDeclaration> ||
           kind == kind_index_v<k::Assignment>;
  }
  static constexpr std::array<bool, parser::kNodeKindCount> indexed_table() {
    std::array<bool, parser::kNodeKindCount> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = indexed(i);
    return out;
  }

  const parser::Node* root_;
  std::uint32_t count_ = 0;
  std::size_t previous_start_ = 0;
  bool starts_in_walk_order_ = true;
  std::array<std::vector<Entry>, parser::kNodeKindCount> entries_;
};

} // namespace vandrel::ide::diagnostics
