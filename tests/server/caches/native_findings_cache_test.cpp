// The kept findings' records outlive their last reader only as the spare
// list: released by the cache or by whichever thread read them last, taken
// once, never more than one list at a time, and gone quietly when the cache
// goes first.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "parser/syntax/node.hpp"
#include "server/caches/native_findings_cache.hpp"

namespace {

using vandrel::ide::diagnostics::Diagnostic;
using vandrel::ide::diagnostics::DiagnosticList;
using vandrel::ide::diagnostics::DiagnosticSeverity;
using vandrel::ide::diagnostics::make_diagnostic;
using vandrel::server::NativeFindings;
using vandrel::server::NativeFindingsCache;

NativeFindings findings_named(const std::string& name, std::size_t count) {
  NativeFindings f;
  for (std::size_t i = 0; i < count; ++i)
    f.native.push_back(make_diagnostic({i, i + 1}, DiagnosticSeverity::Hint, "dead-code-subroutine",
                                       "Unused subroutine: '" + name + "'"));
  return f;
}

TEST(NativeFindingsCache, ReleasedRecordsBecomeTheSpareOnce) {
  NativeFindingsCache cache;
  auto tree = std::make_shared<const vandrel::parser::Node>();
  EXPECT_TRUE(cache.take_spare().empty());
  cache.store("file:///w/a.pm", tree, 10, cache.share(findings_named("first", 3)));
  auto reader = cache.find("file:///w/a.pm", tree, 10);
  ASSERT_TRUE(reader);
  cache.store("file:///w/a.pm", tree, 10, cache.share(findings_named("second", 2)));
  EXPECT_TRUE(cache.take_spare().empty()) << "a reader still holds the first findings";
  EXPECT_EQ(reader->native.size(), 3u);
  reader.reset();
  const DiagnosticList spare = cache.take_spare();
  ASSERT_EQ(spare.size(), 3u);
  EXPECT_EQ(spare[0].message, "Unused subroutine: 'first'");
  EXPECT_TRUE(cache.take_spare().empty()) << "taken once";
  // Values that outlive the cache are freed as any other.
  auto orphan = std::make_unique<NativeFindingsCache>()->share(findings_named("orphan", 1));
  EXPECT_EQ(orphan->native.size(), 1u);
}

// Readers on several threads drop the values the writer replaces while it
// takes spares: whatever comes out is one whole list that was released.
TEST(NativeFindingsCache, ReleasedAndTakenFromSeveralThreads) {
  NativeFindingsCache cache;
  auto tree = std::make_shared<const vandrel::parser::Node>();
  constexpr int kRounds = 300;
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i)
        if (const auto held = cache.find("file:///w/a.pm", tree, 10)) {
          EXPECT_FALSE(held->native.empty());
        }
    });
  std::size_t taken = 0;
  for (int i = 0; i < kRounds; ++i) {
    const std::size_t count = 1 + static_cast<std::size_t>(i % 4);
    cache.store("file:///w/a.pm", tree, 10, cache.share(findings_named("n", count)));
    const DiagnosticList spare = cache.take_spare();
    if (spare.empty()) continue;
    ++taken;
    EXPECT_GE(spare.size(), 1u);
    EXPECT_LE(spare.size(), 4u);
    for (const Diagnostic& d : spare) EXPECT_EQ(d.message, "Unused subroutine: 'n'");
  }
  for (auto& t : readers) t.join();
  EXPECT_GT(taken, 0u);
}

} // namespace
