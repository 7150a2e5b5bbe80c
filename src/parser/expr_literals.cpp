// Literal terms: numbers, strings, quote-like tokens, patterns, substitutions,
// transliterations, word lists, version strings and heredoc introducers.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<Node> Parser::parse_literal_term() {
  return base::Err{not_implemented("parse_literal_term")};
}

void Parser::record_unclosed_interpolation_delimiter(std::string_view text, std::size_t start) {
  (void)text;
  (void)start;
}

} // namespace vandrel::parser
