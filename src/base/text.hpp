// Small text helpers the layers share: trimming by a byte class or by the
// Unicode White_Space property, visiting the runs of a byte class (words),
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

// UTF-8 `s` without leading, or trailing, Unicode White_Space characters
// (`trim_unicode_white_space` in white_space.hpp trims both ends). A
// malformed byte is never white space, nor taken with the space before it.
std::string_view trim_unicode_white_space_start(std::string_view s);
std::string_view trim_unicode_white_space_end(std::string_view s);

enum class WholeFileReadError { CannotOpen, ReadFailed };

// The bytes of the file at `path`, for paths the server trusts: no size
// bound, no encoding check.
Result<std::string, WholeFileReadError> read_whole_file(const std::filesystem::path& path);

} // namespace vandrel::base
