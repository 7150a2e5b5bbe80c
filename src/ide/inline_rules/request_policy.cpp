/*
 * Narrows a finished list of inline completions to what the request allows. Both public functions
 * take the list by value, keep its order and move the survivors out. Insert texts are never
 * altered; the one change made is to give an item the selected range.
 */
#include "ide/inline_rules/request_policy.hpp"

#include "base/utf8.hpp"
#include "ide/inline_rules/line_scan.hpp"

namespace vandrel::ide::inline_rules {

std::vector<InlineCompletionItem> constrain_to_selected_info(std::vector<InlineCompletionItem> items,
                                                             const std::optional<SelectedCompletionInfo>& selected,
                                                             std::uint32_t line, std::uint32_t character) {
  if (!selected) return items;
  const InlineRange& r = selected->range;
  if (r.start_line != r.end_line) return {};
  // An item without a range is inserted at the cursor. If the selection covers a typed `pri`, such
  // an item would not replace those letters, so it is dropped.
  const bool empty_at_cursor =
      r.start_line == line && r.start_character == character && r.end_line == line && r.end_character == character;
  std::vector<InlineCompletionItem> out;
  for (auto& item : items) {
    if (!item.insert_text.starts_with(selected->text)) continue;
    if (item.range) {
      if (*item.range == r) out.push_back(std::move(item));
    } else if (empty_at_cursor) {
      item.range = r;
      out.push_back(std::move(item));
    }
  }
  return out;
}

namespace {

bool short_statement(std::string_view text) {
  const std::string_view t = base::trim(text, base::unicode_white_space);
  if (t.empty() || t.back() != ';') return false;
  std::size_t chars = 0;
  // Counts decoded characters, not bytes, so non-ASCII text gets the same limit.
  for (std::size_t i = 0; i < t.size(); i += base::decode_utf8(t, i).len) ++chars;
  if (chars > 80) return false;
  if (t.find_first_of("()[]{}$@%\n\r") != std::string_view::npos) return false;
  return t.find("...") == std::string_view::npos;
}

} // namespace

std::vector<InlineCompletionItem> apply_trigger_policy(std::vector<InlineCompletionItem> items,
                                                       std::optional<InlineTriggerKind> trigger) {
  // A request without a trigger kind also keeps its whole list.
  if (trigger != InlineTriggerKind::Automatic) return items;
  for (auto& item : items)
    if (short_statement(item.insert_text)) return {std::move(item)};
  return {};
}

} // namespace vandrel::ide::inline_rules
