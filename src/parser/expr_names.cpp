// Qualified names ("Foo::Bar") read from tokens, source-filter modules, and
// the import values of use statements.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

ParseResult<QualifiedName> Parser::parse_qualified_name(bool allow_trailing_double_colon) {
  (void)allow_trailing_double_colon;
  return base::Err{not_implemented("parse_qualified_name")};
}

bool Parser::is_filter_module(std::string_view module) {
  (void)module;
  return false;
}

ParseStatus Parser::consume_use_import_value(std::vector<std::string>& imports) {
  (void)imports;
  return base::Err{not_implemented("consume_use_import_value")};
}

std::optional<std::string_view> strip_qw_delimiters(std::string_view after_qw) {
  (void)after_qw;
  return std::nullopt;
}

} // namespace vandrel::parser
