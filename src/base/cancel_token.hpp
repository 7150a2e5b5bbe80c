// `CancelToken`: what long work polls to learn that nobody wants its result
// any more. Copies share one flag; a default token is never cancelled, so
// work that nobody can cancel takes one for free. Whoever hands a token out
// (a request's cancellation registry, a document's parse) keeps a copy and
// calls `cancel`.
// Thread-safety: any thread may cancel or poll any copy at any time.
#pragma once

#include <atomic>
#include <memory>

namespace vandrel::base {

class CancelToken {
 public:
  // Never cancelled.
  CancelToken() = default;
  // A live token, not yet cancelled.
  static CancelToken create() { return CancelToken(std::make_shared<std::atomic<bool>>(false)); }
  // A token over an existing shared flag (the flag's owner cancels it).
  static CancelToken over(std::shared_ptr<std::atomic<bool>> flag) { return CancelToken(std::move(flag)); }

  bool is_cancelled() const noexcept { return flag_ && flag_->load(std::memory_order_acquire); }
  // No effect on a token that can never be cancelled.
  void cancel() const noexcept {
    if (flag_) flag_->store(true, std::memory_order_release);
  }
  // Whether `cancel` can ever take effect on this token.
  bool cancellable() const noexcept { return flag_ != nullptr; }
  // The shared flag, for a poller that takes a plain flag (a child runner);
  // null for a token that can never be cancelled. Valid while a copy lives.
  const std::atomic<bool>* flag() const noexcept { return flag_.get(); }

 private:
  explicit CancelToken(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  std::shared_ptr<std::atomic<bool>> flag_;
};

} // namespace vandrel::base
