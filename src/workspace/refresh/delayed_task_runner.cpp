// The one-thread delayed task runner.
#include "workspace/refresh/delayed_task_runner.hpp"

#include <system_error>

namespace vandrel::workspace {

ThreadDelayedTaskRunner::ThreadDelayedTaskRunner() = default;

ThreadDelayedTaskRunner::~ThreadDelayedTaskRunner() { stop(); }

void ThreadDelayedTaskRunner::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    // Pending tasks may hold references to the runner's owner: drop them now.
    state_->queue = {};
  }
  state_->wake.notify_all();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  else thread_.join();
}

void ThreadDelayedTaskRunner::run_after(std::chrono::steady_clock::duration delay, std::function<void()> task) {
  // The task may run, and drop the last reference to this runner, before
  // the wake-up below: hold the state, and touch no member after queuing.
  const std::shared_ptr<State> state = state_;
  {
    std::lock_guard lock(state->mutex);
    if (state->stop) return;
    // The thread starts with the first task: a session that never asks for
    // a refresh has none.
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([state] { loop(*state); });
      } catch (const std::system_error&) {
        return; // without a thread the task could never run
      }
    }
    state->queue.push(Entry{std::chrono::steady_clock::now() + delay, state->seq++, std::move(task)});
  }
  state->wake.notify_all();
}

void ThreadDelayedTaskRunner::loop(State& state) {
  std::unique_lock lock(state.mutex);
  while (!state.stop) {
    if (state.queue.empty()) {
      state.wake.wait(lock);
      continue;
    }
    const auto due = state.queue.top().due;
    if (std::chrono::steady_clock::now() < due) {
      state.wake.wait_until(lock, due);
      continue;
    }
    auto task = std::move(const_cast<Entry&>(state.queue.top()).task);
    state.queue.pop();
    lock.unlock();
    task();
    task = nullptr; // release what it holds before taking the lock again
    lock.lock();
  }
}

} // namespace vandrel::workspace
