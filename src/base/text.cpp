// Trimming by the Unicode White_Space property, and whole-file reads.
#include "base/text.hpp"

#include "base/utf8.hpp"

#include <fstream>
#include <iterator>

namespace vandrel::base {

std::string_view trim_unicode_white_space_start(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const Utf8Char c = decode_utf8(s, start);
    if (!is_unicode_white_space(c.cp)) break;
    start += c.len;
  }
  return s.substr(start);
}

std::string_view trim_unicode_white_space_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const std::size_t prev = utf8_prev(s, end);
    const Utf8Char c = decode_utf8(s, prev);
    // A malformed tail decodes one byte at a time from a lead byte before
    // it: the character found must end exactly where the text does.
    if (prev + c.len != end || !is_unicode_white_space(c.cp)) break;
    end = prev;
  }
  return s.substr(0, end);
}

std::string_view trim_unicode_white_space(std::string_view s) {
  return trim_unicode_white_space_end(trim_unicode_white_space_start(s));
}

bool contains_unicode_white_space(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    const Utf8Char c = decode_utf8(s, at);
    if (is_unicode_white_space(c.cp)) return true;
    at += c.len;
  }
  return false;
}

Result<std::string, WholeFileReadError> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err(WholeFileReadError::CannotOpen);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return Err(WholeFileReadError::ReadFailed);
  return text;
}

} // namespace vandrel::base
