// Fixed word classes of Perl builtins that steer how a call's arguments are
// parsed (named unary, nullary, block-list, optional-argument, lvalue).
#include "parser/parser.hpp"

namespace vandrel::parser {

bool Parser::is_builtin_function(std::string_view word) {
  (void)word;
  return false;
}

bool Parser::is_nullary_builtin(std::string_view word) {
  (void)word;
  return false;
}

bool Parser::is_block_list_func(std::string_view word) {
  (void)word;
  return false;
}

bool Parser::is_optional_arg_builtin(std::string_view word) {
  (void)word;
  return false;
}

bool Parser::is_lvalue_builtin(std::string_view word) {
  (void)word;
  return false;
}

std::optional<std::string_view> Parser::core_qualified_builtin_name(std::string_view word) {
  (void)word;
  return std::nullopt;
}

} // namespace vandrel::parser
