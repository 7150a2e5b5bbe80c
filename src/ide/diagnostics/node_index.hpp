// `NodeIndex`: the nodes of a tree that the whole-file lints judge, in the
// order `walk_node` visits them, grouped by kind. A lint asks for the kinds
// it looks at and is handed exactly the nodes, in exactly the order, a walk
// of its own would have reached them in, without walking the whole tree
// again.
//
// A program is indexed by top-level statement. What the index needs to know
// of a statement without its nodes (`StatementNodes`: how many nodes of each
// kind, how deep) is a function of the statement's text and shape, so a
// statement an edit kept takes it from the last version's index and is not
// walked; its nodes are gathered only when a lint asks for a kind it holds.
// Gathering happens inside the const queries: one index serves one thread
// at a time.
#pragma once

#include "parser/parse.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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
constexpr std::size_t node_index_slot_count() {
  std::size_t n = 0;
  for (std::size_t i = 0; i < parser::kNodeKindCount; ++i) n += node_index_gathers(i) ? 1 : 0;
  return n;
}
inline constexpr std::size_t kNodeIndexSlots = node_index_slot_count();
inline constexpr std::uint8_t kNotGathered = 0xff;
// Each gathered kind's slot among them; `kNotGathered` for the rest.
constexpr std::array<std::uint8_t, parser::kNodeKindCount> node_index_slots() {
  std::array<std::uint8_t, parser::kNodeKindCount> out{};
  std::uint8_t next = 0;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = node_index_gathers(i) ? next++ : kNotGathered;
  return out;
}
inline constexpr std::array<std::uint8_t, parser::kNodeKindCount> kNodeIndexSlot = node_index_slots();
} // namespace detail

// What the index knows of one top-level statement's subtree (the statement
// included) without holding its nodes. Equal statement keys (text and shape)
// give equal records: a kept statement's record is taken from an earlier
// tree's index.
struct StatementNodes {
  std::uint32_t count = 0;   // nodes
  std::uint32_t deepest = 0; // the deepest node's depth below the statement
  // The start of the node walked last, relative to the statement's start.
  std::int64_t last_start = 0;
  // No node starts before the node walked just before it.
  bool in_order = true;
  // Some variable in it is `@EXPORT` or `@EXPORT_OK`.
  bool names_exports = false;
  std::array<std::uint32_t, detail::kNodeIndexSlots> kinds{}; // nodes of each gathered kind
  bool operator==(const StatementNodes&) const = default;
};

class NodeIndex {
public:
  explicit NodeIndex(const parser::Node& root);
  // The same, calling `observe(const parser::Node&)` on every node of the
  // tree in walk order on the way, for a caller that needs a walk of its
  // own (the statement keys).
  template <class Observe>
  NodeIndex(const parser::Node& root, Observe&& observe) : root_(&root) {
    const auto walk_all = [](std::size_t, const parser::Node&) -> const StatementNodes* { return nullptr; };
    build(walk_all, observe);
  }
  // The same for a program whose top-level statements' records may be
  // known: `known(i, statement)` is asked before statement `i` and returns
  // its record, or null to have it walked now (`observe` then sees its
  // nodes). A statement with a known record is walked, unobserved, only
  // once a query needs its nodes.
  template <class Known, class Observe>
  NodeIndex(const parser::Node& root, Known&& known, Observe&& observe) : root_(&root) {
    build(known, observe);
  }

  const parser::Node& root() const { return *root_; }

  // Calls `visit(const parser::Node&)` on every node of one of `Kinds`, in
  // walk order (a node before its children, children in child order).
  template <class... Kinds, class Visit>
  void for_each(Visit&& visit) const {
    for_each_entry<Kinds...>([&visit](const Entry& e) { visit(*e.node); }, 0, kEverything);
  }

  // The same, `visit(const parser::Node&, Span)` also given where the node
  // and its subtree lie in walk order.
  struct Span {
    std::uint32_t position; // of the node, over every node of the tree
    std::uint32_t end;      // just past its subtree's last node
  };
  template <class... Kinds, class Visit>
  void for_each_spanned(Visit&& visit) const {
    for_each_entry<Kinds...>([&visit](const Entry& e) { visit(*e.node, Span{e.position, e.end}); }, 0, kEverything);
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

  // `for_each` over only the statements some variable of which is
  // `@EXPORT` or `@EXPORT_OK`: what reads export lists sees no other.
  template <class... Kinds, class Visit>
  void for_each_naming_exports(Visit&& visit) const {
    for_each_entry<Kinds...>([&visit](const Entry& e) { visit(*e.node); }, 0, kEverything, true);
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
    return count<Kind>() != 0;
  }

  // How many nodes of kind `Kind` the tree holds.
  template <class Kind>
  std::size_t count() const {
    static_assert(detail::node_index_gathers(parser::kind_index_v<Kind>), "a kind the index does not gather");
    return totals_[detail::kNodeIndexSlot[parser::kind_index_v<Kind>]];
  }

  // Whether no node starts before the node the walk visited just before it.
  bool starts_in_walk_order() const { return starts_in_walk_order_; }
  // The depth of the deepest node (the root's is 0).
  std::size_t deepest() const { return deepest_; }

  // Each top-level statement's record, in order (see `StatementNodes`);
  // for a tree that is not a program, the root's alone.
  const std::vector<StatementNodes>& statement_nodes() const { return records_; }
  // The records taken out, for a caller done with the index that keeps
  // them for the next run (a large file's are tens of kilobytes).
  std::vector<StatementNodes> take_statement_nodes() && { return std::move(records_); }

private:
  struct Entry {
    std::uint32_t position;
    std::uint32_t end;
    const parser::Node* node;
    std::uint8_t slot;
  };
  // One top-level statement (or the root of a tree that is not a program):
  // where it lies in walk order, and its entries in `pool_` once gathered.
  struct Segment {
    const parser::Node* node;
    std::uint32_t position;
    std::uint32_t depth;
    mutable std::uint32_t first = 0; // in `pool_`
    mutable std::uint32_t size = 0;
    mutable bool gathered = false;
  };

  static constexpr std::uint32_t kEverything = 0xffffffffU;
  // The walk `walk_node` makes (a node, then its children in order):
  // recursive down to `kRecursionDepth`, each gathered node's subtree closed
  // when its children are done; a deeper subtree is walked with a heap
  // stack instead, so no tree can exhaust the thread's stack.
  static constexpr std::uint32_t kRecursionDepth = 256;

  template <class Known, class Observe>
  void build(Known& known, Observe& observe) {
    const auto* program = root_->kind.get_if<parser::kinds::Program>();
    if (!program) {
      segments_.push_back({root_, 0, 0});
      records_.emplace_back();
      gather(segments_.back(), records_.back(), observe);
    } else {
      // The program itself is position 0 and depth 0, and gathered by no
      // kind.
      observe(*root_);
      std::uint32_t position = 1;
      segments_.reserve(program->statements.size());
      records_.reserve(program->statements.size());
      statement_positions_.reserve(program->statements.size());
      for (std::size_t i = 0; i < program->statements.size(); ++i) {
        const parser::Node& statement = program->statements[i];
        segments_.push_back({&statement, position, 1});
        statement_positions_.push_back(position);
        if (const StatementNodes* record = known(i, statement)) {
          records_.push_back(*record);
        } else {
          records_.emplace_back();
          gather(segments_.back(), records_.back(), observe);
        }
        position += records_.back().count;
      }
    }
    summarise();
  }

  // What the segments' records say of the whole tree.
  void summarise() {
    count_ = root_->kind.is<parser::kinds::Program>() ? 1 : 0;
    std::int64_t previous_start = static_cast<std::int64_t>(root_->location.start);
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      const StatementNodes& r = records_[i];
      const auto start = static_cast<std::int64_t>(segments_[i].node->location.start);
      // The root's start is compared with none before it.
      if (segments_[i].node != root_ && start < previous_start) starts_in_walk_order_ = false;
      if (!r.in_order) starts_in_walk_order_ = false;
      previous_start = start + r.last_start;
      count_ += r.count;
      deepest_ = std::max<std::size_t>(deepest_, segments_[i].depth + r.deepest);
      for (std::size_t k = 0; k < totals_.size(); ++k) totals_[k] += r.kinds[k];
    }
  }

  // Walks one segment: its entries into `pool_`, its record into `record`.
  template <class Observe>
  void gather(const Segment& segment, StatementNodes& record, Observe& observe) const {
    Walk<Observe> walk{*this, segment, record, observe};
    segment.first = static_cast<std::uint32_t>(pool_.size());
    walk.visit(*segment.node, segment.depth);
    segment.size = static_cast<std::uint32_t>(pool_.size()) - segment.first;
    segment.gathered = true;
  }
  void gather(const Segment& segment) const {
    StatementNodes scratch;
    const auto nothing = [](const parser::Node&) {};
    gather(segment, scratch, nothing);
  }

  template <class Observe>
  struct Walk {
    const NodeIndex& index;
    const Segment& segment;
    StatementNodes& record;
    Observe& observe;
    std::uint32_t next = segment.position;
    std::int64_t previous_start = 0;

    // Everything done for `node` itself on reaching it; its entry in the
    // pool, or `kNoEntry` when its kind is not gathered.
    static constexpr std::uint32_t kNoEntry = 0xffffffffU;
    std::uint32_t reach(const parser::Node& node, std::uint32_t depth) {
      const std::size_t kind = node.kind.index();
      const std::uint8_t slot = detail::kNodeIndexSlot[kind];
      std::uint32_t entry = kNoEntry;
      if (slot != detail::kNotGathered) {
        entry = static_cast<std::uint32_t>(index.pool_.size());
        index.pool_.push_back({next, next + 1, &node, slot});
        ++record.kinds[slot];
      } else if (kind == parser::kind_index_v<parser::kinds::Variable>) {
        const auto* v = node.kind.get_if<parser::kinds::Variable>();
        if (v->sigil == "@" && (v->name == "EXPORT" || v->name == "EXPORT_OK")) record.names_exports = true;
      }
      ++next;
      ++record.count;
      const std::int64_t start = static_cast<std::int64_t>(node.location.start) -
                                 static_cast<std::int64_t>(segment.node->location.start);
      if (record.count > 1 && start < previous_start) record.in_order = false;
      previous_start = start;
      record.last_start = start;
      record.deepest = std::max(record.deepest, depth - segment.depth);
      observe(node);
      return entry;
    }

    void visit(const parser::Node& node, std::uint32_t depth) {
      if (depth >= kRecursionDepth) {
        walk_deep(node, depth);
        return;
      }
      const std::uint32_t entry = reach(node, depth);
      node.for_each_child([&](const parser::Node& child) { visit(child, depth + 1); });
      if (entry != kNoEntry) index.pool_[entry].end = next;
    }

    // The same walk with a heap stack, with a mark after each gathered
    // node's children that closes its subtree.
    void walk_deep(const parser::Node& start, std::uint32_t start_depth) {
      struct Pending {
        const parser::Node* node; // null: the end of a gathered node's subtree
        std::uint32_t depth;
        std::uint32_t entry; // the closed node's entry, for an end
      };
      std::vector<Pending> stack{{&start, start_depth, 0}};
      while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        if (!p.node) {
          index.pool_[p.entry].end = next;
          continue;
        }
        const parser::Node& node = *p.node;
        const std::uint32_t entry = reach(node, p.depth);
        if (entry != kNoEntry) stack.push_back({nullptr, 0, entry});
        const std::size_t first = stack.size();
        node.for_each_child([&](const parser::Node& child) { stack.push_back({&child, p.depth + 1, 0}); });
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
      }
    }
  };

  // Whether `segment`'s entries of `Kinds` are at most the statement
  // itself: then they are known without gathering it.
  template <class... Kinds>
  bool only_itself(const Segment& segment, const StatementNodes& record) const {
    const std::size_t own = segment.node->kind.index();
    return ((record.kinds[detail::kNodeIndexSlot[parser::kind_index_v<Kinds>]] ==
             (own == parser::kind_index_v<Kinds> ? 1U : 0U)) &&
            ...);
  }

  // The entries of `Kinds` at positions [from, to), in walk order;
  // `exporting`: only in statements that name an export list.
  template <class... Kinds, class Visit>
  void for_each_entry(Visit&& visit, std::uint32_t from, std::uint32_t to, bool exporting = false) const {
    static_assert(sizeof...(Kinds) > 0 && (detail::node_index_gathers(parser::kind_index_v<Kinds>) && ...),
                  "a kind the index does not gather");
    constexpr std::array<std::uint8_t, sizeof...(Kinds)> slots{detail::kNodeIndexSlot[parser::kind_index_v<Kinds>]...};
    if (from >= to) return;
    // The first segment that may hold position `from`.
    std::size_t s = 0;
    if (from > 0 && !segments_.empty()) {
      const auto after = std::upper_bound(segments_.begin(), segments_.end(), from,
                                          [](std::uint32_t at, const Segment& seg) { return at < seg.position; });
      s = after == segments_.begin() ? 0 : static_cast<std::size_t>(after - segments_.begin()) - 1;
    }
    for (; s < segments_.size() && segments_[s].position < to; ++s) {
      const Segment& segment = segments_[s];
      const StatementNodes& record = records_[s];
      if (exporting && !record.names_exports) continue;
      bool any = false;
      for (const std::uint8_t slot : slots) any = any || record.kinds[slot] != 0;
      if (!any) continue;
      if (!segment.gathered && only_itself<Kinds...>(segment, record)) {
        if (segment.position >= from)
          visit(Entry{segment.position, segment.position + record.count, segment.node,
                      detail::kNodeIndexSlot[segment.node->kind.index()]});
        continue;
      }
      if (!segment.gathered) gather(segment);
      // By index: a visit may gather another segment, which grows the pool.
      const std::uint32_t end = segment.first + segment.size;
      for (std::uint32_t i = segment.first; i < end; ++i) {
        const Entry e = pool_[i];
        if (e.position < from) continue;
        if (e.position >= to) break;
        if (std::find(slots.begin(), slots.end(), e.slot) != slots.end()) visit(e);
      }
    }
  }

  const parser::Node* root_;
  std::vector<Segment> segments_;
  std::vector<StatementNodes> records_;
  std::vector<std::uint32_t> statement_positions_;
  std::uint32_t count_ = 0;
  std::size_t deepest_ = 0;
  bool starts_in_walk_order_ = true;
  std::array<std::size_t, detail::kNodeIndexSlots> totals_{};
  mutable std::vector<Entry> pool_;
};

} // namespace vandrel::ide::diagnostics
