// Small text helpers the layers share: trimming by a byte class or by the
// Unicode White_Space property (one `trim` family), visiting the runs of a byte class (words),
// reading decimal numbers, and reading a whole file the server trusts
// (its own settings, a module path it resolved). Pure functions but the read.
#pragma once

#include "base/result.hpp"
#include "base/white_space.hpp"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace vandrel::base {

// The "C" locale's isspace: space, \t, \n, \v, \f and \r.
constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Space and tab, the blanks within a line.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The ASCII letters, digits and hex digits; never a byte of a multi-byte
// UTF-8 character.
constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

namespace text_detail {
// Whether `drop` names `c`: a predicate on a character, one character, or a
// set of characters.
template <class CharT, class Drop>
constexpr bool names(const Drop& drop, CharT c) {
  if constexpr (std::is_same_v<Drop, CharT>) return c == drop;
  else if constexpr (std::is_convertible_v<const Drop&, std::basic_string_view<CharT>>)
    return std::basic_string_view<CharT>(drop).find(c) != std::basic_string_view<CharT>::npos;
  else return drop(c);
}
template <class CharT, class Drop>
constexpr std::basic_string_view<CharT> trim_start(std::basic_string_view<CharT> s, const Drop& drop) {
  while (!s.empty() && names(drop, s.front())) s.remove_prefix(1);
  return s;
}
template <class CharT, class Drop>
constexpr std::basic_string_view<CharT> trim_end(std::basic_string_view<CharT> s, const Drop& drop) {
  while (!s.empty() && names(drop, s.back())) s.remove_suffix(1);
  return s;
}
} // namespace text_detail

// `s` without its leading, trailing, or leading and trailing bytes that `drop`
// names (ASCII white space by default). Byte-wise: for UTF-8 text, name only
// ASCII bytes.
template <class Drop = bool (*)(char)>
constexpr std::string_view trim_start(std::string_view s, Drop drop = is_ascii_space) {
  return text_detail::trim_start(s, drop);
}
template <class Drop = bool (*)(char)>
constexpr std::string_view trim_end(std::string_view s, Drop drop = is_ascii_space) {
  return text_detail::trim_end(s, drop);
}
template <class Drop = bool (*)(char)>
constexpr std::string_view trim(std::string_view s, Drop drop = is_ascii_space) {
  return trim_end(trim_start(s, drop), drop);
}
// The same over decoded text: `drop` names code points.
template <class Drop>
constexpr std::u32string_view trim(std::u32string_view s, Drop drop) {
  return text_detail::trim_end(text_detail::trim_start(s, drop), drop);
}

// The Unicode White_Space property as a class to trim UTF-8 text by:
// `trim(s, unicode_white_space)`. The text is decoded; a malformed byte is
// never white space, nor taken with the space before it.
std::string_view trim_start(std::string_view s, UnicodeWhiteSpace);
std::string_view trim_end(std::string_view s, UnicodeWhiteSpace);
inline std::string_view trim(std::string_view s, UnicodeWhiteSpace white_space) {
  return trim_end(trim_start(s, white_space), white_space);
}

// The closing partner of an opening bracket `(`, `[`, `{` or `<`; 0 for any
// other character.
constexpr char32_t closing_bracket(char32_t open) {
  switch (open) {
  case '(': return ')';
  case '[': return ']';
  case '{': return '}';
  case '<': return '>';
  default: return 0;
  }
}

// `c` in lower case when it is an ASCII capital.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// `text` with its ASCII capitals in lower case; every other byte as it is.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Whether `a` and `b` are equal but for the case of ASCII letters.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// `text` (UTF-8) by Unicode's full lower-case mapping, and the same for one
// character appended to `out`. A malformed byte becomes U+FFFD.
std::string unicode_lower(std::string_view text);
void append_unicode_lower(std::string& out, char32_t c);

// `s` with every `from` (left to right, never overlapping) replaced by `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// The index of the quote mark that closes the one at `open` in `text`: the
// next same byte, a backslash escaping the byte after it; npos when none.
constexpr std::size_t closing_quote(std::string_view text, std::size_t open) {
  for (std::size_t j = open + 1; j < text.size(); ++j) {
    if (text[j] == '\\') ++j;
    else if (text[j] == text[open]) return j;
  }
  return std::string_view::npos;
}

// The plainest quoting of Perl code, read one byte at a time: runs of
// '...' or "...", a backslash inside one escaping the byte after it. For
// scans that must not count brackets or comment marks inside strings.
struct QuoteState {
  char quote = 0; // the open quote mark; 0 outside quotes
  bool escaped = false;

  // Feeds the next byte; true when it stands outside quoted text (the quote
  // marks count as inside).
  constexpr bool outside(char c) {
    if (quote != 0) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == quote) quote = 0;
      return false;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      return false;
    }
    return true;
  }
  constexpr bool open() const { return quote != 0; }
};

// One line of a text cut at line feeds.
struct TextLine {
  std::string_view text;  // without its "\n", nor a "\r" that ends it
  std::size_t start = 0;  // where it begins in the whole text
  std::size_t number = 0; // counted from 0
};

// Calls `visit(const TextLine&)` on each line of `text` in order: cut at
// "\n", no empty line after a final "\n". `visit` returns nothing, or false
// to stop.
template <class Visit> void for_each_line(std::string_view text, Visit&& visit) {
  TextLine line;
  for (std::size_t at = 0; at < text.size(); ++line.number) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    line.start = at;
    line.text = text.substr(at, end - at);
    if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
    if constexpr (std::is_void_v<std::invoke_result_t<Visit&, const TextLine&>>) visit(line);
    else if (!visit(line)) return;
    at = end + 1;
  }
}

// Calls `visit(word, start)` for every maximal run of bytes for which
// `in_word` holds, in order.
template <class InWord, class Visit> void for_each_word(std::string_view text, InWord&& in_word, Visit&& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!in_word(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && in_word(text[j])) ++j;
    visit(text.substr(i, j - i), i);
    i = j;
  }
}

// The value of a hex digit, or -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `digits`, ASCII decimal digits only (at least one), or
// nothing when another byte stands among them or the value exceeds `max`.
constexpr std::optional<std::uint64_t> parse_decimal(std::string_view digits,
                                                     std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The same after one optional "+".
constexpr std::optional<std::uint64_t>
parse_unsigned_decimal(std::string_view text, std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_decimal(text, max);
}


enum class WholeFileReadError { CannotOpen, ReadFailed };

// The bytes of the file at `path`, for paths the server trusts: no size
// bound, no encoding check.
Result<std::string, WholeFileReadError> read_whole_file(const std::filesystem::path& path);

} // namespace vandrel::base
