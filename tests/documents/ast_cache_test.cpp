#include "documents/ast_cache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace vandrel::documents;
using namespace std::chrono_literals;
using vandrel::parser::ParseError;

struct FakeClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>();
  AstCache::Clock fn() const {
    return [n = now] { return *n; };
  }
};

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
  EXPECT_FALSE(cache.get("file:///a.pl", "my $x;"));
}

TEST(AstCache, AnotherTextDropsTheEntry) {
  AstCache cache;
  cache.put("file:///a.pl", "one", tree(), {});
  EXPECT_FALSE(cache.get("file:///a.pl", "two"));
  EXPECT_FALSE(cache.get("file:///a.pl", "one")) << "the stale tree went with the miss";
  cache.put("file:///a.pl", "", tree(), {});
  EXPECT_TRUE(cache.get("file:///a.pl", "")) << "an empty text is a valid content";
  EXPECT_FALSE(cache.get("file:///A.pl", "")) << "keys are the URI as sent";
  cache.put("file:///b.pl", "", tree(), {});
  EXPECT_TRUE(cache.get("file:///b.pl", ""));
  EXPECT_TRUE(cache.get("file:///a.pl", ""));
}

TEST(AstCache, ReplacingRestartsTheLifeAndTheBoundHolds) {
  FakeClock clock;
  AstCache cache(clock.fn());
  cache.put("u", "x", tree(), {});
  *clock.now += 200s;
  cache.put("u", "x", tree(), {});
  *clock.now += 200s;
  EXPECT_TRUE(cache.get("u", "x"));
  for (int i = 0; i < 101; ++i) {
    *clock.now += 1ms;
    cache.put("file:///f" + std::to_string(i), "x", tree(), {});
  }
  EXPECT_LE(cache.size(), AstCache::kCapacity);
  EXPECT_TRUE(cache.get("file:///f100", "x")) << "the newest entry is kept";
  EXPECT_FALSE(cache.get("u", "x")) << "the oldest entry gave way";
}

} // namespace
