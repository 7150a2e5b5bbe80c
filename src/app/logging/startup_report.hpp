// The start-up report: named phases with their durations, filled on the main
// thread during start-up and then handed to the serving code. A plain value.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vandrel::app {

class StartupReport {
 public:
  using Clock = std::chrono::steady_clock;

  struct Phase {
    std::string name;
    Clock::duration elapsed;
  };

  StartupReport() : start_(Clock::now()), last_mark_(start_) {}

  // Appends `name` with the time since the previous mark (or the start).
  void mark(std::string name) {
    const auto now = Clock::now();
    const auto elapsed = now > last_mark_ ? now - last_mark_ : Clock::duration::zero();
    phases_.push_back({std::move(name), elapsed});
    last_mark_ = now;
  }

  const std::vector<Phase>& phases() const { return phases_; }
  Clock::duration total() const { return Clock::now() - start_; }

 private:
  Clock::time_point start_;
  Clock::time_point last_mark_;
  std::vector<Phase> phases_;
};

} // namespace vandrel::app
