// The tokens the protocol's cancellation registries hand out to engines:
// they follow `$/cancelRequest` for their own id only, and a request that
// nobody can cancel gets one that never is.
#include <gtest/gtest.h>

#include "lsp/runtime/cancellation.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {
namespace {

const JsonRpcId kSeven(std::int64_t{7});
const JsonRpcId kEight(std::int64_t{8});

TEST(CancelTokens, InFlightRequestsHandOutTokensThatFollowTheirCancel) {
  CancelledRequests requests;
  EXPECT_FALSE(requests.token(kSeven).cancellable()) << "not in flight: nothing can cancel it";
  requests.begin(kSeven);
  requests.begin(kEight);
  const base::CancelToken seven = requests.token(kSeven);
  const base::CancelToken eight = requests.token(kEight);
  EXPECT_TRUE(requests.cancel(kSeven));
  EXPECT_TRUE(seven.is_cancelled());
  EXPECT_TRUE(requests.token(kSeven).is_cancelled());
  EXPECT_FALSE(eight.is_cancelled());
  // The cancel forgotten (the request was answered -32800): a later run under
  // the same id starts with a fresh token.
  requests.clear_cancel(kSeven);
  EXPECT_FALSE(requests.token(kSeven).is_cancelled());
  requests.finish(kSeven);
  EXPECT_FALSE(requests.token(kSeven).cancellable());
  EXPECT_FALSE(requests.cancel(kSeven));
}

TEST(CancelTokens, TheRegistryHandsOutTheRegisteredTokensFlag) {
  CancellationRegistry registry;
  EXPECT_FALSE(registry.cancel_token(kSeven).cancellable());
  registry.register_token(VandrelCancellationToken(kSeven, "textDocument/hover"));
  const base::CancelToken token = registry.cancel_token(kSeven);
  EXPECT_FALSE(token.is_cancelled());
  registry.cancel_request(kSeven);
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_TRUE(registry.is_cancelled(kSeven));
}

} // namespace
} // namespace vandrel::lsp
