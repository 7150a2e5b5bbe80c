// The item the table-driven completion sources start from: it replaces the
// typed prefix, inserts and filters on its label and sorts in its source's rank.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "ide/completion/completion_context.hpp"
#include "ide/completion/completion_item.hpp"

namespace vandrel::ide::completion {

// `rank` is the family's sort prefix ("3_"); the label follows it.
inline CompletionItem prefix_item(const CompletionContext& context, std::string_view label, CompletionKind kind,
                                  std::string_view rank) {
  CompletionItem item;
  item.label = std::string(label);
  item.kind = kind;
  item.insert_text = item.label;
  item.sort_text = std::string(rank) + item.label;
  item.filter_text = item.label;
  item.text_edit_range = std::pair{context.prefix_start, context.position};
  return item;
}

} // namespace vandrel::ide::completion
