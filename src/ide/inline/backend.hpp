// The AI completion back end as the server sees it: one request record, the
// partial texts it streams back, and its failures as values. Back ends are
// shared by reference counting and used read-only from several threads at
// once; both operations block the calling thread for the whole exchange.
#pragma once

#include "base/result.hpp"
#include "ide/inline/inline_context.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace vandrel::ide::inline_completion {

struct BackendRequest {
  PreparedInlineCompletionContext context;
  // Overall time-out of the exchange, connecting to the end of the answer.
  std::uint64_t timeout_ms = 1800;
  std::uint32_t max_output_tokens = 64;
};

struct BackendChunk {
  // Everything received so far, not only the newest piece.
  std::string text;
  // The service marked the completion finished, or the stream ended.
  bool done = false;
};

// Called once per partial result on the exchange's thread; true asks the
// exchange to stop reading, which ends it without error.
using ChunkCallback = std::function<bool(BackendChunk)>;

// In declaration order; `Provider` and `Cancelled` are never produced by
// the HTTP back end but belong to the vocabulary its callers share.
enum class BackendErrorKind : std::uint8_t { Transport, Auth, Provider, Timeout, RateLimited, Cancelled };

struct BackendError {
  BackendErrorKind kind = BackendErrorKind::Transport;
  // The failure's own description (Transport, Auth, Provider only).
  std::string detail;

  static BackendError transport(std::string detail) { return {BackendErrorKind::Transport, std::move(detail)}; }
  static BackendError auth(std::string detail) { return {BackendErrorKind::Auth, std::move(detail)}; }
  static BackendError provider(std::string detail) { return {BackendErrorKind::Provider, std::move(detail)}; }
  static BackendError timeout() { return {BackendErrorKind::Timeout, {}}; }
  static BackendError rate_limited() { return {BackendErrorKind::RateLimited, {}}; }
  static BackendError cancelled() { return {BackendErrorKind::Cancelled, {}}; }

  // The user-facing message ("transport error: ...", "request timed out").
  std::string display() const;

  friend bool operator==(const BackendError&, const BackendError&) = default;
};

using StreamResult = base::Result<std::monostate, BackendError>;
using CompleteResult = base::Result<std::vector<std::string>, BackendError>;

class InlineCompletionBackend {
 public:
  virtual ~InlineCompletionBackend() = default;

  // The finished completion: the last chunk's text (zero or one entry, none
  // for an empty text). Partial text is dropped when the stream fails.
  virtual CompleteResult complete(const BackendRequest& request) const;

  // Hands every partial result to `on_chunk` until the answer ends, the
  // callback asks to stop, or a failure occurs.
  virtual StreamResult stream(const BackendRequest& request, const ChunkCallback& on_chunk) const = 0;
};

} // namespace vandrel::ide::inline_completion
