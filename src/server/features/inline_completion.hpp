// The records of the core's inline completion call.
#pragma once

#include <cstdint>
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

} // namespace vandrel::server
