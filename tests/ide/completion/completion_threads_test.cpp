// The caches completion requests share: the module-walk cache and the
// package-model cache, used from several threads at once.
#include "ide/completion/sources/modules/module_scan.hpp"
#include "ide/completion/sources/packages/package_models.hpp"

#include "workspace/index/workspace_index.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vandrel::ide::completion {
namespace {

// Four threads share one module-walk cache and one workspace index, and each does 300 rounds of a
// cache lookup, an insert on a miss, and a package model lookup. The index is filled before the
// first thread starts, and the totals are read only after the joins.
TEST(CompletionSharedCaches, ManyThreadsReadAndWrite) {
  ModuleCompletionScanCache cache;
  workspace::WorkspaceIndex index;
  ASSERT_TRUE(index
                  .index_file_with_generation("file:///w/lib/My/Child.pm",
                                              "package My::Child;\nuse parent -norequire, 'My::Base';\n1;\n", 1)
                  .has_value());
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Thread 0 at i = 1 and thread 1 at i = 0 both make "P1", so the threads collide on the
        // same 150 keys.
        const auto key = ScanCacheKey::make("lib", "", "P" + std::to_string((i + t) % 150));
        if (!cache.get(key)) cache.insert(key, {"A", "B"});
        if (auto model = package_model_summary(index, "My::Child"); model && model->parents.size() == 1) ++found;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(cache.size(), ModuleCompletionScanCache::kCapacity);
  // 4 threads times 300 rounds: no lookup may miss, or return other than one parent.
  EXPECT_EQ(found.load(), 1200);
}

} // namespace
} // namespace vandrel::ide::completion
