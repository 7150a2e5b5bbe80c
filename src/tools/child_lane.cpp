// The read-slot mark of the calling thread.
#include "tools/child_lane.hpp"

namespace vandrel::tools {

namespace {
thread_local bool tl_read_slot = false;
} // namespace

ReadSlotScope::ReadSlotScope() : previous_(tl_read_slot) { tl_read_slot = true; }
ReadSlotScope::~ReadSlotScope() { tl_read_slot = previous_; }

bool on_read_slot() { return tl_read_slot; }

} // namespace vandrel::tools
