// The tree's view of a regular-expression body: embedded code blocks and the
// safety limits checked while the body is walked.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<bool> Parser::analyze_regex_body_for_ast(std::string_view body, std::size_t start) {
  (void)body;
  (void)start;
  return base::Err{not_implemented("analyze_regex_body_for_ast")};
}

} // namespace vandrel::parser
