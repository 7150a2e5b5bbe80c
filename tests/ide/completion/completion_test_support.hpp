// Small helpers shared by the completion tests: readers of item lists, a
// document's symbol table, and the context of a cursor at a text's end.
#pragma once

#include "ide/completion/completion_context.hpp"
#include "ide/completion/completion_item.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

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

inline semantic::SymbolTable symbols_of(std::string_view text) {
  const auto outcome = parser::parse(text);
  return semantic::SymbolExtractor::new_with_source(text).extract(outcome.tree);
}

// The document is `text`; the prefix is the text's last characters, and
// the cursor is at its end.
inline CompletionContext context_at_end(std::string_view text, std::string_view prefix, std::string package = "main") {
  CompletionContext context;
  context.prefix = std::string(prefix);
  context.position = text.size();
  context.prefix_start = text.size() - prefix.size();
  context.current_package = std::move(package);
  return context;
}

} // namespace vandrel::ide::completion::testing
