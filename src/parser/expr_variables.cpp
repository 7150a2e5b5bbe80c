// Variables, sigil forms and dereferences ("$x", "@{...}", "$#a", "&$code(...)").
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  // The view is copied into a `std::string` first because the suffix is appended with `+`. The
  // position is always 0, so the message names the operation but not the place in the source.
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

// Reports the error before reading any token, so the token stream stands where it did before the
// call.
ParseResult<Node> Parser::parse_variable() {
  return base::Err{not_implemented("parse_variable")};
}

ParseResult<Node> Parser::parse_variable_from_sigil() {
  return base::Err{not_implemented("parse_variable_from_sigil")};
}

// `ampersand_start` does not reach the error, which carries position 0 whatever offset is passed.
ParseResult<Node> Parser::parse_code_dereference(std::size_t ampersand_start) {
  (void)ampersand_start;
  return base::Err{not_implemented("parse_code_dereference")};
}

ParseResult<Node> Parser::parse_qualified_scalar_tail(std::string name, std::size_t start, std::size_t end) {
  (void)name;
  (void)start;
  (void)end;
  return base::Err{not_implemented("parse_qualified_scalar_tail")};
}

// The result has two layers: the outer one holds success or error, the inner optional whether a
// node was found. The error here is therefore distinct from a successful empty optional.
ParseResult<std::optional<Node>> Parser::try_parse_braced_qualified_scalar() {
  return base::Err{not_implemented("try_parse_braced_qualified_scalar")};
}

ParseResult<std::vector<Node>> Parser::parse_parenthesized_arg_list() {
  return base::Err{not_implemented("parse_parenthesized_arg_list")};
}

ParseStatus Parser::consume_deref_body_terminators() {
  return base::Err{not_implemented("consume_deref_body_terminators")};
}

// The answer is false for every kind and does not depend on parser state.
bool Parser::is_variable_name_kind(lexer::TokenKind kind) {
  (void)kind;
  return false;
}

bool Parser::is_unbraced_scalar_deref_name(std::string_view name) {
  (void)name;
  return false;
}

} // namespace vandrel::parser
