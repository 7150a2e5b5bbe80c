// Gives the allocator's free pages back to the system. glibc keeps what the
// worker threads free in their own arenas, and after a large block is freed
// it raises the size a heap must have free at its top before it shrinks: a
// server that built and dropped many analyses of an edited document keeps
// its peak resident while the document stays open. Called once work has
// settled; what is in use is untouched.
#pragma once

#include <atomic>
#include <chrono>

namespace vandrel::base {

// Releases every arena's free pages now (nothing where the allocator has no
// such call).
void release_free_memory();

// The same at most once per `interval` over all threads; true when it ran.
bool release_free_memory_at_most_every(std::chrono::milliseconds interval);

// Whether something whose last time `last` holds may happen now, at most
// once per `interval` over all threads (of a burst, one caller wins); when
// true, `last` now holds this time.
using ClockStamp = std::atomic<std::chrono::steady_clock::rep>;
bool once_per_interval(ClockStamp& last, std::chrono::milliseconds interval);

} // namespace vandrel::base
