// The full diagnostics' per-document reuse: an entry is taken out by the
// run that reads it (so a run under way meanwhile reads none), found again
// under another spelling of the same URI, forgotten on eviction, bounded in
// documents, and safe to take, put and evict from several threads at once.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/caches/diagnostics_reuse.hpp"

namespace {

using vandrel::server::DiagnosticsReuseCache;

DiagnosticsReuseCache::Entry entry_with(std::uint64_t key) {
  DiagnosticsReuseCache::Entry e;
  e.lints.passes = "lints";
  e.lints.keys = {key};
  e.critic.passes = "critic";
  e.critic.keys = {key + 1};
  return e;
}

TEST(DiagnosticsReuseCache, TakenOnceFoundUnderAnySpellingForgottenOnEviction) {
  DiagnosticsReuseCache cache;
  EXPECT_TRUE(cache.take("file:///w/a.pm").lints.keys.empty());
  cache.put("file:///w/a.pm", entry_with(7));
  const auto taken = cache.take("file://localhost/w/a.pm");
  EXPECT_EQ(taken.lints.keys.count(7), 1u);
  EXPECT_EQ(taken.critic.passes, "critic");
  EXPECT_TRUE(cache.take("file:///w/a.pm").lints.keys.empty()) << "a second run meanwhile reuses nothing";
  cache.put("file:///w/a.pm", entry_with(9));
  cache.put("file:///w/b.pm", entry_with(11));
  cache.evict({"file:///w/a.pm"});
  EXPECT_TRUE(cache.take("file:///w/a.pm").lints.keys.empty());
  EXPECT_EQ(cache.take("file:///w/b.pm").lints.keys.count(11), 1u);
}

TEST(DiagnosticsReuseCache, KeepsAtMostItsCapacityOfDocuments) {
  DiagnosticsReuseCache cache;
  const std::size_t n = DiagnosticsReuseCache::kCapacity + 10;
  for (std::size_t i = 0; i < n; ++i) cache.put("file:///w/m" + std::to_string(i) + ".pm", entry_with(i));
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) kept += !cache.take("file:///w/m" + std::to_string(i) + ".pm").lints.keys.empty();
  EXPECT_EQ(kept, DiagnosticsReuseCache::kCapacity);
}

TEST(DiagnosticsReuseCache, RunsOnSeveralThreadsAtOnce) {
  DiagnosticsReuseCache cache;
  std::atomic<int> seen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&cache, &seen, t] {
      for (int i = 0; i < 500; ++i) {
        const std::string uri = "file:///w/m" + std::to_string(i % 3) + ".pm";
        auto e = cache.take(uri);
        if (!e.lints.keys.empty()) ++seen;
        e = entry_with(static_cast<std::uint64_t>(t * 1000 + i));
        cache.put(uri, std::move(e));
        if (i % 50 == 0) cache.evict({uri});
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_GT(seen.load(), 0);
}

} // namespace
