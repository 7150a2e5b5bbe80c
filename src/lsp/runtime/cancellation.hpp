// Per-request cancellation state, one registry per connection (so two
// clients using the same ids never cancel each other's requests): the ids in
// flight with the cancels they received, the tokens of the
// cancellation-aware requests whose shared flag a cancel notification sets,
// clean-up contexts that explain a cancellation, and the enhanced cancelled
// answer.
// Thread-safe: every operation may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/cancel_token.hpp"
#include "lsp/protocol/json_rpc.hpp"

namespace vandrel::lsp {

class VandrelCancellationToken {
 public:
  VandrelCancellationToken(JsonRpcId request_id, std::string method);

  const JsonRpcId& request_id() const { return request_id_; }
  const std::string& method() const { return method_; }
  bool is_cancelled() const { return cancelled_.is_cancelled(); }
  void cancel() const { cancelled_.cancel(); }
  // What the request's engine polls: set by `cancel` on any copy.
  const base::CancelToken& cancel_token() const { return cancelled_; }
  std::chrono::steady_clock::time_point created_at() const { return created_at_; }
  std::uint64_t created_at_ms() const { return created_at_ms_; }

 private:
  JsonRpcId request_id_;
  std::string method_;
  base::CancelToken cancelled_; // shared by every copy
  std::chrono::steady_clock::time_point created_at_;
  std::uint64_t created_at_ms_;
};

struct ProviderCleanupContext {
  std::string method;
  std::chrono::steady_clock::time_point registered_at = std::chrono::steady_clock::now();
  JsonBox original_params;
  std::function<void()> cleanup; // run once when the request is cancelled
};

class CancellationRegistry {
 public:
  static constexpr std::size_t kCacheCapacity = 100;

  // --- both parts ------------------------------------------------------------
  // A `$/cancelRequest`: the registered token's flag is set (its clean-up
  // run) and, when the id is in flight, the cancel is remembered.
  void cancel_notification(const JsonRpcId& id);
  // What a request's handler polls: the registered token's flag, else the
  // in-flight one's; one that is never cancelled for an id in neither.
  base::CancelToken request_token(const JsonRpcId& id);

  // --- ids in flight ---------------------------------------------------------
  // Kept only while their request is in flight: an id is forgotten once its
  // request is answered, and a cancel for an id not in flight is ignored, so
  // the set stays bounded and a reused id runs normally.
  void begin(const JsonRpcId& id);          // the request was accepted for running
  bool cancel(const JsonRpcId& id);         // false when the id is not in flight
  bool contains(const JsonRpcId& id) const; // a cancel was received
  void clear_cancel(const JsonRpcId& id);   // forget the cancel, keep in flight
  // What the request's engine polls: cancelled with the id, fresh after
  // clear_cancel; never cancelled for an id not in flight.
  base::CancelToken token(const JsonRpcId& id) const;
  void finish(const JsonRpcId& id);         // answered (or dropped)
  void clear();                             // forget every cancel
  std::size_t cancelled_count() const;
  std::size_t in_flight_count() const;

  // --- tokens of the cancellation-aware requests ----------------------------

  void register_token(const VandrelCancellationToken& token);
  void register_cleanup(const JsonRpcId& id, ProviderCleanupContext context);
  // Never waits for a lock: false when a writer holds it right now.
  bool is_cancelled(const JsonRpcId& id) const;
  std::optional<VandrelCancellationToken> get_token(const JsonRpcId& id);
  // The token the request's engine polls: the registered one's, or one that
  // is never cancelled when the request has none.
  base::CancelToken cancel_token(const JsonRpcId& id);
  // Sets the token's flag and takes the clean-up context out (running its action).
  std::optional<ProviderCleanupContext> cancel_request(const JsonRpcId& id);
  void remove_request(const JsonRpcId& id);

  std::size_t cached_tokens() const;
  std::size_t registered_tokens() const;

 private:
  mutable std::shared_mutex tokens_mu_;
  std::unordered_map<JsonRpcId, VandrelCancellationToken> tokens_;
  mutable std::mutex cleanup_mu_;
  std::unordered_map<JsonRpcId, ProviderCleanupContext> cleanup_contexts_;
  mutable std::shared_mutex cache_mu_;
  std::unordered_map<JsonRpcId, VandrelCancellationToken> token_cache_;
  // The ids in flight; never held with the locks above.
  mutable std::mutex flight_mu_;
  std::unordered_set<JsonRpcId> cancelled_;
  struct InFlight {
    std::uint32_t count = 0;
    base::CancelToken token = base::CancelToken::create();
  };
  std::unordered_map<JsonRpcId, InFlight> in_flight_;
};

// The registry under the name of its in-flight part.
using CancelledRequests = CancellationRegistry;

// Removes the request's entries when it goes out of scope.
class RequestCleanupGuard {
 public:
  RequestCleanupGuard(CancellationRegistry& registry, std::optional<JsonRpcId> id)
      : registry_(registry), id_(std::move(id)) {}
  ~RequestCleanupGuard() {
    if (id_) registry_.remove_request(*id_);
  }
  RequestCleanupGuard(const RequestCleanupGuard&) = delete;
  RequestCleanupGuard& operator=(const RequestCleanupGuard&) = delete;

 private:
  CancellationRegistry& registry_;
  std::optional<JsonRpcId> id_;
};

JsonRpcResponse enhanced_cancelled_response(const VandrelCancellationToken& token,
                                            const std::optional<ProviderCleanupContext>& context);

} // namespace vandrel::lsp
