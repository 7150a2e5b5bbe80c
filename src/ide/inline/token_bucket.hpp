// The admission limiter of one AI provider: a bucket that starts full,
// refills continuously at `refill_per_second` up to `capacity`, and gives
// one token per exchange started. The caller passes the time, so the
// arithmetic is testable without sleeping. Not locked: the provider holds
// it behind its own mutex.
#pragma once

#include <chrono>

namespace vandrel::ide::inline_completion {

class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;

  TokenBucket(double capacity, double refill_per_second, Clock::time_point now);

  // Refills for the time since the last call, then takes one token when a
  // whole one is there. The refill counts even when the take is refused;
  // a clock that reads earlier than the last refill adds nothing.
  bool try_take(Clock::time_point now);

  double tokens() const { return tokens_; }
  double capacity() const { return capacity_; }

 private:
  double tokens_;
  double capacity_;
  double refill_per_second_;
  Clock::time_point last_refill_;
};

} // namespace vandrel::ide::inline_completion
