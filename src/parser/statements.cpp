// Statement dispatch, expression statements with their labels and
// modifiers, and indirect-object calls ("new Foo(...)", "print STDERR ...").
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  // The view is copied into a std::string first because string_view has no operator+ for appending
  // text. Called with "parse_goto", for example, this would give "parse_goto is not implemented
  // yet". The second argument is a constant 0, taken from no token. The unnamed namespace gives
  // this helper internal linkage, so a function with the same name and signature in another source
  // file does not clash at link time.
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<Node> Parser::parse_statement_inner() {
  // The method name is spelled out by hand in the literal, so a rename has to change both or the
  // message will name a method that no longer exists.
  return base::Err{not_implemented("parse_statement_inner")};
}

// A constant answer: no token is peeked at or taken, so asking leaves the look-ahead as it was.
bool Parser::is_keyword_before_fat_arrow() {
  return false;
}

bool Parser::is_at_statement_end() {
  return false;
}

ParseResult<Node> Parser::parse_assignment_or_declaration() {
  return base::Err{not_implemented("parse_assignment_or_declaration")};
}

ParseResult<Node> Parser::parse_expression_statement() {
  return base::Err{not_implemented("parse_expression_statement")};
}

// The node comes in by value. A tree moved in here is destroyed with the parameter, and the error
// carries nothing of it back to the caller.
ParseResult<Node> Parser::parse_word_or_expr(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_word_or_expr")};
}

ParseResult<Node> Parser::finish_expression_from(Node expression) {
  (void)expression;
  return base::Err{not_implemented("finish_expression_from")};
}

ParseResult<Node> Parser::parse_named_unary_statement_tail(Node operand) {
  (void)operand;
  return base::Err{not_implemented("parse_named_unary_statement_tail")};
}

ParseResult<Node> Parser::parse_labeled_statement() {
  return base::Err{not_implemented("parse_labeled_statement")};
}

ParseResult<Node> Parser::parse_keyword_as_label() {
  return base::Err{not_implemented("parse_keyword_as_label")};
}

ParseResult<Node> Parser::parse_statement_modifier(Node statement) {
  (void)statement;
  return base::Err{not_implemented("parse_statement_modifier")};
}

// The answer is the same for an empty word as for a full one, since the text is not looked at.
bool Parser::is_indirect_call_pattern(std::string_view word) {
  (void)word;
  return false;
}

ParseResult<Node> Parser::parse_indirect_call() {
  return base::Err{not_implemented("parse_indirect_call")};
}

} // namespace vandrel::parser
