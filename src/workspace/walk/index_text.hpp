// Small text helpers shared by the index's tree walks: splitting at Unicode
// white space and the ASCII character classes Perl names are made of.
#pragma once

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"

#include <string_view>
#include <vector>

namespace vandrel::workspace::detail {

using base::is_ascii_alpha;
using base::is_ascii_digit;
inline bool is_word_start(char c) { return is_ascii_alpha(c) || c == '_'; }
inline bool is_word_char(char c) { return is_word_start(c) || is_ascii_digit(c); }

// The non-empty runs of `text` between Unicode white-space characters.
inline std::vector<std::string_view> split_unicode_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0, start = std::string_view::npos;
  while (at < text.size()) {
    const auto ch = base::decode_utf8(text, at);
    const std::size_t len = ch.len == 0 ? 1 : ch.len;
    if (base::is_unicode_white_space(ch.cp)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
    at += len;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

} // namespace vandrel::workspace::detail
