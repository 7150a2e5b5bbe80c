// Parenthesised lists, anonymous arrays, closing delimiters with the
// inserted-closer recovery, and autoquoting of keys before "=>".
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseStatus Parser::expect_closing_delimiter(lexer::TokenKind kind) {
  (void)kind;
  return base::Err{not_implemented("expect_closing_delimiter")};
}

ParseStatus Parser::consume_redundant_commas() {
  return base::Err{not_implemented("consume_redundant_commas")};
}

void Parser::autoquote_fat_arrow_key(Node& node) {
  (void)node;
}

ParseResult<Node> Parser::parse_parenthesized_term() {
  return base::Err{not_implemented("parse_parenthesized_term")};
}

ParseResult<Node> Parser::parse_anonymous_array() {
  return base::Err{not_implemented("parse_anonymous_array")};
}

} // namespace vandrel::parser
