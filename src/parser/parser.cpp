// Parser construction, the two entry points with their statement loop, and
// statement-level recovery (error nodes, resynchronisation, cancellation).
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

// Both members are built from the parameter, not from each other, so their declaration order in
// the class does not matter.
Parser::Parser(std::string_view source) : tokens_(source), source_(source) {}

Parser::Parser(std::string_view source, std::shared_ptr<std::atomic<bool>> cancellation_flag)
    : Parser(source) {
  // A delegating constructor cannot also initialise members, so the flag is assigned here, after
  // the other constructor has finished.
  cancellation_flag_ = std::move(cancellation_flag);
}

ParseResult<Node> Parser::parse() {
  return base::Err{not_implemented("parse")};
}

ParseOutput Parser::parse_with_recovery() {
  ParseOutput output;
  // Copied, not moved: `errors_` keeps its entries, and the push below changes only the output.
  output.errors = errors_;
  output.errors.push_back(not_implemented("parse_with_recovery"));
  // Taken after the push, so the appended error counts too: two entries in `errors_` give 3.
  output.error_count = output.errors.size();
  return output;
}

Node Parser::recover_from_error(std::string message, std::string_view expected, std::string_view found,
                                std::size_t position) {
  (void)expected;
  (void)found;
  // The span is empty: position 7 gives 7..7, so the node marks a place and covers no source text.
  return Node({position, position}, kinds::Error{std::move(message), {}, std::nullopt, nullptr});
}

bool Parser::synchronize() {
  return false;
}

ParseStatus Parser::poll_cancellation() {
  return base::Err{not_implemented("poll_cancellation")};
}

bool Parser::cancellation_requested() const {
  return false;
}

std::string_view Parser::next_kind_display_name() {
  return "end of input";
}

} // namespace vandrel::parser
