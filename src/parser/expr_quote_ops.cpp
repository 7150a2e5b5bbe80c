// Quote-like operators whose word arrives as its own token (q, qq, qw, qr,
// qx, m, s), rebuilt from the following tokens; qw word lists.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<Node> Parser::parse_quote_operator() {
  return base::Err{not_implemented("parse_quote_operator")};
}

ParseResult<std::string> Parser::parse_quote_operator_substitution_replacement(char32_t open, char32_t close) {
  (void)open;
  (void)close;
  return base::Err{not_implemented("parse_quote_operator_substitution_replacement")};
}

ParseResult<std::string> Parser::parse_quote_operator_substitution_modifiers() {
  return base::Err{not_implemented("parse_quote_operator_substitution_modifiers")};
}

ParseResult<std::vector<std::string>> Parser::parse_qw_words() {
  return base::Err{not_implemented("parse_qw_words")};
}

bool Parser::is_delimiter_recovery_point() {
  return false;
}

std::string strip_qw_comments(std::string_view body) {
  return std::string(body);
}

bool consume_balanced_in_interpolated_string(std::string_view text, std::size_t open_index, char open,
                                             char close, std::size_t limit) {
  (void)text;
  (void)open_index;
  (void)open;
  (void)close;
  (void)limit;
  return false;
}

} // namespace vandrel::parser
