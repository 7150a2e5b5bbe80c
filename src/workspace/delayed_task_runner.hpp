// Running a task after a delay: the interface timers are injected through
// (so tests advance time by hand) and a one-thread implementation.
// Thread-safe: `run_after` may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace vandrel::workspace {

class DelayedTaskRunner {
public:
  virtual ~DelayedTaskRunner() = default;
  virtual void run_after(std::chrono::steady_clock::duration delay, std::function<void()> task) = 0;
};

// One background thread runs due tasks in deadline order; tasks still
// pending at destruction are dropped.
class ThreadDelayedTaskRunner final : public DelayedTaskRunner {
public:
  ThreadDelayedTaskRunner();
  ~ThreadDelayedTaskRunner() override;
  void run_after(std::chrono::steady_clock::duration delay, std::function<void()> task) override;

private:
  struct Entry {
    std::chrono::steady_clock::time_point due;
    std::uint64_t seq;
    std::function<void()> task;
    bool operator>(const Entry& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
  std::uint64_t seq_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

} // namespace vandrel::workspace
