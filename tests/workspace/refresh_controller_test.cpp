/*
 * Exercises RefreshController's throttling per refresh kind with a clock the test moves by hand.
 * ManualTimer and Fixture share one time point: the controller reads it through its clock
 * callback, and the timer stamps due times from it, so moving it drives both. Sent method names
 * land in a vector that the tests compare and clear between steps. The last test uses
 * ThreadDelayedTaskRunner and real time instead, so it has to synchronise with the send callback.
 */
#include "workspace/refresh/refresh_controller.hpp"

#include <gtest/gtest.h>

namespace vandrel::workspace {
namespace {
using namespace std::chrono_literals;

// A timer whose tasks run when the test advances time.
class ManualTimer final : public DelayedTaskRunner {
public:
  explicit ManualTimer(RefreshController::Clock::time_point* now) : now_(now) {}
  void run_after(std::chrono::steady_clock::duration delay, std::function<void()> task) override {
    tasks_.push_back({*now_ + delay, std::move(task)});
  }
  // Tasks run in the order they were queued, not by due time. One queued by a running task waits
  // for a later advance, even with zero delay.
  void advance(std::chrono::steady_clock::duration d) {
    *now_ += d;
    std::vector<std::pair<RefreshController::Clock::time_point, std::function<void()>>> due;
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (it->first <= *now_) {
        due.push_back(std::move(*it));
        it = tasks_.erase(it);
      } else {
        ++it;
      }
    }
    // Due tasks were moved out of tasks_ first because a task may call run_after, whose push_back
    // could invalidate an iterator still walking the vector.
    for (auto& [t, task] : due) task();
  }
  std::size_t pending() const { return tasks_.size(); }

private:
  RefreshController::Clock::time_point* now_;
  std::vector<std::pair<RefreshController::Clock::time_point, std::function<void()>>> tasks_;
};

// Member order matters: the timer keeps a pointer to now and the controller's callbacks capture
// this, so the controller comes last, to be built after what they use and destroyed before it.
struct Fixture {
  RefreshController::Clock::time_point now{std::chrono::seconds(50)};
  std::shared_ptr<ManualTimer> timer = std::make_shared<ManualTimer>(&now);
  RefreshSupport support{true, true, true, true, true, true};
  std::vector<std::string> sent;
  bool closed = false;
  RefreshController controller{
      [this](RefreshKind k) -> std::optional<std::string> {
        // Fails before recording anything, so sent holds just the sends that succeeded.
        if (closed) return "outbound channel closed";
        sent.emplace_back(refresh_method(k));
        return std::nullopt;
      },
      [this] { return support; }, timer, [this] { return now; }};
};

const std::vector<std::string> kAllSix = {"workspace/foldingRange/refresh",   "workspace/inlayHint/refresh",
                                          "workspace/inlineValue/refresh",    "workspace/codeLens/refresh",
                                          "workspace/semanticTokens/refresh", "workspace/diagnostic/refresh"};

TEST(RefreshController, ABurstSendsOnceThenOnceMoreAtTheEndOfTheInterval) {
  Fixture f;
  EXPECT_FALSE(f.controller.refresh_all());
  EXPECT_EQ(f.sent, kAllSix);
  f.sent.clear();
  f.timer->advance(100ms);
  EXPECT_FALSE(f.controller.refresh_all());
  f.timer->advance(100ms);
  EXPECT_FALSE(f.controller.refresh_all()); // still one trailing send per kind
  EXPECT_TRUE(f.sent.empty());
  // 100 + 100 + 149 = 349 ms since the first send, one short of the interval.
  f.timer->advance(149ms);
  EXPECT_TRUE(f.sent.empty());
  f.timer->advance(1ms); // 350 ms after the first send
  EXPECT_EQ(f.sent, kAllSix);
  f.sent.clear();
  // The trailing send arms no further one, hence nothing is sent or pending a second later.
  f.timer->advance(1s);
  EXPECT_TRUE(f.sent.empty());
  EXPECT_EQ(f.timer->pending(), 0u);
}

TEST(RefreshController, ACallAfterTheIntervalSendsAtOnceAndOwesNothing) {
  Fixture f;
  f.controller.refresh_all();
  f.timer->advance(100ms);
  f.controller.refresh_all(); // held back, trailing armed for +350 ms
  f.sent.clear();
  // Moves the clock without advance, so the armed task is due but has not run when the next call
  // arrives.
  f.now += 250ms;             // exactly 350 ms after the first, before the timer runs
  f.controller.refresh_all();
  EXPECT_EQ(f.sent, kAllSix);
  f.sent.clear();
  f.timer->advance(0ms); // the armed trailing send finds nothing owed
  EXPECT_TRUE(f.sent.empty());
}

// One kind asked for alone (pulled diagnostics once the index settles):
// the others are neither sent nor held back, and its interval is its own.
TEST(RefreshController, OneKindIsThrottledApartFromTheOthers) {
  Fixture f;
  EXPECT_FALSE(f.controller.refresh(RefreshKind::Diagnostic));
  EXPECT_EQ(f.sent, std::vector<std::string>{"workspace/diagnostic/refresh"});
  f.sent.clear();
  f.timer->advance(100ms);
  EXPECT_FALSE(f.controller.refresh(RefreshKind::Diagnostic));
  // Diagnostic went out 100 ms ago and is held back, which leaves five.
  f.controller.refresh_all(); // every other kind goes at once
  EXPECT_EQ(f.sent.size(), 5u);
  f.sent.clear();
  f.timer->advance(250ms);
  EXPECT_EQ(f.sent, std::vector<std::string>{"workspace/diagnostic/refresh"});
  f.support.diagnostic = false;
  f.sent.clear();
  // Passes the interval since the trailing send, so the silence below comes from the support flag,
  // read afresh, and not from throttling.
  f.timer->advance(1s);
  EXPECT_FALSE(f.controller.refresh(RefreshKind::Diagnostic));
  EXPECT_TRUE(f.sent.empty());
}

TEST(RefreshController, OnlyDeclaredKindsAreSent) {
  Fixture f;
  f.support = RefreshSupport{};
  f.support.semantic_tokens = true;
  f.controller.refresh_all();
  EXPECT_EQ(f.sent, std::vector<std::string>{"workspace/semanticTokens/refresh"});
}

TEST(RefreshController, AClosedChannelStopsAtTheFirstKind) {
  Fixture f;
  f.closed = true;
  const auto err = f.controller.refresh_all();
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "outbound channel closed");
  f.closed = false;
  // The clock has not moved since the failure; had that attempt counted as a send, this call would
  // be held back.
  f.controller.refresh_all(); // nothing was recorded as sent
  EXPECT_EQ(f.sent, kAllSix);
}

TEST(RefreshController, ThreadTimerRunsTheTrailingSend) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<RefreshKind> sent;
  RefreshSupport support;
  support.diagnostic = true;
  auto timer = std::make_shared<ThreadDelayedTaskRunner>();
  RefreshController c(
      [&](RefreshKind k) -> std::optional<std::string> {
        std::lock_guard lock(m);
        sent.push_back(k);
        cv.notify_all();
        return std::nullopt;
      },
      [&] { return support; }, timer);
  c.refresh_all();
  c.refresh_all();
  // Taken after both calls because the send callback locks the same non-recursive mutex. The
  // predicate also covers a trailing send that came before the wait began.
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return sent.size() == 2; }));
  EXPECT_EQ(sent[1], RefreshKind::Diagnostic);
}

} // namespace
} // namespace vandrel::workspace
