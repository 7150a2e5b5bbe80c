// The pragma map of a file (entries sorted by start offset, each with the
// complete state in force from its start) and `PragmaQueryCursor`, which
// answers the state at an offset. A map is built once and then only read;
// a cursor belongs to one caller and is valid for the map it was made with.
#pragma once

#include "base/byte_span.hpp"
#include "perl/pragmas/pragma_state.hpp"

#include <cstddef>
#include <vector>

namespace vandrel::perl {

// One entry: the state in force from `range.start` on. Directive entries span
// their `use`/`no` statement; scope-end entries are empty ranges at the end
// of the scope. Only `range.start` takes part in lookups.
struct PragmaEntry {
  base::ByteSpan range;
  PragmaState state;

  friend bool operator==(const PragmaEntry&, const PragmaEntry&) = default;
};

// Entries in ascending order of start; equal starts keep the walk's order,
// so the last of them is the one in force.
using PragmaMap = std::vector<PragmaEntry>;

class PragmaQueryCursor {
public:
  // `map` must outlive the cursor.
  explicit PragmaQueryCursor(const PragmaMap& map) : map_(&map) {}

  // A copy of the state of the last entry starting at or before `offset`; the
  // default state before the first entry. Queries at ascending offsets step
  // forward from the previous answer; a query behind it searches the map.
  PragmaState state_for_offset(std::size_t offset);

  std::size_t hint() const { return hint_; }

private:
  const PragmaMap* map_;
  std::size_t hint_ = 0;
};

} // namespace vandrel::perl
