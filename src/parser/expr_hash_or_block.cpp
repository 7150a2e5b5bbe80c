// Whether "{" opens an anonymous hash or a block, and the keys of hash
// subscripts (barewords, keywords and quote-operator names as keys).
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<Node> Parser::parse_hash_or_block_with_context() {
  return base::Err{not_implemented("parse_hash_or_block_with_context")};
}

ParseResult<Node> Parser::parse_hash_subscript_key() {
  return base::Err{not_implemented("parse_hash_subscript_key")};
}

bool Parser::peek_is_keyword_bareword_key() {
  return false;
}

bool Parser::peek_is_quote_op_bareword() {
  return false;
}

ParseResult<Node> Parser::consume_as_bareword_identifier() {
  return base::Err{not_implemented("consume_as_bareword_identifier")};
}

ParseResult<Node> Parser::consume_as_bareword_string() {
  return base::Err{not_implemented("consume_as_bareword_string")};
}

} // namespace vandrel::parser
