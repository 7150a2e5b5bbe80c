// The AI back end that talks to an OpenAI-style completion endpoint (chat
// completions or responses), always streamed as server-sent events.
// Immutable after construction except for its token bucket, which its own
// mutex guards for the admission arithmetic alone; any number of exchanges
// may run on one provider at once.
#pragma once

#include "ide/inline/backend.hpp"
#include "ide/inline/token_bucket.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vandrel::ide::inline_completion {

struct OpenAiProviderSettings {
  std::string endpoint; // posted to as is; may be empty (every call then fails)
  std::string model;
  std::string api_key;  // never empty
  // The header carrying the key: a name the settings layer accepted.
  std::string api_key_header = "Authorization";
  std::optional<std::string> api_key_prefix; // absent: the key goes bare
  std::uint32_t max_inflight = 1;     // bucket capacity
  double rate_limit_rps = 1.0;        // bucket refill per second
};

class OpenAiProvider final : public InlineCompletionBackend {
 public:
  using Clock = std::function<TokenBucket::Clock::time_point()>;

  // The bucket starts full, stamped with `clock()` (the steady clock unless
  // a test passes its own).
  explicit OpenAiProvider(OpenAiProviderSettings settings, Clock clock = {});

  StreamResult stream(const BackendRequest& request, const ChunkCallback& on_chunk) const override;

  const OpenAiProviderSettings& settings() const { return settings_; }

 private:
  bool admit() const;

  const OpenAiProviderSettings settings_;
  const Clock clock_;
  mutable std::mutex bucket_mu_;
  mutable TokenBucket bucket_;
  // The clear-text refusal is told once per provider, not per keystroke.
  mutable std::atomic<bool> clear_text_warned_{false};
};

} // namespace vandrel::ide::inline_completion
