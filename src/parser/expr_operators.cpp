// The binary operator levels of expressions, from the comma and assignment
// down to "**": lists, assignment, conditional, range, logical, bitwise,
// comparison, shift and arithmetic operators.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  // The position is 0 for every operation, so the error tells which operation was called but not
  // where in the source.
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

// Returns an error carrying its own name without reading a token, so the parser stays where it was
// before the call.
ParseResult<Node> Parser::parse_expression() {
  return base::Err{not_implemented("parse_expression")};
}

ParseResult<Node> Parser::parse_comma() {
  return base::Err{not_implemented("parse_comma")};
}

ParseResult<Node> Parser::parse_assignment() {
  return base::Err{not_implemented("parse_assignment")};
}

// Takes the node by value and returns only an error, so a caller that moved its node in does not
// get it back.
ParseResult<Node> Parser::collect_comma_fat_arrow_continuation(Node first) {
  (void)first;
  return base::Err{not_implemented("collect_comma_fat_arrow_continuation")};
}

// The result is an array literal spanning start to end whatever the items or the arrow flag: start
// 3 and end 9 give a node over {3, 9}. The items are taken by value and do not reach the node.
Node Parser::build_list_or_hash(std::vector<Node> items, bool saw_fat_arrow, std::size_t start, std::size_t end) {
  (void)items;
  (void)saw_fat_arrow;
  return Node({start, end}, kinds::ArrayLiteral{});
}

ParseResult<Node> Parser::parse_return_expr() {
  return base::Err{not_implemented("parse_return_expr")};
}

ParseResult<Node> Parser::parse_word_not_expr() {
  return base::Err{not_implemented("parse_word_not_expr")};
}

// The left operand, already parsed by the caller, is taken by value and ends with the call; the
// result holds the error alone.
ParseResult<Node> Parser::parse_word_and_expr_with(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_word_and_expr_with")};
}

ParseResult<Node> Parser::parse_below_assignment_with(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_below_assignment_with")};
}

// Absence is reported as nullopt, not as a parse error, so the caller must test the result before
// using a node.
std::optional<Node> Parser::recover_missing_infix_rhs(std::size_t operator_start) {
  (void)operator_start;
  return std::nullopt;
}

// Answers false without looking at the token or consuming it.
bool Parser::next_token_starts_variable_declaration() {
  return false;
}

// The kind does not affect the outcome: the error text is the same for each kind, and no token is
// consumed.
ParseResult<lexer::ParserToken> Parser::expect(lexer::TokenKind kind) {
  (void)kind;
  return base::Err{not_implemented("expect")};
}

ParseResult<Node> Parser::parse_ternary() {
  return base::Err{not_implemented("parse_ternary")};
}

// The error names this method rather than parse_ternary, so the message shows which of the two
// entry points was used.
ParseResult<Node> Parser::parse_ternary_with(Node condition) {
  (void)condition;
  return base::Err{not_implemented("parse_ternary_with")};
}

ParseResult<Node> Parser::collect_fat_arrow_ternary_branch(Node first) {
  (void)first;
  return base::Err{not_implemented("collect_fat_arrow_ternary_branch")};
}

ParseResult<Node> Parser::parse_range() {
  return base::Err{not_implemented("parse_range")};
}

ParseResult<Node> Parser::parse_range_with(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_range_with")};
}

// As at the other levels that take a left operand, failure comes back as a value, and the caller
// must check it before going on.
ParseResult<Node> Parser::parse_bitwise_and_with(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_bitwise_and_with")};
}

ParseResult<Node> Parser::parse_bitwise_xor_with(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_bitwise_xor_with")};
}

ParseResult<Node> Parser::parse_bitwise_or_with(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_bitwise_or_with")};
}

ParseResult<Node> Parser::parse_and_with(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_and_with")};
}

ParseResult<Node> Parser::parse_or_with(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_or_with")};
}

ParseResult<Node> Parser::parse_multiplicative() {
  return base::Err{not_implemented("parse_multiplicative")};
}

ParseResult<Node> Parser::parse_additive() {
  return base::Err{not_implemented("parse_additive")};
}

ParseResult<Node> Parser::parse_shift() {
  return base::Err{not_implemented("parse_shift")};
}

ParseResult<Node> Parser::parse_equality_with(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_equality_with")};
}

ParseResult<Node> Parser::parse_relational_with(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_relational_with")};
}

ParseResult<Node> Parser::parse_shift_with(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_shift_with")};
}

ParseResult<Node> Parser::parse_additive_with(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_additive_with")};
}

ParseResult<Node> Parser::parse_multiplicative_with(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_multiplicative_with")};
}

// The left operand is not part of the error, so a caller that still needs it must pass a copy.
ParseResult<Node> Parser::parse_power_with(Node left) {
  (void)left;
  return base::Err{not_implemented("parse_power_with")};
}

} // namespace vandrel::parser
