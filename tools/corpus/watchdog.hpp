// A hang detector for the corpus tool: a scanner stuck in a loop never returns,
// so a background thread watches the file being processed and, past the
// limit, names it on standard output and ends the process with status 3.
// `begin`/`end` are called by the one worker thread; the watcher only reads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vandrel::corpus {

class Watchdog {
public:
  explicit Watchdog(std::chrono::seconds limit);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // `what` must stay alive until the matching `end`.
  void begin(const std::string* what);
  void end();

private:
  void watch();

  std::chrono::seconds limit_;
  std::atomic<const std::string*> current_{nullptr};
  std::atomic<std::int64_t> started_ns_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

} // namespace vandrel::corpus
