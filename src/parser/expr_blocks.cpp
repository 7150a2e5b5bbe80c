// Blocks with their statement loop, label bodies, and the heads of C-style
// and implicit-variable for loops.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<Node> Parser::parse_block() {
  return base::Err{not_implemented("parse_block")};
}

ParseResult<Node> Parser::parse_label_statement_body() {
  return base::Err{not_implemented("parse_label_statement_body")};
}

ParseResult<Node> Parser::parse_c_style_or_implicit_foreach(std::size_t start) {
  (void)start;
  return base::Err{not_implemented("parse_c_style_or_implicit_foreach")};
}

} // namespace vandrel::parser
