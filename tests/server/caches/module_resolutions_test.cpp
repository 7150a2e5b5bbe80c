// Module names resolved to files: an answer per search and module, kept for
// its lifetime, every answer dropped when a file changes, bounded in
// searches and answers, and safe to share between request threads.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/caches/module_resolutions.hpp"

namespace {

using vandrel::perl::IncRoot;
using vandrel::perl::IncRootKind;
using vandrel::server::ModuleResolutionCache;
using namespace std::chrono_literals;

const ModuleResolutionCache::Clock::time_point t0{};

std::string search(std::vector<IncRoot> roots, std::vector<std::string> folders = {"file:///ws"}) {
  return ModuleResolutionCache::search_key(roots, folders);
}

TEST(ModuleResolutionCache, AnswersOnlyTheSearchAndModuleItWasFoundFor) {
  ModuleResolutionCache cache;
  const auto lib = search({{"lib", "", 0, IncRootKind::WorkspaceRelative}});
  const auto other = search({{"/usr/share/perl5", "", 0, IncRootKind::Absolute}});
  cache.store(lib, "Foo::Bar", "file:///ws/lib/Foo/Bar.pm", t0);
  cache.store(lib, "Missing", std::nullopt, t0);

  EXPECT_EQ(cache.find(lib, "Foo::Bar", t0), std::optional<std::optional<std::string>>("file:///ws/lib/Foo/Bar.pm"));
  // "Not found" is an answer too, told apart from no answer.
  const auto missing = cache.find(lib, "Missing", t0);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  EXPECT_FALSE(cache.find(lib, "Foo", t0));
  EXPECT_FALSE(cache.find(lib, "Foo::Bar::Baz", t0));
  EXPECT_FALSE(cache.find(other, "Foo::Bar", t0));
}

TEST(ModuleResolutionCache, SearchesDifferInAnythingALookupOnDiskReads) {
  const IncRoot lib{"lib", "use-lib", 0, IncRootKind::WorkspaceRelative};
  const IncRoot sys{"/usr/share/perl5", "system", 1, IncRootKind::Absolute};
  const std::string base = search({lib, sys});
  // The origin label is for display: a lookup does not read it.
  EXPECT_EQ(search({{"lib", "other-label", 0, IncRootKind::WorkspaceRelative}, sys}), base);
  struct Case {
    const char* what;
    std::string key;
  } cases[] = {
      {"roots in the other order", search({{sys.path, "", 0, sys.kind}, {lib.path, "", 1, lib.kind}})},
      {"another kind of root", search({{"lib", "", 0, IncRootKind::LexicalRelative}, sys})},
      {"another order number", search({{"lib", "", 5, IncRootKind::WorkspaceRelative}, sys})},
      {"a root fewer", search({lib})},
      {"another folder", search({lib, sys}, {"file:///other"})},
      {"a folder more", search({lib, sys}, {"file:///ws", "file:///ws2"})},
      {"no folder", search({lib, sys}, {})},
      {"a root's text split elsewhere", search({{"li", "", 0, lib.kind}, {"b/usr/share/perl5", "", 1, sys.kind}})},
      {"a folder named like a root", search({lib}, {"/usr/share/perl5", "file:///ws"})},
  };
  for (const auto& c : cases) EXPECT_NE(c.key, base) << c.what;
}

TEST(ModuleResolutionCache, AnAnswerLivesForItsLifetimeOnly) {
  ModuleResolutionCache cache(ModuleResolutionCache::Limits{8, 8, 10s});
  const auto s = search({});
  cache.store(s, "Foo", "file:///ws/Foo.pm", t0 + 1h);
  struct Case {
    const char* when;
    ModuleResolutionCache::Clock::time_point at;
    bool kept;
  } cases[] = {
      {"at once", t0 + 1h, true},
      {"just before the end", t0 + 1h + 10s - 1ns, true},
      {"at the end", t0 + 1h + 10s, false},
      {"long after", t0 + 2h, false},
      {"on a clock before the store", t0 + 1h - 1s, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cache.find(s, "Foo", c.at).has_value(), c.kept) << c.when;
  // Found again later, the answer is new.
  cache.store(s, "Foo", "file:///ws/lib/Foo.pm", t0 + 2h);
  EXPECT_EQ(cache.find(s, "Foo", t0 + 2h), std::optional<std::optional<std::string>>("file:///ws/lib/Foo.pm"));
}

TEST(ModuleResolutionCache, AChangedFileDropsEveryAnswer) {
  ModuleResolutionCache cache;
  const auto a = search({{"lib", "", 0, IncRootKind::WorkspaceRelative}});
  const auto b = search({});
  cache.store(a, "Foo", std::nullopt, t0);
  cache.store(b, "Bar", "file:///ws/Bar.pm", t0);
  cache.forget_all();
  EXPECT_FALSE(cache.find(a, "Foo", t0));
  EXPECT_FALSE(cache.find(b, "Bar", t0));
  EXPECT_EQ(cache.size(), 0u);
  // It fills again as before.
  cache.store(b, "Bar", "file:///ws/Bar.pm", t0);
  EXPECT_TRUE(cache.find(b, "Bar", t0));
}

TEST(ModuleResolutionCache, PastItsBoundsItStartsOver) {
  ModuleResolutionCache cache(ModuleResolutionCache::Limits{2, 3, 10s});
  const auto s1 = search({{"a", "", 0, IncRootKind::Absolute}});
  const auto s2 = search({{"b", "", 0, IncRootKind::Absolute}});
  const auto s3 = search({{"c", "", 0, IncRootKind::Absolute}});
  cache.store(s1, "A", std::nullopt, t0);
  cache.store(s2, "B", std::nullopt, t0);
  // Storing again under a known search and module replaces, never trims.
  cache.store(s1, "A", "file:///a/A.pm", t0);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_TRUE(cache.find(s2, "B", t0));
  // A third search is one too many: the others go, the new one stays.
  cache.store(s3, "C", std::nullopt, t0);
  EXPECT_FALSE(cache.find(s1, "A", t0));
  EXPECT_FALSE(cache.find(s2, "B", t0));
  EXPECT_TRUE(cache.find(s3, "C", t0));
  // A fourth answer is one too many: the answers go, the new one stays.
  cache.store(s3, "D", std::nullopt, t0);
  cache.store(s3, "E", std::nullopt, t0);
  EXPECT_EQ(cache.size(), 3u);
  cache.store(s3, "F", std::nullopt, t0);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.find(s3, "F", t0));
  EXPECT_FALSE(cache.find(s3, "C", t0));
}

// Requests look up and store from their own threads while file events drop
// everything: each answer read is one that was stored.
TEST(ModuleResolutionCache, SharedBetweenThreads) {
  ModuleResolutionCache cache(ModuleResolutionCache::Limits{4, 64, 10s});
  std::vector<std::string> searches;
  for (int i = 0; i < 6; ++i) searches.push_back(search({{"r" + std::to_string(i), "", 0, IncRootKind::Absolute}}));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const auto& s = searches[static_cast<std::size_t>((i + t) % 6)];
        const std::string module = "M" + std::to_string(i % 50);
        if (const auto kept = cache.find(s, module, t0))
          if (*kept != "file:///" + s.substr(0, 2) + "/" + module) ++wrong;
        cache.store(s, module, "file:///" + s.substr(0, 2) + "/" + module, t0);
        if (t == 0 && i % 300 == 0) cache.forget_all();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(cache.size(), 64u);
}

} // namespace
