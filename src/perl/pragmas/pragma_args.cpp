// Splitting and normalising pragma arguments. Texts are UTF-8; white space is
// Unicode's, delimiters may be any non-alphanumeric character.
#include "perl/pragmas/pragma_args.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "lexer/unicode.hpp"

#include <cstddef>

namespace vandrel::perl {
namespace {

bool is_space_at(std::string_view text, std::size_t at, std::size_t& len) {
  const auto d = base::decode_utf8(text, at);
  len = d.len;
  return d.len > 0 && lexer::is_unicode_whitespace(d.cp);
}

bool has_space(std::string_view text) {
  std::size_t len = 0;
  // A decoded length of 0 advances by one byte, so the loop is sure to end.
  for (std::size_t i = 0; i < text.size(); i += len == 0 ? 1 : len)
    if (is_space_at(text, i, len)) return true;
  return false;
}

std::string_view strip_quote_char(std::string_view text, char quote) {
  while (!text.empty() && text.front() == quote) text.remove_prefix(1);
  while (!text.empty() && text.back() == quote) text.remove_suffix(1);
  return text;
}

std::string_view strip_quotes(std::string_view text) { return strip_quote_char(strip_quote_char(text, '\''), '"'); }

// The inside of `op DELIM ... DELIM` (bracket pairs close with their partner,
// any other non-alphanumeric, non-space character with itself).
std::optional<std::string_view> quote_like_inner(std::string_view text, std::string_view op) {
  if (text.size() <= 1 || text.substr(0, op.size()) != op) return std::nullopt;
  std::size_t at = op.size();
  std::size_t len = 0;
  while (at < text.size() && is_space_at(text, at, len)) at += len;
  // Nothing but white space follows the operator, as in a bare `qw`.
  if (at >= text.size()) return std::nullopt;
  const auto open = base::decode_utf8(text, at);
  // This also keeps the operators apart: `qw(a b)` tested for `q` meets the letter `w` and is
  // refused, so normalising leaves the list intact for qw_list_inner.
  if (lexer::is_unicode_alphanumeric(open.cp)) return std::nullopt;
  std::string_view close = text.substr(at, open.len);
  switch (open.cp) {
  case '(': close = ")"; break;
  case '<': close = ">"; break;
  case '[': close = "]"; break;
  case '{': close = "}"; break;
  default: break;
  }
  const std::size_t inner_start = at + open.len;
  // Opener and closer must be two separate characters. In `qw/` the single slash would otherwise
  // pass as both.
  if (text.size() < inner_start + close.size()) return std::nullopt;
  if (text.substr(text.size() - close.size()) != close) return std::nullopt;
  // For `qw(a b)` the inside starts at 3 and is 7 - 1 - 3 = 3 bytes long: `a b`.
  return text.substr(inner_start, text.size() - close.size() - inner_start);
}

} // namespace

std::string_view normalized_pragma_token(std::string_view text) {
  text = base::trim(text, base::unicode_white_space);
  // The parser keeps `q(...)`/`qq(...)` arguments as written.
  if (auto inner = quote_like_inner(text, "qq")) text = *inner;
  else if (auto inner1 = quote_like_inner(text, "q")) text = *inner1;
  return strip_quotes(text);
}

std::optional<std::string_view> qw_list_inner(std::string_view text) { return quote_like_inner(text, "qw"); }

std::vector<std::string_view> pragma_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t len = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space_at(text, i, len)) i += len;
    const std::size_t start = i;
    while (i < text.size() && !is_space_at(text, i, len)) i += len == 0 ? 1 : len;
    // Trailing white space leaves `i` equal to `start`, which is no word.
    if (i > start) {
      const std::string_view word = strip_quotes(text.substr(start, i - start));
      if (!word.empty()) words.push_back(word);
    }
  }
  return words;
}

std::vector<std::string> pragma_arg_items(std::string_view argument) {
  const std::string_view token = normalized_pragma_token(argument);
  std::vector<std::string> items;
  std::vector<std::string_view> words;
  // Works on the normalised token, so `q(a b)` arrives as `a b` and is split too. `qw()` gives no
  // items, whereas an empty argument gives one empty item.
  if (auto inner = qw_list_inner(token)) words = pragma_words(*inner);
  else if (token.empty()) return {std::string()};
  else if (has_space(token)) words = pragma_words(token);
  else return {std::string(token)};
  items.reserve(words.size());
  for (std::string_view w : words) items.emplace_back(w);
  return items;
}

std::vector<std::string> builtin_import_names(std::string_view argument) {
  const std::string_view token = normalized_pragma_token(argument);
  std::vector<std::string> names;
  if (auto inner = qw_list_inner(token)) {
    for (std::string_view w : pragma_words(*inner)) names.emplace_back(w);
  } else if (!token.empty()) {
    names.emplace_back(token);
  }
  return names;
}

} // namespace vandrel::perl
