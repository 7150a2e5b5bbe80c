// The lexer's token model: `Token`, `TokenType` and the parts of an
// interpolated string. Token texts are views into the lexer's input, so a
// token must not outlive the text it was lexed from; copy what you keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::lexer {

// The lexer's token types, in their fixed order (consumers index tables by it).
enum class TokenType : std::uint8_t {
  Division,
  RegexMatch,
  Substitution,
  Transliteration,
  QuoteRegex,
  StringLiteral,
  QuoteSingle,
  QuoteDouble,
  QuoteWords,
  QuoteCommand,
  InterpolatedString,
  HeredocStart,
  HeredocBody,
  FormatBody,
  Version,
  Pod,
  DataMarker,
  DataBody,
  UnknownRest,
  Identifier,
  Number,
  Operator,
  Keyword,
  LeftParen,
  RightParen,
  LeftBracket,
  RightBracket,
  LeftBrace,
  RightBrace,
  Semicolon,
  Comma,
  Reserved,
  Arrow,
  FatArrow,
  Whitespace,
  Newline,
  Comment,
  Eof,
  Error,
};

inline constexpr std::size_t kTokenTypeCount = 39;

// The member's name as written in the enumeration ("RegexMatch").
std::string_view token_type_name(TokenType t);

enum class StringPartKind : std::uint8_t {
  Literal,     // literal text, escapes as written
  Variable,    // `$name`
  Expression,  // `${ ... }` or a `{...}` subscript after a simple variable
  ArrowAccess, // `->...` after a simple variable
  IndexAccess, // `[...]` after a simple variable
};

// One part of a double-quoted string; `text` is an exact slice of the source.
struct StringPart {
  StringPartKind kind;
  std::string_view text;

  bool operator==(const StringPart&) const = default;
};

struct Token {
  // User-provided, so that value-initialisation (`Token{}`, `emplace()`) runs
  // the member initialisers alone instead of zeroing the whole object first:
  // the lexer makes one token per call.
  Token() noexcept {}

  TokenType token_type = TokenType::Eof;
  // The token's text; a slice of the input except for the empty texts of
  // `Eof` and `HeredocBody`.
  std::string_view text;
  std::size_t start = 0;
  std::size_t end = 0;
  // Payload of `Error` tokens: the message. Empty for every other type.
  std::string message;
  // Payload of `InterpolatedString` tokens. Empty for every other type.
  std::vector<StringPart> parts;

  // The string payload of the types that carry one (Version, DataMarker,
  // DataBody, Identifier, Number, Operator, Keyword, FormatBody, HeredocBody,
  // Comment): equal to `text`. For `Error` it is the message.
  std::string_view payload() const {
    return token_type == TokenType::Error ? std::string_view(message) : text;
  }

  bool operator==(const Token&) const = default;
};

} // namespace vandrel::lexer
