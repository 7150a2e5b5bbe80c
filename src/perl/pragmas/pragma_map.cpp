// State lookup over a pragma map.
#include "perl/pragmas/pragma_map.hpp"

#include <algorithm>

namespace vandrel::perl {
namespace {

// Beyond this many forward steps a binary search over the rest is cheaper.
constexpr std::size_t kLinearSteps = 8;

// Index of the first entry after `from` that starts after `offset`.
std::size_t first_after(const PragmaMap& map, std::size_t from, std::size_t offset) {
  const auto it = std::upper_bound(map.begin() + static_cast<std::ptrdiff_t>(from), map.end(), offset,
                                   [](std::size_t off, const PragmaEntry& e) { return off < e.range.start; });
  return static_cast<std::size_t>(it - map.begin());
}

} // namespace

PragmaState PragmaQueryCursor::state_for_offset(std::size_t offset) {
  const PragmaMap& map = *map_;
  if (map.empty()) return {};
  hint_ = std::min(hint_, map.size() - 1);
  if (map[hint_].range.start > offset) {
    const std::size_t after = first_after(map, 0, offset);
    if (after == 0) {
      hint_ = 0;
      return {};
    }
    hint_ = after - 1;
  } else {
    std::size_t steps = 0;
    while (hint_ + 1 < map.size() && map[hint_ + 1].range.start <= offset) {
      if (++steps > kLinearSteps) {
        hint_ = first_after(map, hint_ + 1, offset) - 1;
        break;
      }
      ++hint_;
    }
  }
  return map[hint_].range.start <= offset ? map[hint_].state : PragmaState{};
}

} // namespace vandrel::perl
