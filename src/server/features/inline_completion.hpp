// The records of the core's inline completion call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/perl_env/environment.hpp"
#include "config/settings/server_config.hpp"
#include "ide/inline/openai_provider.hpp"
#include "ide/inline_rules/inline_item.hpp"
#include "ide/inline_rules/request_policy.hpp"
#include "ide/inline_rules/semantic_context.hpp"

namespace vandrel::server {

struct InlineCompletionQuery {
  std::string uri;
  std::uint32_t line = 0;
  std::uint32_t character = 0; // UTF-16 column
  std::optional<ide::inline_rules::InlineTriggerKind> trigger;
  std::optional<ide::inline_rules::SelectedCompletionInfo> selected;
};

// The items to answer, best first; `open` false when the document is not
// open (no items).
struct InlineCompletionAnswer {
  bool open = false;
  std::vector<ide::inline_rules::InlineCompletionItem> items;
};

// A streamed completion at a position of an open document.
struct InlineStreamQuery {
  std::string uri;
  std::uint32_t line = 0;
  std::uint32_t character = 0; // UTF-16 column
};

// The stream's way to the editor (`Core::inline_stream`), kept by the
// protocol side: the session the stream runs as (a newer stream at the same
// place, an edit or a close cancels it) and the progress values it sends.
// Called on the thread that runs the stream.
class InlineStreamChannel {
 public:
  virtual ~InlineStreamChannel() = default;
  // The stream starts; once, before anything else.
  virtual void open() = 0;
  virtual bool cancelled() const = 0;
  // One progress value: the whole text so far (none: no item) and whether
  // it is the last. The failure's text when it could not be sent.
  virtual std::optional<std::string> send(const std::optional<std::string>& text, bool final) = 0;
};

// How a streamed completion ended: what the request answers.
enum class InlineStreamEnd : std::uint8_t {
  NotOpen,  // the document is not open: nothing
  Offline,  // streaming is off, or no back end and `fallback` set: a plain inline completion
  Answered, // streamed (or nothing typed at the cursor to ask about): nothing more
};

// The AI back end (`Core::rebuild_ai_backend`): the variable the settings
// name by default for the key.
inline constexpr std::string_view kDefaultAiApiKeyEnv = "OPENAI_API_KEY";

// The key from the variable the settings name (empty: the default); while
// that is the default, else GEMINI_API_KEY, else GOOGLE_API_KEY: the first
// that is set, valid UTF-8 and not empty, taken unchanged.
std::optional<std::string> find_ai_api_key(const config::Environment& env, std::string_view api_key_env);

// The provider's fixed fields from a settings copy and the key.
ide::inline_completion::OpenAiProviderSettings ai_provider_settings(const config::AiCompletionConfig& settings,
                                                                     std::string api_key);

} // namespace vandrel::server
