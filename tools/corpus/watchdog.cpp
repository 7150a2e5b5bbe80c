// Hang detector of the corpus tool (see watchdog.hpp).
#include "corpus/watchdog.hpp"

#include <cstdio>
#include <cstdlib>

namespace vandrel::corpus {
namespace {

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

// The thread starts inside the initializer list, so it relies on `thread_` being the last member:
// the mutex, condition variable and atomics that `watch` uses already exist.
Watchdog::Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}

Watchdog::~Watchdog() {
  {
    // Setting the flag under the mutex keeps `watch` from missing the wake-up between testing
    // `stopping_` and going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Watchdog::begin(const std::string* what) {
  // The start time goes first: the release store of the pointer publishes it to the acquire load
  // in `watch`.
  started_ns_.store(now_ns(), std::memory_order_relaxed);
  current_.store(what, std::memory_order_release);
}

void Watchdog::end() { current_.store(nullptr, std::memory_order_release); }

void Watchdog::watch() {
  const std::int64_t limit_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(limit_).count();
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
    const std::string* what = current_.load(std::memory_order_acquire);
    if (what == nullptr) continue;
    if (now_ns() - started_ns_.load(std::memory_order_relaxed) < limit_ns) continue;
    // The worker is stuck and will not come back: report and leave at once.
    std::fflush(stdout);
    std::printf("%s: hang: still running after %lld s\n", what->c_str(),
                static_cast<long long>(limit_.count()));
    std::fflush(stdout);
    // `_Exit` runs no destructors, so `~Watchdog` never tries to join from this thread.
    std::_Exit(3);
  }
}

} // namespace vandrel::corpus
