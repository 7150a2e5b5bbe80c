// The innermost scope of a symbol table around a byte offset. Scopes nest,
// so it is the one with the latest start that still covers the offset.
// Built once per run; lookups are a binary search and a short walk back.
#pragma once

#include "semantic/symbols/symbol_table.hpp"

#include <algorithm>
#include <vector>

namespace vandrel::ide::diagnostics {

class ScopeFinder {
public:
  explicit ScopeFinder(const semantic::SymbolTable& table) {
    for (const auto& [id, scope] : table.scopes)
      if (id != 0) spans_.push_back({scope.location, id});
    std::sort(spans_.begin(), spans_.end(), [](const Entry& a, const Entry& b) {
      return a.span.start != b.span.start ? a.span.start < b.span.start
             : a.span.end != b.span.end   ? a.span.end > b.span.end
                                          : a.id < b.id;
    });
  }
  semantic::ScopeId at(std::size_t offset) const {
    auto it = std::upper_bound(spans_.begin(), spans_.end(), offset,
                               [](std::size_t o, const Entry& e) { return o < e.span.start; });
    while (it != spans_.begin()) {
      --it;
      if (offset >= it->span.start && offset < it->span.end) return it->id;
    }
    return 0;
  }

private:
  struct Entry {
    base::ByteSpan span;
    semantic::ScopeId id;
  };
  std::vector<Entry> spans_;
};

} // namespace vandrel::ide::diagnostics
