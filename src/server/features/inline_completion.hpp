// The records of the core's inline completion call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// How a streamed completion went (`Core::inline_stream`).
struct InlineStreamOutcome {
  enum class Kind : std::uint8_t {
    NoContext, // the cursor is where nothing is typed: nothing was asked
    NoBackend, // no AI back end is configured
    Streamed,  // the back end ran; `error` tells whether it failed
  };
  Kind kind = Kind::NoContext;
  std::optional<std::string> error; // the failure's display text
};

// Each partial text (the whole text so far) and whether it is the last;
// true stops the stream.
using InlineStreamChunkFn = std::function<bool(const std::string& text, bool done)>;

} // namespace vandrel::server
