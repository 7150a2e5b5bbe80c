// Recognisers of what the cursor line ends with: a `use` statement, a
// method call after `->`, a `return`, a guard, a condition or loop head, a
// test assertion, a sub declaration. Each answers whether the construct
// ends the text and, when it does, the part typed after its keyword (a
// view into the input).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vandrel::ide::inline_rules {

// The text ends with `keyword` at a word boundary: the text's start, white
// space or one of `!(),;{}` before it.
bool ends_with_keyword(std::string_view text, std::string_view keyword);
// Byte index of the last occurrence of `keyword` at a boundary.
std::optional<std::size_t> last_keyword_index(std::string_view text, std::string_view keyword);

std::optional<std::string_view> method_arrow_fragment(std::string_view text);
std::optional<std::string_view> use_completion_fragment(std::string_view text);
std::optional<std::string_view> module_statement_fragment(std::string_view text);
std::optional<std::string_view> return_expression_fragment(std::string_view text);
std::optional<std::string_view> guard_condition_fragment(std::string_view text);
// "if", "unless" or "while" when a condition head ends the text.
std::optional<std::string_view> condition_expression_prefix(std::string_view text);
std::optional<std::string_view> loop_binding_fragment(std::string_view text);

struct TestAssertionFragment {
  std::string_view name; // "ok" or "is"
  std::string_view fragment;
};
std::optional<TestAssertionFragment> test_assertion_fragment(std::string_view text);

// The name after the last `sub ` at a boundary, when nothing but the name
// (no `{`, no `(`) follows.
std::optional<std::string> match_sub_declaration(std::string_view text);

} // namespace vandrel::ide::inline_rules
