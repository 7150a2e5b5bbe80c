// The admission arithmetic of the AI provider's rate limiter, on a clock
// the test moves by hand.
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "ide/inline/openai_provider.hpp"
#include "ide/inline/token_bucket.hpp"

namespace {

using namespace vandrel::ide::inline_completion;
using std::chrono::milliseconds;

TEST(TokenBucket, AdmissionsOverTime) {
  struct Step {
    long at_ms;
    bool admitted;
  };
  struct Case {
    const char* name;
    double capacity;
    double rate;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // The defaults: one exchange per second.
      {"half a second apart", 1, 1.0, {{0, true}, {500, false}}},
      {"one second apart", 1, 1.0, {{0, true}, {1000, true}}},
      // A refused take still refills: 0.5 at 500 ms, 1.0 at 1000 ms.
      {"refill counts when refused", 1, 1.0, {{0, true}, {500, false}, {1000, true}, {1001, false}}},
      {"burst up to the capacity", 3, 1.0, {{0, true}, {0, true}, {0, true}, {0, false}}},
      // A long quiet period fills the bucket only to its capacity.
      {"idle refill is capped", 2, 1.0, {{0, true}, {0, true}, {60000, true}, {60000, true}, {60000, false}}},
      {"capacity zero refuses everything", 0, 1.0, {{0, false}, {5000, false}}},
      {"rate zero never refills", 2, 0.0, {{0, true}, {0, true}, {100000, false}}},
      {"fractional rate", 1, 0.5, {{0, true}, {1900, false}, {2100, true}}},
  };
  for (const auto& c : cases) {
    const auto t0 = TokenBucket::Clock::time_point{} + std::chrono::hours(1);
    TokenBucket bucket(c.capacity, c.rate, t0);
    for (std::size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(bucket.try_take(t0 + milliseconds(c.steps[i].at_ms)), c.steps[i].admitted)
          << c.name << ", step " << i;
  }
}

TEST(TokenBucket, AClockThatGoesBackAddsNothing) {
  const auto t0 = TokenBucket::Clock::time_point{} + std::chrono::hours(1);
  TokenBucket bucket(1, 1.0, t0);
  ASSERT_TRUE(bucket.try_take(t0 + milliseconds(1000)));
  EXPECT_FALSE(bucket.try_take(t0));
  EXPECT_DOUBLE_EQ(bucket.tokens(), 0.0);
  // The earlier reading became the new reference point.
  EXPECT_TRUE(bucket.try_take(t0 + milliseconds(1000)));
}

// The provider takes its token before anything else and never gives it back.
TEST(TokenBucket, TheProviderSpendsATokenPerExchangeWhateverItsOutcome) {
  auto now = TokenBucket::Clock::time_point{} + std::chrono::hours(1);
  OpenAiProviderSettings s;
  s.api_key = "k\n"; // every exchange that is admitted fails at once, offline
  s.max_inflight = 1;
  s.rate_limit_rps = 1.0;
  OpenAiProvider provider(s, [&now] { return now; });
  BackendRequest request;
  auto ignore = [](BackendChunk) { return false; };
  EXPECT_EQ(provider.stream(request, ignore).error().kind, BackendErrorKind::Auth);
  now += milliseconds(500);
  EXPECT_EQ(provider.stream(request, ignore).error().kind, BackendErrorKind::RateLimited);
  now += milliseconds(500);
  EXPECT_EQ(provider.stream(request, ignore).error().kind, BackendErrorKind::Auth);
}

TEST(BackendError, DisplayTexts) {
  EXPECT_EQ(BackendError::transport("connection refused").display(), "transport error: connection refused");
  EXPECT_EQ(BackendError::auth("HTTP status 401").display(), "auth error: HTTP status 401");
  EXPECT_EQ(BackendError::provider("bad").display(), "provider error: bad");
  EXPECT_EQ(BackendError::timeout().display(), "request timed out");
  EXPECT_EQ(BackendError::rate_limited().display(), "rate limit exceeded");
  EXPECT_EQ(BackendError::cancelled().display(), "request cancelled");
}

} // namespace
