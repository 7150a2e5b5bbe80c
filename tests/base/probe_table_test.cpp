#include "base/probe_table.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace vandrel::base {
namespace {

// Keys are their own hash; 0 marks an empty slot.
struct Slot {
  std::size_t key = 0;
};

std::size_t find(const std::vector<Slot>& slots, std::size_t key) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = key & mask;; at = (at + 1) & mask)
    if (slots[at].key == key || slots[at].key == 0) return at;
}

void insert(std::vector<Slot>& slots, std::size_t key) { slots[find(slots, key)].key = key; }

TEST(EraseProbed, LaterMembersOfARunStayReachable) {
  // Every table holds runs that collide at home 1 and one that wraps past the end.
  struct Case { std::vector<std::size_t> keys; std::size_t erased; };
  const Case cases[] = {
    {{1, 9, 17}, 1},      // the head of a run
    {{1, 9, 17}, 9},      // its middle
    {{7, 15, 23, 2}, 7},  // a run wrapping to slot 0 and on into 2's home
    {{7, 15, 1, 9}, 15},  // a member whose successor has its home before it
    {{3}, 3},             // a lone member
  };
  for (const auto& c : cases) {
    std::vector<Slot> slots(8);
    for (const std::size_t k : c.keys) insert(slots, k);
    erase_probed(
        slots, find(slots, c.erased), [](const Slot& s) { return s.key != 0; },
        [](const Slot& s) { return s.key; });
    EXPECT_EQ(slots[find(slots, c.erased)].key, 0u) << c.erased;
    for (const std::size_t k : c.keys) {
      if (k != c.erased) {
        EXPECT_EQ(slots[find(slots, k)].key, k) << "lost " << k << " after erasing " << c.erased;
      }
    }
    std::size_t used = 0;
    for (const Slot& s : slots) used += s.key != 0;
    EXPECT_EQ(used, c.keys.size() - 1);
  }
}

} // namespace
} // namespace vandrel::base
