// Error texts and the completion built on top of streaming.
#include "ide/inline/backend.hpp"

namespace vandrel::ide::inline_completion {

// Turns back-end failures into messages and reduces a stream of growing partial texts to one final
// completion.
std::string BackendError::display() const {
  switch (kind) {
    case BackendErrorKind::Transport: return "transport error: " + detail;
    case BackendErrorKind::Auth: return "auth error: " + detail;
    case BackendErrorKind::Provider: return "provider error: " + detail;
    case BackendErrorKind::Timeout: return "request timed out";
    case BackendErrorKind::RateLimited: return "rate limit exceeded";
    case BackendErrorKind::Cancelled: return "request cancelled";
  }
  // Reached only for a value outside the enumerators; without it the function could end without
  // returning a string.
  return "transport error: " + detail;
}

CompleteResult InlineCompletionBackend::complete(const BackendRequest& request) const {
  std::string kept;
  StreamResult streamed = stream(request, [&kept](BackendChunk chunk) {
    // Each chunk repeats all text so far, so it replaces the kept one; appending would duplicate
    // the beginning.
    kept = std::move(chunk.text);
    return chunk.done;
  });
  if (!streamed) return base::Err(std::move(streamed.error()));
  std::vector<std::string> out;
  if (!kept.empty()) out.push_back(std::move(kept));
  return out;
}

} // namespace vandrel::ide::inline_completion
