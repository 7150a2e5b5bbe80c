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

bool release_free_memory_at_most_every(std::chrono::milliseconds interval) {
  using Clock = std::chrono::steady_clock;
  static std::atomic<Clock::rep> last{0};
  const Clock::rep now = Clock::now().time_since_epoch().count();
  Clock::rep previous = last.load(std::memory_order_relaxed);
  const auto gap = std::chrono::duration_cast<Clock::duration>(interval).count();
  if (previous != 0 && now - previous < gap) return false;
  if (!last.compare_exchange_strong(previous, now, std::memory_order_relaxed)) return false; // another thread runs it
  release_free_memory();
  return true;
}

} // namespace vandrel::base
