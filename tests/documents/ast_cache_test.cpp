/*
 * Checks when a parse stored under a document's URI and text can be fetched again, and which
 * entries give way when space runs out. Trees go in with put and come back through get, or through
 * the hashed variants, which take a key and a text size directly so that large documents can be
 * imitated without building them. Entries leave by age, by a limit per document, by estimated
 * bytes and by total count, and the tests arrange their numbers so that one cause explains each
 * loss. Where age matters, a hand-driven clock replaces the real one.
 */
#include "documents/ast_cache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace vandrel::documents;
using namespace std::chrono_literals;
using vandrel::parser::ParseError;

// The time lives behind a shared pointer, so the function given to the cache and the test see the
// same value: moving *now forward ages entries already stored.
struct FakeClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>();
  AstCache::Clock fn() const {
    return [n = now] { return *n; };
  }
};

// Makes a new node on each call, so comparing pointers tells one stored tree from another.
SharedTree tree() { return std::make_shared<const vandrel::parser::Node>(); }

TEST(AstCache, HitsOnlyForTheSameTextWithinItsLifetime) {
  FakeClock clock;
  AstCache cache(clock.fn());
  const auto t = tree();
  cache.put("file:///a.pl", "my $x;", t, {ParseError::syntax_error("bad", 3)});
  auto hit = cache.get("file:///a.pl", "my $x;");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->ast, t);
  ASSERT_EQ(hit->errors.size(), 1u) << "the errors of the parse come back with its tree";

  *clock.now += 299s;
  EXPECT_TRUE(cache.get("file:///a.pl", "my $x;")) << "reads do not extend the life";
  *clock.now += 1s;
  // The age is now 299 + 1 = 300 seconds, so an entry is already gone at exactly 300. The
  // successful read at 299 did not restart its life.
  EXPECT_FALSE(cache.get("file:///a.pl", "my $x;"));
}

TEST(AstCache, RecentTextsOfADocumentStayForUndo) {
  AstCache cache;
  cache.put("file:///a.pl", "one", tree(), {});
  EXPECT_FALSE(cache.get("file:///a.pl", "two"));
  cache.put("file:///a.pl", "two", tree(), {});
  EXPECT_TRUE(cache.get("file:///a.pl", "one")) << "an earlier text stays for an undo";
  EXPECT_TRUE(cache.get("file:///a.pl", "two"));
  cache.put("file:///a.pl", "", tree(), {});
  EXPECT_TRUE(cache.get("file:///a.pl", "")) << "an empty text is a valid content";
  EXPECT_FALSE(cache.get("file:///A.pl", "")) << "keys are the URI as sent";

  // A document keeps its most recent texts; older ones give way.
  for (std::size_t i = 0; i < AstCache::kPerDocument; ++i) cache.put("file:///a.pl", "v" + std::to_string(i), tree(), {});
  // The loop stored kPerDocument newer texts, which fill the document's whole allowance and push
  // out all the earlier ones.
  EXPECT_FALSE(cache.get("file:///a.pl", "one"));
  EXPECT_TRUE(cache.get("file:///a.pl", "v" + std::to_string(AstCache::kPerDocument - 1)));
  cache.put("file:///b.pl", "one", tree(), {});
  EXPECT_EQ(cache.size(), AstCache::kPerDocument + 1) << "another document's text never pushes this one's out";

  cache.remove("file:///a.pl");
  EXPECT_EQ(cache.size(), 1u) << "closing forgets every text of the document";
  EXPECT_TRUE(cache.get("file:///b.pl", "one"));
}

TEST(AstCache, TreesStayWithinTheByteBudgetOldestOutFirst) {
  AstCache cache;
  // Texts whose trees are estimated at a fifth of the budget each.
  const std::size_t text_bytes = AstCache::kByteBudget / AstCache::kTreeBytesPerTextByte / 5;
  for (std::uint64_t i = 0; i < 8; ++i) cache.put_hashed("file:///f" + std::to_string(i), i, text_bytes, tree(), {});
  EXPECT_EQ(cache.size(), 5u);
  EXPECT_LE(cache.estimated_bytes(), AstCache::kByteBudget);
  EXPECT_FALSE(cache.get_hashed("file:///f2", 2)) << "the oldest went first";
  EXPECT_TRUE(cache.get_hashed("file:///f3", 3));
  EXPECT_TRUE(cache.get_hashed("file:///f7", 7));

  // One document keeps at most its share of the budget: three texts of a
  // third of it fit; a fourth pushes the document's oldest out.
  const std::size_t share = AstCache::kDocumentByteBudget / AstCache::kTreeBytesPerTextByte / 3;
  // The hashes start at 100 to keep them apart from those used above. The fourth text, 103,
  // exceeds the document's share, so 100 leaves.
  for (std::uint64_t i = 0; i < 4; ++i) cache.put_hashed("file:///doc", 100 + i, share, tree(), {});
  EXPECT_FALSE(cache.get_hashed("file:///doc", 100)) << "the document's oldest text gave way";
  EXPECT_TRUE(cache.get_hashed("file:///doc", 103));
  EXPECT_TRUE(cache.get_hashed("file:///doc", 101));
  EXPECT_TRUE(cache.get_hashed("file:///f7", 7)) << "other documents keep theirs";

  // A tree larger than a document's budget is not kept, and evicts nothing.
  const std::size_t before = cache.size();
  // The budget is passed as a text size, and the tree estimate is a multiple of that, so the entry
  // can never fit.
  cache.put_hashed("file:///huge", 9, AstCache::kDocumentByteBudget, tree(), {});
  EXPECT_FALSE(cache.get_hashed("file:///huge", 9));
  EXPECT_EQ(cache.size(), before);
}

TEST(AstCache, ReplacingRestartsTheLifeAndTheBoundHolds) {
  FakeClock clock;
  AstCache cache(clock.fn());
  cache.put("u", "x", tree(), {});
  *clock.now += 200s;
  cache.put("u", "x", tree(), {});
  *clock.now += 200s;
  // 400 seconds have passed since the first put, beyond the 300-second life, but only 200 since
  // the second.
  EXPECT_TRUE(cache.get("u", "x"));
  for (int i = 0; i < 101; ++i) {
    *clock.now += 1ms;
    cache.put("file:///f" + std::to_string(i), "x", tree(), {});
  }
  EXPECT_LE(cache.size(), AstCache::kCapacity);
  EXPECT_TRUE(cache.get("file:///f100", "x")) << "the newest entry is kept";
  // The loop moves the clock by just 101 ms, so this entry is about 200.1 seconds old and has not
  // expired; only the limit on the number of entries explains its loss. The 1 ms steps give the
  // entries distinct ages, which makes the oldest one unambiguous.
  EXPECT_FALSE(cache.get("u", "x")) << "the oldest entry gave way";
}

} // namespace
