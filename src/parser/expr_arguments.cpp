// Argument lists and the argument forms of builtins: parenthesised lists,
// print-style lists, block arguments, named unary calls, lvalue builtins.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<std::vector<Node>> Parser::parse_args() {
  return base::Err{not_implemented("parse_args")};
}

ParseResult<std::vector<Node>> Parser::parse_print_parens_args() {
  return base::Err{not_implemented("parse_print_parens_args")};
}

ParseResult<Node> Parser::parse_builtin_block() {
  return base::Err{not_implemented("parse_builtin_block")};
}

ParseResult<Node> Parser::parse_named_unary_statement_call(std::size_t start, std::string_view word) {
  (void)start;
  (void)word;
  return base::Err{not_implemented("parse_named_unary_statement_call")};
}

ParseResult<Node> Parser::parse_lvalue_builtin_assignment_tail(std::string_view word, Node call) {
  (void)word;
  (void)call;
  return base::Err{not_implemented("parse_lvalue_builtin_assignment_tail")};
}

} // namespace vandrel::parser
