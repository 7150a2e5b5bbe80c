// The one-thread delayed task runner.
#include "workspace/delayed_task_runner.hpp"

namespace vandrel::workspace {

// Callers queue timed entries under one mutex; a single worker, started once the other members
// exist, sleeps until the earliest is due.
ThreadDelayedTaskRunner::ThreadDelayedTaskRunner() : thread_([this] { loop(); }) {}

ThreadDelayedTaskRunner::~ThreadDelayedTaskRunner() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ThreadDelayedTaskRunner::run_after(std::chrono::steady_clock::duration delay, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push(Entry{std::chrono::steady_clock::now() + delay, seq_++, std::move(task)});
  }
  wake_.notify_all();
}

void ThreadDelayedTaskRunner::loop() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (queue_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto due = queue_.top().due;
    if (std::chrono::steady_clock::now() < due) {
      // A newly queued entry wakes this early, so a 10 ms task overtakes a 50 ms wait.
      wake_.wait_until(lock, due);
      continue;
    }
    // Moves only the task, leaving the due and seq that pop() may compare.
    auto task = std::move(const_cast<Entry&>(queue_.top()).task);
    queue_.pop();
    // Unlocked so the task can call run_after, which takes mutex_.
    lock.unlock();
    task();
    lock.lock();
  }
}

} // namespace vandrel::workspace
