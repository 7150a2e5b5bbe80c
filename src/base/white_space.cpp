// Trimming by the Unicode White_Space property over UTF-8 text.
#include "base/white_space.hpp"

#include "base/utf8.hpp"

namespace vandrel::base {

// Narrows a view from both ends, one decoded character at a time, and returns a part of the
// caller's buffer.
std::string_view trim_unicode_white_space(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const auto d = decode_utf8(s, start);
    if (!is_unicode_white_space(d.cp)) break;
    start += d.len;
  }
  std::size_t end = s.size();
  // Stopping at `start` makes all-blank text yield an empty view.
  while (end > start) {
    const std::size_t prev = utf8_prev(s, end);
    if (!is_unicode_white_space(decode_utf8(s, prev).cp)) break;
    end = prev;
  }
  return s.substr(start, end - start);
}

} // namespace vandrel::base
