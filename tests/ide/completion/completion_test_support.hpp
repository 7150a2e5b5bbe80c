// Small readers of completion item lists shared by the completion tests.
#pragma once

#include "ide/completion/completion_item.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::completion::testing {

inline std::vector<std::string> item_labels(const CompletionItems& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.label);
  return out;
}

inline const CompletionItem* find_item(const CompletionItems& items, std::string_view label) {
  for (const auto& item : items)
    if (item.label == label) return &item;
  return nullptr;
}

} // namespace vandrel::ide::completion::testing
