// What an inline completion request does to the items it found: keep those
// that agree with the entry selected in the editor's completion list, and
// for an automatic trigger only one short, self-contained statement.
#pragma once

#include "ide/inline_rules/inline_item.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::ide::inline_rules {

enum class InlineTriggerKind : std::uint8_t { Invoked, Automatic };

struct SelectedCompletionInfo {
  std::string text;
  InlineRange range;
};

// Without a selection the items stay. A selection over two lines keeps
// nothing; otherwise an item stays when its text begins with the selected
// text and its range is the selected one, or it has none and the selected
// range is empty at the cursor (it then takes that range).
std::vector<InlineCompletionItem> constrain_to_selected_info(std::vector<InlineCompletionItem> items,
                                                             const std::optional<SelectedCompletionInfo>& selected,
                                                             std::uint32_t line, std::uint32_t character);

// An automatic trigger keeps the first item that reads as one short
// statement: at most 80 characters, ending in `;`, without brackets,
// sigils, line breaks or `...`. Other triggers keep every item.
std::vector<InlineCompletionItem> apply_trigger_policy(std::vector<InlineCompletionItem> items,
                                                       std::optional<InlineTriggerKind> trigger);

} // namespace vandrel::ide::inline_rules
