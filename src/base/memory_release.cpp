// Free-page release through glibc's malloc_trim.
#include "base/memory_release.hpp"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vandrel::base {

void release_free_memory() {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

bool once_per_interval(ClockStamp& last, std::chrono::milliseconds interval) {
  using Clock = std::chrono::steady_clock;
  const Clock::rep now = Clock::now().time_since_epoch().count();
  Clock::rep previous = last.load(std::memory_order_relaxed);
  // The interval is turned into the clock's own ticks so that it compares with the raw counts.
  const auto gap = std::chrono::duration_cast<Clock::duration>(interval).count();
  // Zero stands for "never happened", so the first call passes whatever the clock reads.
  if (previous != 0 && now - previous < gap) return false;
  // The exchange succeeds only if the stamp is still the one read above, so of several threads
  // that pass the check together, one gets true.
  return last.compare_exchange_strong(previous, now, std::memory_order_relaxed); // else another thread won
}

bool release_free_memory_at_most_every(std::chrono::milliseconds interval) {
  static ClockStamp last{0};
  if (!once_per_interval(last, interval)) return false;
  release_free_memory();
  return true;
}

} // namespace vandrel::base
