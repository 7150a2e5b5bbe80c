// Work kept until its key is quiet: a burst runs once, with its last work;
// a reader can run it at once; dropped work never runs. Waits below are for
// an event (bounded generously), never a measure of time.
#include "base/quiet_window.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace vandrel::base {
namespace {

using namespace std::chrono_literals;

constexpr auto kForever = std::chrono::hours(1);
constexpr auto kEventDeadline = 30s;

TEST(QuietWindow, ABurstKeepsItsLastWorkOnly) {
  QuietWindow window(kForever, kForever);
  int runs = 0, last = -1;
  for (int i = 0; i < 10; ++i)
    window.arm("doc", [&, i] {
      ++runs;
      last = i;
    });
  EXPECT_EQ(window.waiting(), 1u);
  EXPECT_TRUE(window.fire_now("doc"));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(last, 9) << "the burst's last work";
}

TEST(QuietWindow, WorkRunsByItselfOnceTheKeyIsQuiet) {
  QuietWindow window(10ms, kForever);
  std::promise<std::thread::id> ran;
  window.arm("doc", [&] { ran.set_value(std::this_thread::get_id()); });
  auto future = ran.get_future();
  ASSERT_EQ(future.wait_for(kEventDeadline), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id()) << "on the window's own thread";
  EXPECT_EQ(window.waiting(), 0u);
}

TEST(QuietWindow, KeysWaitApart) {
  QuietWindow window(kForever, kForever);
  int a = 0, b = 0;
  window.arm("a", [&] { ++a; });
  window.arm("b", [&] { ++b; });
  EXPECT_EQ(window.waiting(), 2u);
  EXPECT_TRUE(window.fire_now("a"));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0) << "another key's work keeps waiting";
  EXPECT_FALSE(window.fire_now("a")) << "run once only";
  window.drop("b");
  EXPECT_FALSE(window.fire_now("b"));
  EXPECT_EQ(b, 0) << "dropped work never runs";
  window.arm("a", [&] { ++a; });
  window.arm("b", [&] { ++b; });
  EXPECT_EQ(window.fire_all(), 2u);
  EXPECT_EQ(a + b, 3);
  EXPECT_EQ(window.waiting(), 0u);
}

// Armed again and again, a key still runs once `longest` has passed since
// its burst began.
TEST(QuietWindow, AnEndlessBurstStillRunsAfterTheLongestWait) {
  QuietWindow window(kForever, 20ms);
  std::atomic<bool> stop{false};
  std::atomic<int> runs{0};
  std::thread typist([&] {
    while (!stop && runs == 0) {
      window.arm("doc", [&] { ++runs; });
      std::this_thread::sleep_for(1ms);
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
  while (runs == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  stop = true;
  typist.join();
  EXPECT_GE(runs.load(), 1);
}

TEST(QuietWindow, DestroyedWithWorkWaitingRunsNone) {
  auto flag = std::make_shared<int>(0);
  {
    QuietWindow window(kForever, kForever);
    window.arm("doc", [flag] { ++*flag; });
  }
  EXPECT_EQ(*flag, 0);
  EXPECT_EQ(flag.use_count(), 1) << "the work was freed";
}

} // namespace
} // namespace vandrel::base
