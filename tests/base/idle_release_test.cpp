// Freed memory given back between requests: asks coalesce, nothing starts
// while busy work is held, and teardown drops what waits. Waits below are for
// an event (bounded generously), never a measure of time.
#include "base/idle_release.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace vandrel::base {
namespace {

using namespace std::chrono_literals;

constexpr auto kIdleEventDeadline = 30s;

// Polls `done` until it holds or the deadline passes.
template <class Done>
bool idle_eventually(Done done) {
  const auto end = std::chrono::steady_clock::now() + kIdleEventDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(IdleRelease, ABurstOfAsksMakesOneReleaseOffTheAskingThread) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<int> started{0};
  std::atomic<bool> on_caller{false};
  const auto caller = std::this_thread::get_id();
  IdleRelease idle(0ms, [&] {
    if (std::this_thread::get_id() == caller) on_caller = true;
    ++started;
    open.wait();
  });
  idle.request();
  ASSERT_TRUE(idle_eventually([&] { return started.load() == 1; }));
  // Asked while the first release runs: one more, not fifty.
  for (int i = 0; i < 50; ++i) idle.request();
  gate.set_value();
  ASSERT_TRUE(idle_eventually([&] { return idle.releases() == 2; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(started.load(), 2);
  EXPECT_FALSE(on_caller.load());
}

TEST(IdleRelease, NothingStartsWhileWorkIsBusyAndTheAskWaitsForIt) {
  std::atomic<int> runs{0};
  IdleRelease idle(0ms, [&] { ++runs; });
  {
    const auto busy = idle.busy();
    const auto other = idle.busy(); // two requests in flight
    idle.request();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(runs.load(), 0) << "a release started beside a request";
  }
  ASSERT_TRUE(idle_eventually([&] { return runs.load() == 1; })) << "the ask was lost once the requests ended";
}

TEST(IdleRelease, RatedAsksCountOncePerInterval) {
  std::atomic<int> runs{0};
  IdleRelease idle(0ms, [&] { ++runs; });
  idle.request_at_most_every(1h);
  ASSERT_TRUE(idle_eventually([&] { return runs.load() == 1; }));
  for (int i = 0; i < 10; ++i) idle.request_at_most_every(1h);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs.load(), 1);
  idle.request(); // a plain ask is never rated
  ASSERT_TRUE(idle_eventually([&] { return runs.load() == 2; }));
}

TEST(IdleRelease, TeardownDropsAReleaseStillWaitingForQuiet) {
  std::atomic<int> runs{0};
  {
    IdleRelease idle(1h, [&] { ++runs; });
    { const auto busy = idle.busy(); }
    idle.request(); // due an hour after the busy work ended
  }
  EXPECT_EQ(runs.load(), 0);
}

} // namespace
} // namespace vandrel::base
