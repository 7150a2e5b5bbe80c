// Subroutine signatures and declaration attributes (":lvalue", ":prototype($)").
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<std::vector<Node>> Parser::parse_signature() {
  return base::Err{not_implemented("parse_signature")};
}

ParseResult<std::vector<std::string>> Parser::parse_declaration_attributes_with_extras() {
  return base::Err{not_implemented("parse_declaration_attributes_with_extras")};
}

} // namespace vandrel::parser
