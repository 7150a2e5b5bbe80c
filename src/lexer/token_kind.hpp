// The parser's token vocabulary: `TokenKind` (132 kinds with fixed display
// names used in parse error messages), the parser token `ParserToken`, and the
// three text-to-kind lookups the token stream uses when it converts lexer
// tokens. Everything here is constant data read by pure, allocation-free functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vandrel::lexer {

// The parser's token kinds, values 0 to 131 in this fixed order. Value ranges:
// 0-40 keywords, 41-98 operators and other punctuation, 99-106 brackets and
// separators, 107-124 literals, quote-like forms, heredoc and data parts and
// identifiers, 125-129 sigils, 130 end of input, 131 anything else.
enum class TokenKind : std::uint8_t {
  // Keywords.
  My, Our, Local, State, Sub, If, Elsif, Else, Unless, While, Until, For, Foreach,
  Return, Package, Use, No, Begin, End, Check, Init, Unitcheck, Eval, Do, Given,
  When, Default, Try, Catch, Finally, Continue, Next, Last, Redo, Goto, Class,
  Method, Field, Format, Undef, Defer,
  // Operators and other punctuation.
  Assign, Plus, Minus, Star, Slash, Percent, Power, LeftShift, RightShift,
  BitwiseAnd, BitwiseOr, BitwiseXor, BitwiseNot,
  PlusAssign, MinusAssign, StarAssign, SlashAssign, PercentAssign, DotAssign,
  AndAssign, OrAssign, XorAssign, PowerAssign, LeftShiftAssign, RightShiftAssign,
  LogicalAndAssign, LogicalOrAssign, DefinedOrAssign,
  Equal, NotEqual, Match, NotMatch, SmartMatch, Less, Greater, LessEqual,
  GreaterEqual, Spaceship, StringCompare,
  And, Or, Not, DefinedOr, WordAnd, WordOr, WordNot, WordXor,
  Arrow, FatArrow, Dot, Range, Ellipsis, Increment, Decrement, DoubleColon,
  Question, Colon, Backslash,
  // Brackets and separators.
  LeftParen, RightParen, LeftBrace, RightBrace, LeftBracket, RightBracket,
  Semicolon, Comma,
  // Literals, quote-like forms, heredoc and data parts, identifiers.
  Number, String, Regex, Substitution, Transliteration, QuoteSingle, QuoteDouble,
  QuoteWords, QuoteCommand, HeredocStart, HeredocBody, FormatBody, DataMarker,
  DataBody, VString, UnknownRest, HeredocDepthLimit, Identifier,
  // Sigils.
  ScalarSigil, ArraySigil, HashSigil, SubSigil, GlobSigil,
  // End of input, and any token that maps to nothing else.
  Eof, Unknown,
};

inline constexpr std::size_t kTokenKindCount = 132;
static_assert(static_cast<std::size_t>(TokenKind::Unknown) + 1 == kTokenKindCount);

// The value just past the last kind. It is never a real kind; compact storage
// (the token stream's empty look-ahead slot) uses it to mean "no kind".
inline constexpr TokenKind kNoTokenKind = static_cast<TokenKind>(kTokenKindCount);

// A token as the parser sees it. Named apart from the lexer's `Token`
// (token.hpp) because the token stream handles both side by side and converts
// one into the other; a second `Token` in a nested namespace would make every
// unqualified mention there ambiguous to the reader.
// `text` borrows the source (empty for `Eof`), like the lexer token's text.
struct ParserToken {
  TokenKind kind = TokenKind::Eof;
  std::string_view text;
  std::size_t start = 0; // first byte in the source
  std::size_t end = 0;   // one past the last byte

  bool operator==(const ParserToken&) const = default;
};

// Lookups on kinds. Every function compares whole texts byte for byte: no
// trimming, no case folding, no prefixes.
namespace token_kind {

// The printable name used in parser messages: keyword, operator and
// punctuation texts in single quotes ("'->'"), a phrase otherwise
// ("end of input"). Empty for `kNoTokenKind` and any other out-of-range value.
std::string_view display_name(TokenKind kind);

// The 46 keyword words ("my", "BEGIN", ..., "cmp", "and", "or", "not", "xor").
std::optional<TokenKind> from_keyword(std::string_view text);

// The 53 operator texts ("=", "+=", "<=>", "->", "::", "\\", ...).
std::optional<TokenKind> from_operator(std::string_view text);

// The one-byte brackets and separators: ( ) [ ] { } ; ,
std::optional<TokenKind> from_delimiter(std::string_view text);

} // namespace token_kind

} // namespace vandrel::lexer
