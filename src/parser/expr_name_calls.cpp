// Calls of a bare name with parentheses, a block or a bracket ("foo(1)",
// "map { ... } @x", "print {$fh} ...", "push [1], 2"), and "qw(...)" as a name.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<Node> Parser::parse_name_call_with_parens(Node term) {
  (void)term;
  return base::Err{not_implemented("parse_name_call_with_parens")};
}

ParseResult<std::optional<Node>> Parser::try_parse_name_call_with_brace(Node& term) {
  (void)term;
  return base::Err{not_implemented("try_parse_name_call_with_brace")};
}

ParseResult<std::optional<Node>> Parser::try_parse_name_call_with_bracket(Node& term) {
  (void)term;
  return base::Err{not_implemented("try_parse_name_call_with_bracket")};
}

ParseResult<std::optional<Node>> Parser::try_parse_caller_increment_call(Node& term) {
  (void)term;
  return base::Err{not_implemented("try_parse_caller_increment_call")};
}

} // namespace vandrel::parser
