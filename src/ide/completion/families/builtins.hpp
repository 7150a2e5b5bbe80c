// Perl's builtin functions as completion items: the fixed set of 214 names
// and, for 139 of them, an insert text, a signature and a description.
#pragma once

#include <optional>
#include <string_view>
#include <unordered_set>

#include "ide/completion/completion_context.hpp"
#include "ide/completion/completion_item.hpp"

namespace vandrel::ide::completion {

using BuiltinNameSet = std::unordered_set<std::string_view>;

// The 214 builtin names offered by completion (a set of its own: it differs
// from the lexer's builtin set and from the signature table's keys).
BuiltinNameSet create_builtins();

struct BuiltinCompletionInfo {
  std::string_view insert_text;
  std::string_view signature;
  std::string_view description;
};

// The metadata of a name, or nothing for the 75 names that take the default
// texts ("built-in function", "Perl built-in function.").
std::optional<BuiltinCompletionInfo> builtin_completion_info(std::string_view name);

// One item per builtin that starts with the context's prefix.
void add_builtin_items(CompletionItems& items, const CompletionContext& context, const BuiltinNameSet& names);

} // namespace vandrel::ide::completion
