// Declaration statements: subroutines and methods, packages and classes,
// fields, phase blocks, formats, data sections, variables, local, use and no.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  // The operation name leads the message, which lets a reader tell apart failures that share the
  // same constant 0 as second argument.
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<Node> Parser::parse_subroutine() {
  return base::Err{not_implemented("parse_subroutine")};
}

// The subroutine node is owned by this call. On the error path it is dropped, so a caller that
// still needs the tree must keep its own copy.
ParseResult<Node> Parser::finish_subroutine_statement(Node subroutine) {
  (void)subroutine;
  return base::Err{not_implemented("finish_subroutine_statement")};
}

ParseResult<Node> Parser::parse_method() {
  return base::Err{not_implemented("parse_method")};
}

ParseResult<Node> Parser::parse_package() {
  return base::Err{not_implemented("parse_package")};
}

ParseResult<Node> Parser::parse_class() {
  return base::Err{not_implemented("parse_class")};
}

// Reads neither the look-ahead nor other parser state, so it can be asked at any point without
// disturbing a parse.
bool Parser::is_field_declaration_context() {
  return false;
}

ParseResult<Node> Parser::parse_adjust_block() {
  return base::Err{not_implemented("parse_adjust_block")};
}

ParseResult<Node> Parser::parse_phase_block() {
  return base::Err{not_implemented("parse_phase_block")};
}

ParseResult<Node> Parser::parse_format() {
  return base::Err{not_implemented("parse_format")};
}

// The token stream stays where it was, so whatever follows is still there for the caller to read
// or skip after the error.
ParseResult<Node> Parser::parse_data_section() {
  return base::Err{not_implemented("parse_data_section")};
}

ParseResult<Node> Parser::parse_variable_declaration() {
  return base::Err{not_implemented("parse_variable_declaration")};
}

ParseResult<Node> Parser::parse_local_statement() {
  return base::Err{not_implemented("parse_local_statement")};
}

ParseResult<Node> Parser::parse_use() {
  return base::Err{not_implemented("parse_use")};
}

ParseResult<Node> Parser::parse_no() {
  return base::Err{not_implemented("parse_no")};
}

} // namespace vandrel::parser
