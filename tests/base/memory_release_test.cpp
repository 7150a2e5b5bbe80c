#include "base/memory_release.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vandrel::base {
namespace {

// The release runs once per interval whatever the number of callers, and
// what is still in use stays intact.
TEST(MemoryRelease, RunsAtMostOncePerIntervalAndKeepsLiveBlocks) {
  auto live = std::make_unique<std::vector<int>>(1 << 20, 7);
  {
    std::vector<std::unique_ptr<char[]>> dropped;
    for (int i = 0; i < 64; ++i) dropped.push_back(std::make_unique<char[]>(64 << 10));
  }
  const auto hour = std::chrono::hours(1);
  (void)release_free_memory_at_most_every(std::chrono::milliseconds(0)); // whatever ran before
  std::atomic<int> ran{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] {
      for (int k = 0; k < 10; ++k)
        if (release_free_memory_at_most_every(hour)) ++ran;
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(ran.load(), 0); // the zero-interval call above started the hour
  EXPECT_TRUE(release_free_memory_at_most_every(std::chrono::milliseconds(0)));
  release_free_memory();
  for (int v : *live) ASSERT_EQ(v, 7);
}

} // namespace
} // namespace vandrel::base
