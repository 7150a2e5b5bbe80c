// Display texts of `ParseError` and its recovery names. The texts are shown
// to users (diagnostics, formatter refusals), so they are fixed byte for byte.
#include "parser/syntax/parse_error.hpp"

#include "base/overloaded.hpp"

#include "base/utf8.hpp"

#include <array>
#include <ostream>

namespace vandrel::parser {

namespace {

using base::append_utf8;

// What a Perl programmer reads for a local repair: what is missing and
// where, never the parser's names for the repair.
std::string recovered_text(const ParseError::Recovered& e) {
  // The switch has no default, so a kind outside the four enumerators falls through to the generic
  // text at the end.
  switch (e.kind) {
  case RecoveryKind::MissingOperand:
    // The quoted form needs a token: "+" gives "Expected an operand after '+'", while an empty one
    // would leave bare quotes in the message.
    return e.token.empty() ? std::string("Expected an operand after the operator")
                           : "Expected an operand after '" + e.token + "'";
  case RecoveryKind::InsertedCloser:
    // Only this repair depends on the site. Argument lists, postfix chains and infix right sides
    // share the default, a closing parenthesis.
    switch (e.site) {
    case RecoverySite::ArraySubscript: return "Missing closing ']'";
    case RecoverySite::HashSubscript: return "Missing closing '}'";
    default: return "Missing closing ')'";
    }
  case RecoveryKind::TruncatedChain: return "Expected a method name, subscript or call after '->'";
  case RecoveryKind::InferredSemicolon: return "Missing ';' after the statement";
  }
  return "Syntax error";
}

} // namespace

std::string_view recovery_kind_name(RecoveryKind kind) {
  // Indexed by the enumerator's value, so the order must match `RecoveryKind`: `TruncatedChain` is
  // 2 and picks the third name.
  static constexpr std::array<std::string_view, 4> names{
      "InsertedCloser", "MissingOperand", "TruncatedChain", "InferredSemicolon"};
  // The enum's underlying type is unsigned, so the upper bound is the only check needed before
  // indexing.
  const auto i = static_cast<std::size_t>(kind);
  return i < names.size() ? names[i] : std::string_view();
}

std::string_view recovery_site_name(RecoverySite site) {
  static constexpr std::array<std::string_view, 5> names{
      "ArgList", "ArraySubscript", "HashSubscript", "PostfixChain", "InfixRhs"};
  const auto i = static_cast<std::size_t>(site);
  return i < names.size() ? names[i] : std::string_view();
}

std::string_view parse_error_kind_name(ParseError::Kind kind) {
  static constexpr std::array<std::string_view, 12> names{
      "UnexpectedEof", "UnexpectedToken",   "SyntaxError",  "LexerError",
      "RecursionLimit", "InvalidNumber",    "InvalidString", "UnclosedDelimiter",
      "InvalidRegex",  "NestingTooDeep",    "Cancelled",    "Recovered"};
  // Checks the number of names but not their order. `ParseError::kind()` casts the variant index,
  // so the enum, the variant and this table must all list the records in the same order.
  static_assert(names.size() == std::variant_size_v<ParseError::Variant>);
  const auto i = static_cast<std::size_t>(kind);
  return i < names.size() ? names[i] : std::string_view();
}

bool ParseError::is_nested_quantifier_note() const {
  const auto* s = get_if<SyntaxError>();
  // The note is recognised by its exact text, so whoever reports it must use the shared constant;
  // the location plays no part.
  return s && s->message == kNestedQuantifierMessage;
}

bool ParseError::is_fatal() const {
  return is<NestingTooDeep>() || is<Cancelled>() || is<RecursionLimit>();
}

std::string ParseError::display() const {
  // `std::visit` needs one return type from all handlers, hence the explicit `std::string` around
  // plain literals. There is no catch-all handler, so a new record does not compile until it gets
  // a text here.
  return std::visit(
      base::Overloaded{
          [](const UnexpectedEof&) { return std::string("Unexpected end of input"); },
          [](const UnexpectedToken& e) {
            return "expected " + e.expected + ", found " + e.found + " at position " +
                   std::to_string(e.location);
          },
          [](const SyntaxError& e) {
            return "Invalid syntax at position " + std::to_string(e.location) + ": " + e.message;
          },
          [](const LexerError& e) { return "Lexer error: " + e.message; },
          [](const RecursionLimit&) { return std::string("Maximum recursion depth exceeded"); },
          [](const InvalidNumber& e) { return "Invalid number literal: " + e.literal; },
          [](const InvalidString&) { return std::string("Invalid string literal"); },
          [](const UnclosedDelimiter& e) {
            std::string out = "Unclosed delimiter: ";
            // The delimiter is a whole code point, so it is encoded as UTF-8 rather than appended
            // as a single char.
            append_utf8(out, e.delimiter);
            return out;
          },
          [](const InvalidRegex& e) { return "Invalid regex: " + e.message; },
          [](const NestingTooDeep& e) {
            // With depth 65 and max 64 this ends in "65 > 64".
            return "Nesting depth limit exceeded: " + std::to_string(e.depth) + " > " +
                   std::to_string(e.max);
          },
          [](const Cancelled&) { return std::string("Parsing cancelled"); },
          [](const Recovered& e) { return recovered_text(e); },
      },
      v_);
}

std::ostream& operator<<(std::ostream& os, const ParseError& error) {
  return os << error.display();
}

} // namespace vandrel::parser
