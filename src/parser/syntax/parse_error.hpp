// The parser's error value `ParseError` (twelve variants with fixed, user-facing
// display texts) and the local repairs it can record (`RecoveryKind`,
// `RecoverySite`). Plain values: copied deeply, compared field by field.
#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vandrel::parser {

// What a local repair did (its member name for logs and tests; users read
// the display text, which says what is missing).
enum class RecoveryKind : std::uint8_t {
  InsertedCloser,
  MissingOperand,
  TruncatedChain,
  InferredSemicolon,
};

// Where a local repair happened.
enum class RecoverySite : std::uint8_t {
  ArgList,
  ArraySubscript,
  HashSubscript,
  PostfixChain,
  InfixRhs,
};

// The member names ("InsertedCloser", "ArgList"); empty for out-of-range values.
std::string_view recovery_kind_name(RecoveryKind kind);
std::string_view recovery_site_name(RecoverySite site);

class ParseError {
public:
  // The variants in their fixed order.
  enum class Kind : std::uint8_t {
    UnexpectedEof,
    UnexpectedToken,
    SyntaxError,
    LexerError,
    RecursionLimit,
    InvalidNumber,
    InvalidString,
    UnclosedDelimiter,
    InvalidRegex,
    NestingTooDeep,
    Cancelled,
    Recovered,
  };

  // One data record per variant, named like the variant. Every record has a
  // `location`: the byte offset in the source where the problem was found.
  struct UnexpectedEof {
    // No default initializer: the variant's default is this record,
    // value-initialized (location 0), and the class is incomplete here.
    std::size_t location;
    bool operator==(const UnexpectedEof&) const = default;
  };
  struct UnexpectedToken {
    std::string expected;
    std::string found;
    std::size_t location = 0;
    bool operator==(const UnexpectedToken&) const = default;
  };
  struct SyntaxError {
    std::string message;
    std::size_t location = 0;
    bool operator==(const SyntaxError&) const = default;
  };
  struct LexerError {
    std::string message;
    std::size_t location = 0;
    bool operator==(const LexerError&) const = default;
  };
  struct RecursionLimit {
    std::size_t location = 0;
    bool operator==(const RecursionLimit&) const = default;
  };
  struct InvalidNumber {
    std::string literal;
    std::size_t location = 0;
    bool operator==(const InvalidNumber&) const = default;
  };
  struct InvalidString {
    std::size_t location = 0;
    bool operator==(const InvalidString&) const = default;
  };
  struct UnclosedDelimiter {
    char32_t delimiter = 0;
    std::size_t location = 0;
    bool operator==(const UnclosedDelimiter&) const = default;
  };
  struct InvalidRegex {
    std::string message;
    std::size_t location = 0;
    bool operator==(const InvalidRegex&) const = default;
  };
  struct NestingTooDeep {
    std::size_t depth = 0;
    std::size_t max = 0;
    std::size_t location = 0;
    bool operator==(const NestingTooDeep&) const = default;
  };
  struct Cancelled {
    std::size_t location = 0;
    bool operator==(const Cancelled&) const = default;
  };
  struct Recovered {
    RecoveryKind kind = RecoveryKind::InsertedCloser;
    RecoverySite site = RecoverySite::ArgList;
    std::size_t location = 0;
    // The operator that lacks its operand (`MissingOperand`); empty when unknown.
    std::string token;
    bool operator==(const Recovered&) const = default;
  };

  // Alternative i is the record of `Kind` value i.
  using Variant = std::variant<UnexpectedEof, UnexpectedToken, SyntaxError, LexerError,
                               RecursionLimit, InvalidNumber, InvalidString, UnclosedDelimiter,
                               InvalidRegex, NestingTooDeep, Cancelled, Recovered>;

  // `UnexpectedEof`.
  ParseError() = default;
  // From any variant record: `ParseError(ParseError::Cancelled{})`, and so
  // `base::Err(ParseError::SyntaxError{"...", pos})` converts to a failed result.
  template <class V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, ParseError>)
  ParseError(V&& value) : v_(std::forward<V>(value)) {}

  // Shorthand constructors, one per variant.
  static ParseError unexpected_eof(std::size_t location = 0) { return UnexpectedEof{location}; }
  // `UnexpectedToken` with owned copies of both texts.
  static ParseError unexpected(std::string_view expected, std::string_view found, std::size_t location) {
    return UnexpectedToken{std::string(expected), std::string(found), location};
  }
  static ParseError syntax_error(std::string message, std::size_t location) {
    return SyntaxError{std::move(message), location};
  }
  static ParseError lexer_error(std::string message, std::size_t location = 0) {
    return LexerError{std::move(message), location};
  }
  static ParseError recursion_limit(std::size_t location = 0) { return RecursionLimit{location}; }
  static ParseError invalid_number(std::string literal, std::size_t location = 0) {
    return InvalidNumber{std::move(literal), location};
  }
  static ParseError invalid_string(std::size_t location = 0) { return InvalidString{location}; }
  static ParseError unclosed_delimiter(char32_t delimiter, std::size_t location = 0) {
    return UnclosedDelimiter{delimiter, location};
  }
  static ParseError invalid_regex(std::string message, std::size_t location = 0) {
    return InvalidRegex{std::move(message), location};
  }
  static ParseError nesting_too_deep(std::size_t depth, std::size_t max, std::size_t location = 0) {
    return NestingTooDeep{depth, max, location};
  }
  static ParseError cancelled(std::size_t location = 0) { return Cancelled{location}; }
  static ParseError recovered(RecoveryKind kind, RecoverySite site, std::size_t location, std::string token = {}) {
    return Recovered{kind, site, location, std::move(token)};
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  template <class V> bool is() const { return std::holds_alternative<V>(v_); }
  template <class V> const V* get_if() const { return std::get_if<V>(&v_); }
  template <class V> V* get_if() { return std::get_if<V>(&v_); }
  const Variant& variant() const { return v_; }

  // Where the problem was found (a byte offset in the source).
  std::size_t location() const {
    return std::visit([](const auto& record) { return record.location; }, v_);
  }
  // Moves the error to another offset (incremental reparsing shifts errors
  // after an edit with the text they belong to).
  void set_location(std::size_t location) {
    std::visit([&](auto& record) { record.location = location; }, v_);
  }

  // The errors that end a parse without a tree: `NestingTooDeep`,
  // `Cancelled` and `RecursionLimit`.
  bool is_fatal() const;

  // A pattern with a quantified group inside a quantified group: a note on
  // backtracking, which perl compiles (`/(a+)*/`), never a fault of the code.
  bool is_nested_quantifier_note() const;

  // The user-facing message, e.g. "expected ';', found '}' at position 17".
  std::string display() const;

  bool operator==(const ParseError&) const = default;

private:
  Variant v_;
};

inline constexpr std::string_view kNestedQuantifierMessage = "Nested quantifiers detected (possible backtracking risk)";

// The variant's name as written in `ParseError::Kind` ("SyntaxError").
std::string_view parse_error_kind_name(ParseError::Kind kind);

// Test and log output: the display text.
std::ostream& operator<<(std::ostream& os, const ParseError& error);

// Results of parse operations. A status carries no value on success
// (`return std::monostate{};`).
// Beware: `ParseResult<bool>` converts to bool as "succeeded", not as the flag.
template <class T>
using ParseResult = base::Result<T, ParseError>;
using ParseStatus = ParseResult<std::monostate>;

} // namespace vandrel::parser
