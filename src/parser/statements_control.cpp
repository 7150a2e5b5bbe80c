// Control statements: if/unless (and stray elsif/else), loops, loop control,
// goto and return, try/catch/finally, defer, given/when/default.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  // The temporary std::string owns the joined text, so the view passed in needs to live no longer
  // than this call.
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

// The failure comes back without a token having been consumed. A caller looping over statements
// must advance by itself before trying again, or it meets the same token once more.
ParseResult<Node> Parser::parse_if_statement() {
  return base::Err{not_implemented("parse_if_statement")};
}

ParseResult<Node> Parser::parse_unless_statement() {
  return base::Err{not_implemented("parse_unless_statement")};
}

// Fails as an ordinary ParseResult error, so a caller has to test the result before reading a Node
// from it.
ParseResult<Node> Parser::parse_orphaned_else() {
  return base::Err{not_implemented("parse_orphaned_else")};
}

ParseResult<Node> Parser::parse_orphaned_elsif() {
  return base::Err{not_implemented("parse_orphaned_elsif")};
}

ParseResult<Node> Parser::parse_while_statement() {
  return base::Err{not_implemented("parse_while_statement")};
}

ParseResult<Node> Parser::parse_until_statement() {
  return base::Err{not_implemented("parse_until_statement")};
}

ParseResult<Node> Parser::parse_for_statement() {
  return base::Err{not_implemented("parse_for_statement")};
}

ParseResult<Node> Parser::parse_foreach_statement() {
  return base::Err{not_implemented("parse_foreach_statement")};
}

// No parser state is read here, so the outcome does not depend on which token comes next or on an
// enclosing loop.
ParseResult<Node> Parser::parse_loop_control() {
  return base::Err{not_implemented("parse_loop_control")};
}

ParseResult<Node> Parser::parse_goto() {
  return base::Err{not_implemented("parse_goto")};
}

ParseResult<Node> Parser::parse_return() {
  return base::Err{not_implemented("parse_return")};
}

// Nothing is opened or recorded before the error is returned, so a caller has no partial state to
// undo.
ParseResult<Node> Parser::parse_try() {
  return base::Err{not_implemented("parse_try")};
}

ParseResult<Node> Parser::parse_defer() {
  return base::Err{not_implemented("parse_defer")};
}

ParseResult<Node> Parser::parse_given_statement() {
  return base::Err{not_implemented("parse_given_statement")};
}

ParseResult<Node> Parser::parse_default_statement() {
  return base::Err{not_implemented("parse_default_statement")};
}

} // namespace vandrel::parser
