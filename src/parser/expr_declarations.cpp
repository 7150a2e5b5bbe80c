// Declarations used as expressions ("my ($a, $b) = @_"), and eval and do terms.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<Node> Parser::parse_declaration_expression() {
  return base::Err{not_implemented("parse_declaration_expression")};
}

ParseResult<Node> Parser::parse_variable_list_item() {
  return base::Err{not_implemented("parse_variable_list_item")};
}

ParseResult<Node> Parser::parse_eval() {
  return base::Err{not_implemented("parse_eval")};
}

ParseResult<Node> Parser::parse_do() {
  return base::Err{not_implemented("parse_do")};
}

} // namespace vandrel::parser
