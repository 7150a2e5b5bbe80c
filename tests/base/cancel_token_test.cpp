// CancelToken: copies share one flag, a default token never cancels, and a
// token over an existing flag follows its owner.
#include "base/cancel_token.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using vandrel::base::CancelToken;

TEST(CancelToken, CopiesShareTheFlagAndDefaultsNeverCancel) {
  CancelToken none;
  none.cancel();
  EXPECT_FALSE(none.is_cancelled());
  EXPECT_FALSE(none.cancellable());

  const CancelToken live = CancelToken::create();
  const CancelToken copy = live;
  EXPECT_TRUE(live.cancellable());
  EXPECT_FALSE(copy.is_cancelled());
  std::thread([live] { live.cancel(); }).join();
  EXPECT_TRUE(copy.is_cancelled());
  EXPECT_FALSE(CancelToken::create().is_cancelled()) << "each created token has a flag of its own";

  auto flag = std::make_shared<std::atomic<bool>>(false);
  const CancelToken over = CancelToken::over(flag);
  EXPECT_FALSE(over.is_cancelled());
  flag->store(true);
  EXPECT_TRUE(over.is_cancelled());
}

} // namespace
