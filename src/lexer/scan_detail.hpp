// Internal to the lexer's implementation files: the scanners that the main
// dispatch calls on its hot path build their token in place in the caller's
// `std::optional<Token>`. A `Token` holds a `std::string`, so every move costs
// a library call; the public `try_*` operations wrap these.
#pragma once

#include "lexer/perl_lexer.hpp"
#include "lexer/unicode.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vandrel::lexer::detail {

// Byte classes for the ASCII fast paths (bytes >= 0x80 are in no class).
enum ByteClass : std::uint8_t {
  kAlpha = 1,      // A-Z a-z
  kDigit = 2,      // 0-9
  kUnderscore = 4, // _
  kApostrophe = 8, // '
};
inline constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kAlpha;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kAlpha;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  t['_'] = kUnderscore;
  t['\''] = kApostrophe;
  return t;
}();

inline bool byte_in(unsigned char b, std::uint8_t classes) { return (kByteClasses[b] & classes) != 0; }

// White space as the quote-like scanners skip it: ASCII \t through \r and
// space, and the Unicode white space characters.
inline bool is_quote_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return is_unicode_whitespace(c);
}
inline bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// "_", ASCII letters and digits.
inline bool is_word_byte(unsigned char b) { return byte_in(b, kAlpha | kDigit | kUnderscore); }

// End of the run of word characters ("_", ASCII letters and digits, non-ASCII
// identifier-continue characters) from `p`. "::" and "'" are not included.
std::size_t scan_word_chars(const PerlLexer& lx, std::size_t p);

// The token of `type` spanning [start, cursor) with the source slice as text
// (a start past the cursor is clamped: a token never runs backwards).
inline void emit(const PerlLexer& lx, std::optional<Token>& out, TokenType type, std::size_t start) {
  const std::size_t end = lx.position_;
  if (start > end) start = end;
  // A token already in the slot is reused: only the payloads need emptying.
  Token& t = out ? *out : out.emplace();
  if (!t.message.empty()) t.message.clear();
  if (!t.parts.empty()) t.parts.clear();
  t.token_type = type;
  t.start = start;
  t.end = end;
  t.text = std::string_view(lx.input_.data() + start, end - start);
}

// A token of `type` over [start, end) whose text is empty (a view at `start`):
// the spans that stand for more than their text (bodies, rests).
inline Token spanning_token(std::string_view input, TokenType type, std::size_t start, std::size_t end) {
  Token t;
  t.token_type = type;
  t.start = start;
  t.end = end;
  t.text = input.substr(start, 0);
  return t;
}

// `PerlLexer::try_string` into `out`; false (and `out` untouched) when no string starts here.
bool lex_string(PerlLexer& lx, std::optional<Token>& out);
// `PerlLexer::try_variable` into `out`; false (and `out` untouched) when no variable starts here.
bool lex_variable(PerlLexer& lx, std::optional<Token>& out);

} // namespace vandrel::lexer::detail
