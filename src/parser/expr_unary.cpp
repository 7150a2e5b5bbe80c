// Prefix operators: negation, references, file tests, ++/--, typeglobs and
// the other unary forms.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<Node> Parser::parse_unary() {
  return base::Err{not_implemented("parse_unary")};
}

ParseResult<Node> Parser::parse_unary_inner() {
  return base::Err{not_implemented("parse_unary_inner")};
}

bool Parser::is_typeglob_punct_terminator(std::optional<lexer::TokenKind> kind) {
  (void)kind;
  return false;
}

} // namespace vandrel::parser
