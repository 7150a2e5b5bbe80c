/*
 * Both helpers keep no state: one hands quote parsing to the parser, the other tests a single
 * character.
 */
#include "workspace/extract/text_util.hpp"

#include "parser/support/text_utils.hpp"

namespace vandrel::workspace::extract {

std::optional<std::string_view> qw_content(std::string_view s) { return parser::parse_quote_operator_content(s, "qw"); }

bool is_sigil(char c) { return c == '$' || c == '%' || c == '&' || c == '*' || c == '@'; }

} // namespace vandrel::workspace::extract
