// Running a task after a delay: the interface timers are injected through
// (so tests advance time by hand) and a one-thread implementation.
// Thread-safe: `run_after` may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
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

// One background thread, started by the first task, runs due tasks in
// deadline order; tasks still pending at destruction are dropped.
class ThreadDelayedTaskRunner final : public DelayedTaskRunner {
public:
  ThreadDelayedTaskRunner();
  ~ThreadDelayedTaskRunner() override;
  void run_after(std::chrono::steady_clock::duration delay, std::function<void()> task) override;
  // Drops the pending tasks and waits for a running one to return. The
  // owner calls it before the parts the tasks use go away. Idempotent.
  void stop();

private:
  struct Entry {
    std::chrono::steady_clock::time_point due;
    std::uint64_t seq;
    std::function<void()> task;
    bool operator>(const Entry& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };
  // Owned jointly by the runner and its thread, so a task that drops the
  // last reference to the runner still returns into live state.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    std::uint64_t seq = 0;
    bool stop = false;
  };
  static void loop(State& state);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
};

} // namespace vandrel::workspace
