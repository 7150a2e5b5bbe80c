// The one-thread delayed task runner: order, stop, and a task that holds the
// last reference to its own runner.
#include "workspace/refresh/delayed_task_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace vandrel::workspace {
namespace {

using namespace std::chrono_literals;

TEST(ThreadDelayedTaskRunner, RunsTasksByDeadline) {
  ThreadDelayedTaskRunner runner;
  std::mutex mu;
  std::vector<int> order;
  std::promise<void> done;
  runner.run_after(60ms, [&] {
    std::lock_guard lock(mu);
    order.push_back(2);
    done.set_value();
  });
  runner.run_after(0ms, [&] {
    std::lock_guard lock(mu);
    order.push_back(1);
  });
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  std::lock_guard lock(mu);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(ThreadDelayedTaskRunner, StopDropsPendingTasksAndLaterOnes) {
  std::atomic<int> ran{0};
  auto runner = std::make_shared<ThreadDelayedTaskRunner>();
  runner->run_after(1h, [&] { ++ran; });
  runner->stop();
  runner->run_after(0ms, [&] { ++ran; });
  runner->stop(); // idempotent
  runner.reset();
  EXPECT_EQ(ran.load(), 0);
}

TEST(ThreadDelayedTaskRunner, ATaskMayDropTheLastReferenceToItsRunner) {
  std::promise<void> done;
  {
    auto runner = std::make_shared<ThreadDelayedTaskRunner>();
    auto* raw = runner.get();
    // The task owns the runner; the runner is destroyed on its own thread
    // when the task is released.
    raw->run_after(10ms, [keep = std::move(runner), &done]() mutable {
      keep.reset();
      done.set_value();
    });
  }
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

} // namespace
} // namespace vandrel::workspace
