// Postfix chains (subscripts, method calls, dereferences, calls, ++ and --)
// and the decision whether a bare name followed by arguments is a call.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<Node> Parser::parse_postfix_chain(Node term) {
  (void)term;
  return base::Err{not_implemented("parse_postfix_chain")};
}

ParseResult<Node> Parser::parse_postfix() {
  return base::Err{not_implemented("parse_postfix")};
}

bool Parser::can_be_sub_name(lexer::TokenKind kind) {
  (void)kind;
  return false;
}

bool Parser::looks_like_bare_call(std::string_view name) {
  (void)name;
  return false;
}

bool Parser::is_sigil_argument_start(lexer::TokenKind kind, std::string_view text) {
  (void)kind;
  (void)text;
  return false;
}

bool Parser::is_explicit_sub_sigil_argument_start() {
  return false;
}

bool Parser::is_implicit_arg_terminator() {
  return false;
}

bool Parser::should_continue_bare_call_after_block() {
  return false;
}

bool Parser::should_continue_bare_call_after_qualified_arg(const std::vector<Node>& args) {
  (void)args;
  return false;
}

ParseResult<bool> Parser::consume_bare_lvalue_assignment_separator(std::string_view name) {
  (void)name;
  return false;
}

} // namespace vandrel::parser
