// Debouncers: coalescing per URI, flush on release, batches. Waits are for
// the expected callback with a generous deadline, never timing assertions.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "lsp/runtime/debounce.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {
namespace {

using namespace std::chrono_literals;

// Collects what the callbacks deliver, which may happen on another thread, so `mu` guards both
// vectors. The tests hold it by shared_ptr and the callbacks capture that pointer, so a late
// callback still has somewhere to write.
struct Calls {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> uris;
  std::vector<std::vector<std::string>> batches;

  void add(const std::string& uri) {
    {
      // The inner scope frees the mutex before the notify, so a woken waiter can take it at once.
      std::lock_guard lock(mu);
      uris.push_back(uri);
    }
    cv.notify_all();
  }
  void add_batch(std::vector<std::string> b) {
    {
      std::lock_guard lock(mu);
      batches.push_back(std::move(b));
    }
    cv.notify_all();
  }
  bool wait_uris(std::size_t n) {
    std::unique_lock lock(mu);
    // The predicate is also tested before sleeping, so calls that came earlier count. The ten
    // seconds are only a limit for failure: the wait ends as soon as `n` entries are there and
    // returns false otherwise.
    return cv.wait_for(lock, 10s, [&] { return uris.size() >= n; });
  }
  bool wait_batches(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return batches.size() >= n; });
  }
};

TEST(DiagnosticDebouncer, RepeatedSchedulesPublishOnce) {
  auto calls = std::make_shared<Calls>();
  auto d = DiagnosticDebouncer::with_interval(50ms, [calls](const std::string& uri) { calls->add(uri); });
  for (int i = 0; i < 5; ++i) d.schedule("file:///a");
  d.schedule("file:///b");
  ASSERT_TRUE(calls->wait_uris(2));
  std::map<std::string, int> count;
  {
    std::lock_guard lock(calls->mu);
    for (const auto& u : calls->uris) ++count[u];
  }
  EXPECT_EQ(count["file:///a"], 1);
  EXPECT_EQ(count["file:///b"], 1);
}

TEST(DiagnosticDebouncer, ReleaseFlushesWhatWaits) {
  auto calls = std::make_shared<Calls>();
  {
    // An hour cannot pass within the test, so both URIs can arrive only through the flush when `d`
    // is destroyed at the end of the block.
    auto d = DiagnosticDebouncer::with_interval(1h, [calls](const std::string& uri) { calls->add(uri); });
    d.schedule("file:///a");
    d.schedule("file:///b");
  }
  ASSERT_TRUE(calls->wait_uris(2));
}

TEST(FileWatcherDebouncer, BatchesSettledUrisAndFlushesOnRelease) {
  auto calls = std::make_shared<Calls>();
  {
    auto d = FileWatcherDebouncer::with_interval(30ms, [calls](std::vector<std::string> b) { calls->add_batch(std::move(b)); });
    d.schedule("file:///a");
    d.schedule("file:///a");
    // `d` is still alive here, so this batch comes from the elapsed window and not from release.
    ASSERT_TRUE(calls->wait_batches(1));
    {
      std::lock_guard lock(calls->mu);
      EXPECT_EQ(calls->batches[0], std::vector<std::string>{"file:///a"});
    }
    // At the end of the block `slow` has two URIs waiting and `d` has none, so the second batch
    // can only be the flush of `slow`.
    auto slow = FileWatcherDebouncer::with_interval(1h, [calls](std::vector<std::string> b) { calls->add_batch(std::move(b)); });
    slow.schedule("file:///x");
    slow.schedule("file:///y");
  }
  ASSERT_TRUE(calls->wait_batches(2));
  std::lock_guard lock(calls->mu);
  // Both URIs must come in one batch; their order is left open.
  EXPECT_EQ(calls->batches[1].size(), 2u);
}

// Release returns after the flush, so nothing it logs or touches outlives
// the process.
TEST(DebounceRelease, WaitsForTheFlush) {
  std::atomic<bool> finished{false};
  {
    auto d = FileWatcherDebouncer::with_interval(1h, [&finished](std::vector<std::string>) {
      // The pause exposes a release that does not wait: `finished` would still be false when the
      // block ends. Waiting also keeps the captured reference valid.
      std::this_thread::sleep_for(50ms);
      finished = true;
    });
    d.schedule("file:///a");
  }
  EXPECT_TRUE(finished);
}

// A callback that drops its own debouncer (the last reference to the
// server was its) does not wait on itself.
TEST(DebounceRelease, ACallbackMayDropItsOwnDebouncer) {
  struct Owner {
    std::mutex mu;
    std::optional<DiagnosticDebouncer> debouncer;
  };
  auto calls = std::make_shared<Calls>();
  auto owner = std::make_shared<Owner>();
  {
    // Held until schedule() has returned, so the callback, which takes the same mutex, cannot
    // destroy the debouncer while it is still being set up or used here.
    std::lock_guard lock(owner->mu);
    owner->debouncer.emplace(DiagnosticDebouncer::with_interval(10ms, [owner, calls](const std::string& uri) {
      {
        std::lock_guard lock(owner->mu);
        // The callback holds `owner`, which holds the debouncer that holds the callback; this
        // reset breaks that ring. The destructor then runs inside the callback, where waiting for
        // the callback to end would never finish.
        owner->debouncer.reset();
      }
      calls->add(uri);
    }));
    owner->debouncer->schedule("file:///b");
  }
  // The URI is recorded after the reset, so its arrival proves that the destructor returned.
  ASSERT_TRUE(calls->wait_uris(1));
}

TEST(DiagnosticDebouncer, ZeroWindowPublishesOnTheCallersThread) {
  auto server = std::make_shared<LspServer>(RuntimeTuning{0}, closed_outbound_sender(), std::nullopt);
  std::vector<std::string> published;
  // A plain vector without a lock is enough because, with a window of zero, publishing happens
  // inside the call below; the check after it needs no wait.
  server->set_diagnostics_publisher([&](const std::string& uri) { published.push_back(uri); });
  server->publish_diagnostics_debounced("file:///a");
  EXPECT_EQ(published, std::vector<std::string>{"file:///a"});
}

} // namespace
} // namespace vandrel::lsp
