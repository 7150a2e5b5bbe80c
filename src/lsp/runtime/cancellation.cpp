// Cancellation registry. Lock order: no operation waits for one lock while
// holding another; get_token only tries the cache's write lock; the
// in-flight lock is never held with another.
#include "lsp/runtime/cancellation.hpp"


#include "lsp/protocol/errors.hpp"

namespace vandrel::lsp {


// Keeps two separate records per request id: a counted in-flight entry with its own flag, and a
// registered token whose copies share one flag, with a read cache in front and an optional
// clean-up context beside it. cancel_notification marks both records, and request_token prefers
// the registered token over the in-flight one. begin is paired with finish, and register_token
// with remove_request; neither pair erases what the other stored.
VandrelCancellationToken::VandrelCancellationToken(JsonRpcId request_id, std::string method)
    : request_id_(std::move(request_id)),
      method_(std::move(method)),
      cancelled_(base::CancelToken::create()),
      created_at_(std::chrono::steady_clock::now()),
      created_at_ms_(unix_time_ms()) {}

void CancellationRegistry::cancel_notification(const JsonRpcId& id) {
  cancel_request(id);
  cancel(id);
}

base::CancelToken CancellationRegistry::request_token(const JsonRpcId& id) {
  if (const auto registered = get_token(id)) return registered->cancel_token();
  return token(id);
}

// Counts rather than flags, so an id begun twice stays in flight until its second finish; both
// uses share one token.
void CancellationRegistry::begin(const JsonRpcId& id) {
  std::lock_guard lock(flight_mu_);
  ++in_flight_[id].count;
}

bool CancellationRegistry::cancel(const JsonRpcId& id) {
  std::lock_guard lock(flight_mu_);
  auto it = in_flight_.find(id);
  if (it == in_flight_.end()) return false;
  // Reached only for an id in flight, so finish can drop the mark together with the entry and
  // cancelled_ cannot outgrow in_flight_.
  cancelled_.insert(id);
  it->second.token.cancel();
  return true;
}

bool CancellationRegistry::contains(const JsonRpcId& id) const {
  std::lock_guard lock(flight_mu_);
  return cancelled_.contains(id);
}

void CancellationRegistry::clear_cancel(const JsonRpcId& id) {
  std::lock_guard lock(flight_mu_);
  if (cancelled_.erase(id) == 0) return;
  // A set flag is replaced, not reset: tokens handed out before this stay cancelled, and only
  // later calls to token see the fresh one.
  if (auto it = in_flight_.find(id); it != in_flight_.end()) it->second.token = base::CancelToken::create();
}

base::CancelToken CancellationRegistry::token(const JsonRpcId& id) const {
  std::lock_guard lock(flight_mu_);
  auto it = in_flight_.find(id);
  return it == in_flight_.end() ? base::CancelToken() : it->second.token;
}

void CancellationRegistry::finish(const JsonRpcId& id) {
  std::lock_guard lock(flight_mu_);
  auto it = in_flight_.find(id);
  if (it == in_flight_.end()) return;
  // With a count of 2, the first finish leaves 1 and keeps both the entry and any cancel; the
  // second reaches 0 and forgets them.
  if (--it->second.count == 0) {
    in_flight_.erase(it);
    cancelled_.erase(id);
  }
}

void CancellationRegistry::clear() {
  std::lock_guard lock(flight_mu_);
  for (const auto& id : cancelled_)
    if (auto it = in_flight_.find(id); it != in_flight_.end()) it->second.token = base::CancelToken::create();
  cancelled_.clear();
}

std::size_t CancellationRegistry::cancelled_count() const {
  std::lock_guard lock(flight_mu_);
  return cancelled_.size();
}

std::size_t CancellationRegistry::in_flight_count() const {
  std::lock_guard lock(flight_mu_);
  return in_flight_.size();
}

void CancellationRegistry::register_token(const VandrelCancellationToken& token) {
  {
    std::unique_lock lock(cache_mu_);
    token_cache_.erase(token.request_id());
  }
  std::unique_lock lock(tokens_mu_);
  tokens_.insert_or_assign(token.request_id(), token);
}

void CancellationRegistry::register_cleanup(const JsonRpcId& id, ProviderCleanupContext context) {
  std::lock_guard lock(cleanup_mu_);
  cleanup_contexts_.insert_or_assign(id, std::move(context));
}

bool CancellationRegistry::is_cancelled(const JsonRpcId& id) const {
  {
    // A busy cache is treated like a miss and falls through to tokens_. A hit can answer alone,
    // because the cached copy shares its flag with the registered token.
    std::shared_lock lock(cache_mu_, std::try_to_lock);
    if (lock.owns_lock()) {
      auto it = token_cache_.find(id);
      if (it != token_cache_.end()) return it->second.is_cancelled();
    }
  }
  std::shared_lock lock(tokens_mu_, std::try_to_lock);
  // False here means "not known to be cancelled", so a caller that must not miss a cancel has to
  // ask again.
  if (!lock.owns_lock()) return false;
  auto it = tokens_.find(id);
  return it != tokens_.end() && it->second.is_cancelled();
}

std::optional<VandrelCancellationToken> CancellationRegistry::get_token(const JsonRpcId& id) {
  {
    std::shared_lock lock(cache_mu_);
    auto it = token_cache_.find(id);
    if (it != token_cache_.end()) return it->second;
  }
  std::shared_lock lock(tokens_mu_);
  auto it = tokens_.find(id);
  if (it == tokens_.end()) return std::nullopt;
  VandrelCancellationToken copy = it->second;
  // Filling the cache is optional, so a busy lock just skips it. The shared lock on tokens_mu_ is
  // still held, which keeps remove_request from erasing the token until this copy is stored.
  std::unique_lock cache(cache_mu_, std::try_to_lock);
  if (cache.owns_lock()) {
    // At 100 entries the whole cache is emptied and this token becomes its only entry; the others
    // are found again through tokens_.
    if (token_cache_.size() >= kCacheCapacity) token_cache_.clear();
    token_cache_.insert_or_assign(id, copy);
  }
  return copy;
}

base::CancelToken CancellationRegistry::cancel_token(const JsonRpcId& id) {
  if (auto token = get_token(id)) return token->cancel_token();
  return {};
}

std::optional<ProviderCleanupContext> CancellationRegistry::cancel_request(const JsonRpcId& id) {
  {
    std::shared_lock lock(tokens_mu_);
    auto it = tokens_.find(id);
    // Setting the shared flag reaches the cached copy and the engine's copy too, so the cache
    // needs no update.
    if (it != tokens_.end()) it->second.cancel();
  }
  std::lock_guard lock(cleanup_mu_);
  auto it = cleanup_contexts_.find(id);
  if (it == cleanup_contexts_.end()) return std::nullopt;
  ProviderCleanupContext context = std::move(it->second);
  // Erased before the action runs, so a second cancel finds no context and returns nothing. The
  // action runs under cleanup_mu_ and must not call back into register_cleanup, cancel_request or
  // remove_request.
  cleanup_contexts_.erase(it);
  if (context.cleanup) context.cleanup();
  return context;
}

void CancellationRegistry::remove_request(const JsonRpcId& id) {
  {
    // Tokens go before the cache: once this lock is granted, no get_token is still copying the old
    // token, so the cache erase below removes the last copy.
    std::unique_lock lock(tokens_mu_);
    tokens_.erase(id);
  }
  {
    std::unique_lock lock(cache_mu_);
    token_cache_.erase(id);
  }
  std::lock_guard lock(cleanup_mu_);
  cleanup_contexts_.erase(id);
}

std::size_t CancellationRegistry::cached_tokens() const {
  std::shared_lock lock(cache_mu_);
  return token_cache_.size();
}

std::size_t CancellationRegistry::registered_tokens() const {
  std::shared_lock lock(tokens_mu_);
  return tokens_.size();
}

namespace {
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  auto d = std::chrono::steady_clock::now() - since;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}
} // namespace

// A context's method wins over the token's. The two durations start at different points: with a
// token made 50 ms ago and a context registered 30 ms ago, latency_ms is 50 and cancelled_at_ms is
// 30.
JsonRpcResponse enhanced_cancelled_response(const VandrelCancellationToken& token,
                                            const std::optional<ProviderCleanupContext>& context) {
  const std::string& method = context ? context->method : token.method();
  CancelledRequestData data;
  if (context) {
    data.cancelled_at_ms = elapsed_ms(context->registered_at);
    // Points into the caller's context, which has to live until cancelled_request_data has read it
    // below.
    data.original_params = &context->original_params;
  }
  data.latency_ms = elapsed_ms(token.created_at());
  data.provider = method;
  data.request_id = token.request_id();
  data.timestamp_ms = token.created_at_ms();
  JsonRpcResponse response;
  response.id = token.request_id();
  response.error = JsonRpcError{error_code::RequestCancelled,
                                "Request cancelled - " + std::string(provider_name(method)) + " provider",
                                cancelled_request_data(data)};
  return response;
}

} // namespace vandrel::lsp
