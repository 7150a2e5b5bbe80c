// Reuse of per-statement results between runs over successive versions of
// one document. A pass whose findings inside a top-level statement are a
// function of that statement's text and subtree alone (a walk with no state
// carried from one node to the next) need not look again at a statement it
// found nothing in last time: only statements that changed, and those that
// had findings, are walked. Findings are always made afresh from the current
// tree, so what reuse saves is the walk of clean statements, never a stale
// range or message.
//
// The caller keeps one `CleanStatements` per document and pass group, and
// hands it to one run at a time (a run replaces its contents with what it
// learned); nothing here is shared or locked.
#pragma once

#include "ide/diagnostics/node_index.hpp"
#include "parser/syntax/node.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::ide::diagnostics {

// One top-level statement of a tree and its key: equal keys, equal text
// and equal shape (node kinds and their spans relative to the statement).
// The key's lowest bit is set exactly when the statement holds a `use` or
// `no` anywhere (`holds_directive`): the pragma map changes only there, and
// a key taken from an earlier tree carries it along.
inline constexpr std::uint64_t kDirectiveBit = 1;
struct StatementKey {
  const parser::Node* node = nullptr;
  std::uint64_t key = 0;
};
inline bool holds_directive(std::uint64_t key) { return (key & kDirectiveBit) != 0; }

// The top-level statements of `root` in order, keyed; empty when `root`
// is not a program.
std::vector<StatementKey> statement_keys(const parser::Node& root, std::string_view text);

// The keys and the tree's node index, made in one walk.
struct KeyedTree {
  std::vector<StatementKey> statements;
  NodeIndex nodes;
};
KeyedTree keyed_tree(const parser::Node& root, std::string_view text);

// The keys of an earlier tree of the same document, and which of its
// top-level statements the tree being keyed kept: its first `head` are the
// earlier tree's first `head`, its last `tail` the earlier tree's last
// `tail` (moved, which changes no key, as keys read spans relative to their
// statement). `statements` and `old_statements` are the two trees' counts.
struct KeptStatementKeys {
  const std::vector<std::uint64_t>* keys = nullptr; // the earlier tree's, in order
  std::size_t head = 0;
  std::size_t tail = 0;
  std::size_t old_statements = 0;
  std::size_t statements = 0;
  // The earlier tree's statement records (`NodeIndex::statement_nodes`), in
  // order; null or of another count: kept statements are walked for them.
  const std::vector<StatementNodes>* nodes = nullptr;
};
// The same, with the kept statements' keys taken from `kept` rather than
// hashed again, and their node records too (they are then not walked
// unless a lint asks for their nodes); when `kept` does not match the
// trees (counts that differ), every statement is hashed and walked.
KeyedTree keyed_tree(const parser::Node& root, std::string_view text, const KeptStatementKeys& kept);

// A set of statement keys in an open-addressed table: a run looks up one
// key per statement and makes the next set from as many, each in a few
// steps and with one allocation for the whole set (a sort of a module's
// thousand keys cost more than every lookup together).
class StatementKeySet {
public:
  StatementKeySet() = default;
  explicit StatementKeySet(const std::vector<std::uint64_t>& keys) {
    std::size_t capacity = 8;
    while (capacity < 2 * keys.size()) capacity *= 2;
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    for (const std::uint64_t key : keys) insert(key);
  }
  StatementKeySet(std::initializer_list<std::uint64_t> keys) : StatementKeySet(std::vector<std::uint64_t>(keys)) {}

  bool contains(std::uint64_t key) const {
    if (size_ == 0) return false;
    // Zero marks a free slot: the key zero is kept apart.
    if (key == 0) return has_zero_;
    for (std::size_t i = slot_of(key);; i = (i + 1) & mask_) {
      if (slots_[i] == key) return true;
      if (slots_[i] == 0) return false;
    }
  }
  std::size_t count(std::uint64_t key) const { return contains(key) ? 1 : 0; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  // How many keys the table holds before `add` would fill it past half.
  std::size_t room() const { return slots_.size() / 2; }
  // Adds `key`; the caller keeps the set within `room()`.
  void add(std::uint64_t key) { insert(key); }

private:
  // Keys are hashes already: their two halves folded spread them.
  std::size_t slot_of(std::uint64_t key) const { return static_cast<std::size_t>(key ^ (key >> 32)) & mask_; }
  void insert(std::uint64_t key) {
    if (key == 0) {
      size_ += has_zero_ ? 0 : 1;
      has_zero_ = true;
      return;
    }
    for (std::size_t i = slot_of(key);; i = (i + 1) & mask_) {
      if (slots_[i] == key) return;
      if (slots_[i] == 0) {
        slots_[i] = key;
        ++size_;
        return;
      }
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  bool has_zero_ = false;
};

// The statements in which a group of passes found nothing, by key. `passes`
// names the group and everything besides a statement that decides what the
// passes report (which rules run): a run for another group starts empty.
struct CleanStatements {
  std::string passes;
  StatementKeySet keys;
};

// Makes `clean` a run's: `now` its clean statements, `added` those of them
// `clean` did not hold, `forgot` whether a statement it held was found
// unclean. A key once clean for the passes is clean whenever it appears
// again (the findings are its statement's alone), so for the same passes
// the set only gains `added`; it is made anew from `now` when the passes
// changed, a key it held no longer holds, or it would outgrow twice the
// document's statements (so it never outgrows the document). Rebuilding
// a module's thousand keys on every keystroke cost more than the lookups.
inline void renew_clean(CleanStatements& clean, std::string_view passes, std::vector<std::uint64_t>&& now,
                        const std::vector<std::uint64_t>& added, bool forgot) {
  const std::size_t size = clean.keys.size() + added.size();
  if (clean.passes == passes && !forgot && size <= clean.keys.room() && size <= 2 * now.size() + 16) {
    for (const std::uint64_t key : added) clean.keys.add(key);
    return;
  }
  clean.passes = std::string(passes);
  clean.keys = StatementKeySet(std::move(now));
}

// Runs `visit(node)` on every statement of `statements` that `clean` does
// not know to be clean for `passes`, in order; `visit` returns whether it
// found anything there. Afterwards `clean` holds this run's clean
// statements only (so it never outgrows the document). Null `clean`: every
// statement is visited. `must_visit()`, asked before each statement, true:
// it is visited even if clean (passes that carry a fact from one statement
// to the next).
template <class Visit, class MustVisit = bool (*)()>
void for_each_unclean_statement(const std::vector<StatementKey>& statements, CleanStatements* clean,
                                std::string_view passes, Visit&& visit,
                                MustVisit&& must_visit = [] { return false; }) {
  if (!clean) {
    for (const auto& s : statements) visit(*s.node);
    return;
  }
  const bool known = clean->passes == passes;
  std::vector<std::uint64_t> now;
  now.reserve(statements.size());
  std::vector<std::uint64_t> added;
  bool forgot = false;
  for (const auto& s : statements) {
    const bool held = known && clean->keys.contains(s.key);
    if (held && !must_visit()) {
      now.push_back(s.key);
      continue;
    }
    if (visit(*s.node)) {
      forgot = forgot || held;
      continue;
    }
    now.push_back(s.key);
    if (!held) added.push_back(s.key);
  }
  renew_clean(*clean, passes, std::move(now), added, forgot);
}

} // namespace vandrel::ide::diagnostics
