// Erasing from an open-addressing table with linear probing, as the fact
// indexes keep them: a power-of-two vector of slots, an empty slot ending
// each run. Header-only.
#pragma once

#include <cstddef>
#include <vector>

namespace vandrel::base {

// Empties the slot at `at` and moves later members of its run up (backward
// shift), so no lookup stops early at the gap. `occupied(slot)` tells a
// member from an empty slot; `home(slot)` is the index a member hashes to.
template <class Slot, class Occupied, class Home>
void erase_probed(std::vector<Slot>& slots, std::size_t at, Occupied&& occupied, Home&& home) {
  const std::size_t mask = slots.size() - 1;
  slots[at] = Slot{};
  for (std::size_t next = (at + 1) & mask; occupied(slots[next]); next = (next + 1) & mask) {
    const std::size_t h = home(slots[next]) & mask;
    const bool movable = at <= next ? (h <= at || h > next) : (h <= at && h > next);
    if (!movable) continue;
    slots[at] = slots[next];
    slots[next] = Slot{};
    at = next;
  }
}

} // namespace vandrel::base
