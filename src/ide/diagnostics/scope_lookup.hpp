// The innermost scope of a symbol table around a byte offset. Scopes nest,
// so it is the one with the latest start that still covers the offset.
// One per run. The first few lookups each read every scope once (most runs
// ask none or one: building the index costs several such reads); later
// ones build it, then take a binary search and a climb through the
// enclosing scopes. Not for use from two threads at once.
#pragma once

#include "semantic/symbols/symbol_table.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace vandrel::ide::diagnostics {

class ScopeFinder {
public:
  explicit ScopeFinder(const semantic::SymbolTable& table) : table_(&table) {}

  semantic::ScopeId at(std::size_t offset) const {
    if (table_ && scans_ < kScans) {
      ++scans_;
      return scan(*table_, offset);
    }
    if (table_) build();
    auto it = std::upper_bound(spans_.begin(), spans_.end(), offset,
                               [](std::size_t o, const Entry& e) { return o < e.span.start; });
    if (it == spans_.begin()) return 0;
    // The last scope starting at or before the offset, then its enclosing
    // ones: the first of them that covers the offset is the innermost.
    std::size_t i = static_cast<std::size_t>(it - spans_.begin()) - 1;
    while (i != kNone) {
      const Entry& e = spans_[i];
      if (offset >= e.span.start && offset < e.span.end) return e.id;
      i = e.parent;
    }
    return 0;
  }

private:
  // The innermost scope around `offset` read off every scope: of those
  // covering it, the latest to start, then the narrowest, then the last
  // made (scopes nest, so that is where the climb below ends too).
  static semantic::ScopeId scan(const semantic::SymbolTable& table, std::size_t offset) {
    semantic::ScopeId best = 0;
    base::ByteSpan span{};
    for (const auto& [id, scope] : table.scopes) {
      const base::ByteSpan& s = scope.location;
      if (id == 0 || offset < s.start || offset >= s.end) continue;
      if (best == 0 || s.start > span.start || (s.start == span.start && (s.end < span.end || (s.end == span.end && id > best)))) {
        best = id;
        span = s;
      }
    }
    return best;
  }

  void build() const {
    const semantic::SymbolTable& table = *std::exchange(table_, nullptr);
    spans_.reserve(table.scopes.size());
    for (const auto& [id, scope] : table.scopes)
      if (id != 0) spans_.push_back({scope.location, id, kNone});
    const auto before = [](const Entry& a, const Entry& b) {
      return a.span.start != b.span.start ? a.span.start < b.span.start
             : a.span.end != b.span.end   ? a.span.end > b.span.end
                                          : a.id < b.id;
    };
    // Ids are handed out in walk order, so the scopes mostly come sorted
    // already: checking costs one pass, sorting thousands of them far more.
    if (!std::is_sorted(spans_.begin(), spans_.end(), before)) std::sort(spans_.begin(), spans_.end(), before);
    // Each scope's nearest enclosing one, so a lookup climbs the nesting
    // instead of walking back over every earlier sibling (thousands of subs
    // before a statement at the end of a file).
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      while (!open.empty() && !encloses(spans_[open.back()].span, spans_[i].span)) open.pop_back();
      if (!open.empty()) spans_[i].parent = open.back();
      open.push_back(i);
    }
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static bool encloses(const base::ByteSpan& outer, const base::ByteSpan& inner) {
    return outer.start <= inner.start && inner.end <= outer.end;
  }
  struct Entry {
    base::ByteSpan span;
    semantic::ScopeId id;
    std::size_t parent;
  };
  static constexpr int kScans = 4;
  // Until the index is built: the table to build it from, and how many
  // lookups read it whole.
  mutable const semantic::SymbolTable* table_;
  mutable int scans_ = 0;
  mutable std::vector<Entry> spans_;
};

} // namespace vandrel::ide::diagnostics
