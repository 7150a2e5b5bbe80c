// Primary terms: the dispatch on the first token of a term, qualified
// identifiers, and the keyword-as-hash-key boundary.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<Node> Parser::parse_primary_inner() {
  return base::Err{not_implemented("parse_primary_inner")};
}

ParseResult<Node> Parser::parse_qualified_identifier() {
  return base::Err{not_implemented("parse_qualified_identifier")};
}

bool Parser::is_keyword_hash_key_boundary() {
  return false;
}

bool Parser::is_simple_scalar_variable(std::string_view text) {
  (void)text;
  return false;
}

} // namespace vandrel::parser
