// Cancellation registry: token sharing, context hand-over, the bounded cache,
// the enhanced answer, and consistency under concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/runtime/cancellation.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

// Follows one id through its life: unknown, registered, cancelled, cancelled again, removed.
TEST(CancellationRegistry, CancelSetsSharedFlagAndHandsContextOverOnce) {
  CancellationRegistry reg;
  JsonRpcId id(std::int64_t{3});
  EXPECT_FALSE(reg.cancel_request(id)); // unknown id: nothing, no error
  reg.register_token(VandrelCancellationToken(id, "textDocument/hover"));
  int cleanups = 0;
  reg.register_cleanup(id, ProviderCleanupContext{"textDocument/hover", {}, {}, [&] { ++cleanups; }});
  // Taken before the cancel on purpose: the copy must see the flag change later, which works only
  // if copies share it.
  auto copy = reg.get_token(id);
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->is_cancelled());
  auto ctx = reg.cancel_request(id);
  ASSERT_TRUE(ctx);
  // The cleanup has already run when cancel_request returns, so the caller gets the context for
  // its answer and must not run the callback again.
  EXPECT_EQ(cleanups, 1);
  EXPECT_TRUE(copy->is_cancelled());
  EXPECT_TRUE(reg.is_cancelled(id));
  // The context was used up by the first cancel, so a second returns nothing, yet the token stays
  // registered and cancelled until remove_request.
  EXPECT_FALSE(reg.cancel_request(id));
  EXPECT_TRUE(reg.is_cancelled(id));
  reg.remove_request(id);
  EXPECT_FALSE(reg.get_token(id));
  EXPECT_FALSE(reg.is_cancelled(id));
}

// JSON-RPC allows both numbers and strings as ids, and 7 and "7" are different requests. A
// registry keyed by their printed form would cancel both.
TEST(CancellationRegistry, IntegerAndStringIdsAreIndependent) {
  CancellationRegistry reg;
  reg.register_token(VandrelCancellationToken(JsonRpcId(std::int64_t{7}), "m"));
  reg.register_token(VandrelCancellationToken(JsonRpcId("7"), "m"));
  reg.cancel_request(JsonRpcId("7"));
  EXPECT_TRUE(reg.is_cancelled(JsonRpcId("7")));
  EXPECT_FALSE(reg.is_cancelled(JsonRpcId(std::int64_t{7})));
}

TEST(CancellationRegistry, ReregistrationReplacesAndCacheStaysBounded) {
  CancellationRegistry reg;
  JsonRpcId three(std::int64_t{3});
  reg.register_token(VandrelCancellationToken(three, "first"));
  ASSERT_EQ(reg.get_token(three)->method(), "first"); // now cached
  // The look-up above left "first" in the cache, so registering again must also displace the
  // cached token, or the next look-up would return the old one.
  reg.register_token(VandrelCancellationToken(three, "second"));
  EXPECT_EQ(reg.get_token(three)->method(), "second");

  CancellationRegistry many;
  for (std::int64_t i = 0; i < 101; ++i) many.register_token(VandrelCancellationToken(JsonRpcId(i), "m"));
  // Look-ups, not registrations, fill the cache: 101 tokens are registered, but only the 100
  // looked up here are counted.
  for (std::int64_t i = 0; i < 100; ++i) many.get_token(JsonRpcId(i));
  EXPECT_EQ(many.cached_tokens(), 100u);
  // The 101st look-up finds the cache full; it is emptied and then takes the newcomer, so the
  // count falls from 100 to 1 instead of staying at 100.
  many.get_token(JsonRpcId(std::int64_t{100}));
  EXPECT_EQ(many.cached_tokens(), 1u);
}

TEST(CancellationRegistry, EnhancedAnswerWithAndWithoutContext) {
  VandrelCancellationToken token(JsonRpcId(std::int64_t{4}), "callHierarchy/incomingCalls");
  auto with = enhanced_cancelled_response(token, ProviderCleanupContext{"callHierarchy/incomingCalls", {}, {}, {}});
  // The message uses the part of the provider name after the slash: "callHierarchy/incomingCalls"
  // gives "incomingCalls".
  EXPECT_EQ(with.error->message, "Request cancelled - incomingCalls provider");
  const json& d = *with.error->data;
  EXPECT_TRUE(d.contains("cancelled_at_ms"));
  EXPECT_FALSE(d.contains("original_params"));
  EXPECT_EQ(d["provider"], "callHierarchy/incomingCalls");
  EXPECT_EQ(d["request_id"], 4);
  // The timestamp is the token's creation time. The moment of cancelling is a separate member,
  // written only when there is a cleanup context.
  EXPECT_EQ(d["timestamp"], token.created_at_ms());
  auto without = enhanced_cancelled_response(token, std::nullopt);
  EXPECT_FALSE(without.error->data->contains("cancelled_at_ms"));
  // The token still says callHierarchy/incomingCalls, so the "y provider" expected below shows
  // that the name comes from the context. original_params appears only because this context
  // carries params.
  auto params = enhanced_cancelled_response(token, ProviderCleanupContext{"x/y", {}, JsonBox(json{{"a", 1}}), {}});
  EXPECT_EQ((*params.error->data)["original_params"], json({{"a", 1}}));
  EXPECT_EQ(params.error->message, "Request cancelled - y provider");
}

// Registrations, look-ups, cancels and removals race on overlapping ids; a
// token seen cancelled stays cancelled, and nothing is left behind.
TEST(CancellationRegistry, StaysConsistentUnderContention) {
  CancellationRegistry reg;
  constexpr int kIds = 64;
  std::atomic<bool> stop{false};
  std::atomic<int> violations{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop variable changes while the threads run; the rest
    // may be captured by reference since the threads are joined before the locals die.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        // 7 and 64 share no factor, so each thread steps through all 64 ids. In round 1 the four
        // threads use ids 7, 8, 9 and 10.
        JsonRpcId id(std::int64_t{(round * 7 + t) % kIds});
        switch ((round + t) % 4) {
          case 0: reg.register_token(VandrelCancellationToken(id, "m")); break;
          case 1: {
            auto token = reg.get_token(id);
            reg.cancel_request(id);
            if (token && reg.get_token(id) && token->is_cancelled() != token->is_cancelled()) ++violations;
            break;
          }
          case 2: reg.register_cleanup(id, ProviderCleanupContext{"m", {}, {}, {}}); break;
          default: reg.remove_request(id);
        }
        (void)reg.is_cancelled(id);
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) {
      auto token = reg.get_token(JsonRpcId(std::int64_t{1}));
      if (token && token->is_cancelled()) {
        if (!token->is_cancelled()) ++violations;
      }
    }
  });
  // The workers are joined first because the last thread loops until `stop` is set; joining that
  // one before setting it would hang the test.
  for (int t = 0; t < 4; ++t) threads[t].join();
  stop = true;
  threads.back().join();
  EXPECT_EQ(violations.load(), 0);
  // Clears whatever the workers left registered. Some ids may already be gone, so removal must
  // accept an unknown id; the two counts then show that neither the registry nor the cache kept an
  // entry.
  for (std::int64_t i = 0; i < kIds; ++i) reg.remove_request(JsonRpcId(i));
  EXPECT_EQ(reg.registered_tokens(), 0u);
  EXPECT_EQ(reg.cached_tokens(), 0u);
}

} // namespace
} // namespace vandrel::lsp
