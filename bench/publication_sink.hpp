// The writer's byte sink for benchmarks of the change path: counts the
// diagnostics publications as the writer thread writes them, and notes when
// the first one since the last reset was written.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

#include "lsp/transport/outbound.hpp"

namespace vandrel::bench {

class PublicationSink : public lsp::ByteSink {
 public:
  using Clock = std::chrono::steady_clock;

  bool write_all(std::string_view bytes) override {
    // The writer may hand over several queued messages in one write.
    int found = 0;
    constexpr std::string_view kMethod = "textDocument/publishDiagnostics";
    for (auto at = bytes.find(kMethod); at != std::string_view::npos; at = bytes.find(kMethod, at + 1)) ++found;
    if (found == 0) return true;
    std::lock_guard lock(mu_);
    if (!first_) first_ = Clock::now();
    written_ += found;
    cv_.notify_all();
    return true;
  }
  bool flush() override { return true; }

  void reset() {
    std::lock_guard lock(mu_);
    first_.reset();
    written_ = 0;
  }
  // Publications written since the last reset.
  int written() {
    std::lock_guard lock(mu_);
    return written_;
  }
  // Waits until more than `count` publications are written.
  void wait_beyond(int count) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return written_ > count; });
  }
  // The time the first publication since reset() was written; waits until
  // `count` publications are written.
  Clock::time_point wait(int count) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return written_ >= count; });
    return *first_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Clock::time_point> first_;
  int written_ = 0;
};

} // namespace vandrel::bench
