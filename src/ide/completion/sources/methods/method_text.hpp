// How a method item after an arrow is written into the document: the name
// and "()" replace only the method name typed after the arrow, so the
// receiver and the arrow stay; after a lone "-" the ">" is added.
#pragma once

#include "ide/completion/completion_context.hpp"
#include "ide/completion/completion_item.hpp"

#include <string>
#include <string_view>

namespace vandrel::ide::completion {

struct MethodArrowPrefix {
  std::string_view receiver_prefix; // the receiver with its "->"
  std::string_view method_prefix;   // what follows the last "->"
};

inline MethodArrowPrefix split_arrow_prefix(std::string_view prefix) {
  const auto arrow = prefix.rfind("->");
  if (arrow == std::string_view::npos) return {{}, prefix};
  return {prefix.substr(0, arrow + 2), prefix.substr(arrow + 2)};
}

// Sets the item's insert text and range for method `name`.
inline void set_method_insertion(CompletionItem& item, const CompletionContext& context, std::string_view text,
                                 std::string_view name) {
  const std::string_view method_prefix = split_arrow_prefix(context.prefix).method_prefix;
  const std::size_t position = context.position;
  const std::size_t start = position >= method_prefix.size() ? position - method_prefix.size() : position;
  const bool lone_dash = method_prefix.empty() && position >= 1 && position <= text.size() &&
                         text[position - 1] == '-' && (position < 2 || text[position - 2] != '-');
  std::string insert = lone_dash ? ">" : "";
  insert += name;
  insert += "()";
  item.insert_text = std::move(insert);
  item.text_edit_range = std::pair{start, position};
}

} // namespace vandrel::ide::completion
