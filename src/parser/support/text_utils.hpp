// Small stateless text helpers: qualified names, line bounds, indentation and
// the content of quote-like operators.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vandrel::parser {

// Splits at the last "::": (package part, last part). No "::": no package part.
std::pair<std::optional<std::string_view>, std::string_view> split_qualified_name(std::string_view name);

// [start, end) of the line (separated by line feeds only) that holds `offset`.
std::pair<std::size_t, std::size_t> line_bounds_at(std::string_view text, std::size_t offset);

// The blanks and tabs that begin the line holding `offset`.
std::string get_indent_at(std::string_view text, std::size_t offset);

// Only blanks and comments in [from, to) of `source` (`to` clamped to its
// end): no token stands there.
bool only_layout_between(std::string_view source, std::size_t from, std::size_t to);

// The text between the delimiters of a quote-like operator token such as
// `qw( a b )`, unchanged; none when the token is not that operator's form.
std::optional<std::string_view> parse_quote_operator_content(std::string_view token_text, std::string_view op);

} // namespace vandrel::parser
