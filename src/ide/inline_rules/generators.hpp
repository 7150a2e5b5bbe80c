// Texts and items the rules build from semantic facts: test-assertion
// arguments, guard conditions, sub bodies, method and variable items.
#pragma once

#include "ide/inline_rules/inline_item.hpp"
#include "ide/inline_rules/semantic_context.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::inline_rules {

inline constexpr std::array<std::string_view, 5> kDatabaseHandleMethods{
    "prepare", "do", "selectrow_array", "selectall_arrayref", "disconnect"};
inline constexpr std::array<std::string_view, 4> kStatementHandleMethods{"execute", "fetchrow_hashref",
                                                                         "fetchrow_array", "finish"};

// The first scalar named got, value, actual, result, status or success.
std::optional<VariableFact> preferred_test_actual_variable(const std::vector<VariableFact>& variables);
// «$got, 'test description');» in a test file.
std::optional<std::string> preferred_ok_assertion_arguments(const SemanticInlineContext& s);
// «$got, $expected, 'test description');» in a test file.
std::optional<std::string> preferred_is_assertion_arguments(const SemanticInlineContext& s);
// A scalar that reads as a condition (`$ok`, `$is_ready`, ...), else the
// first scalar other than `$self`.
std::optional<std::string> preferred_guard_condition(const std::vector<VariableFact>& variables);
// The body of a new sub, by its name (constructor, accessor, predicate).
std::string generate_smart_body(std::string_view name, ArgumentStyle style);

// `name()` / `name` for each name that the typed fragment begins.
template <typename Names> std::vector<InlineCompletionItem> method_call_items(const Names& names, std::string_view f) {
  std::vector<InlineCompletionItem> out;
  for (const auto& n : names) {
    const std::string name(n);
    const std::string call = name + "()";
    if (f.empty() || name.starts_with(f) || call.starts_with(f)) out.push_back(InlineCompletionItem::of(call, name));
  }
  return out;
}
std::vector<InlineCompletionItem> indexed_package_method_items(const std::vector<InlinePackageMethodFact>& records,
                                                               std::string_view package, std::string_view f);
std::vector<InlineCompletionItem> variable_return_items(const std::vector<VariableFact>& variables,
                                                        std::string_view f);

} // namespace vandrel::ide::inline_rules
