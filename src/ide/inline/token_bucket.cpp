// Token arithmetic in doubles with nanosecond elapsed time.
#include "ide/inline/token_bucket.hpp"

#include <algorithm>
#include <cmath>

namespace vandrel::ide::inline_completion {

TokenBucket::TokenBucket(double capacity, double refill_per_second, Clock::time_point now)
    : tokens_(capacity), capacity_(capacity), refill_per_second_(refill_per_second), last_refill_(now) {}

bool TokenBucket::try_take(Clock::time_point now) {
  double elapsed = 0.0;
  if (now > last_refill_)
    elapsed = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_refill_).count()) /
              1e9;
  const double refilled = tokens_ + elapsed * refill_per_second_;
  // NaN (an infinite rate times zero elapsed, say) refills to the brim.
  tokens_ = std::isnan(refilled) ? capacity_ : std::min(capacity_, refilled);
  last_refill_ = now;
  if (tokens_ >= 1.0) {
    tokens_ -= 1.0;
    return true;
  }
  return false;
}

} // namespace vandrel::ide::inline_completion
