// Trimming by the Unicode White_Space property, and whole-file reads.
#include "base/text.hpp"

#include "base/utf8.hpp"

#include <utf8proc.h>

#include <fstream>
#include <iterator>

namespace vandrel::base {

// ASCII bytes are classed without decoding (White_Space holds the same six
// there); only a byte of a multi-byte character is decoded.
std::string_view trim_start(std::string_view s, UnicodeWhiteSpace) {
  std::size_t start = 0;
  while (start < s.size()) {
    if (static_cast<unsigned char>(s[start]) < 0x80) {
      if (!is_ascii_space(s[start])) break;
      ++start;
      continue;
    }
    const Utf8Char c = decode_utf8(s, start);
    if (!is_unicode_white_space(c.cp)) break;
    start += c.len;
  }
  return s.substr(start);
}

std::string_view trim_end(std::string_view s, UnicodeWhiteSpace) {
  std::size_t end = s.size();
  while (end > 0) {
    if (static_cast<unsigned char>(s[end - 1]) < 0x80) {
      if (!is_ascii_space(s[end - 1])) break;
      --end;
      continue;
    }
    const std::size_t prev = utf8_prev(s, end);
    const Utf8Char c = decode_utf8(s, prev);
    // A malformed tail decodes one byte at a time from a lead byte before
    // it: the character found must end exactly where the text does.
    if (prev + c.len != end || !is_unicode_white_space(c.cp)) break;
    end = prev;
  }
  return s.substr(0, end);
}

bool contains_unicode_white_space(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    const Utf8Char c = decode_utf8(s, at);
    if (is_unicode_white_space(c.cp)) return true;
    at += c.len;
  }
  return false;
}

// Only U+0130 maps to more than one character.
void append_unicode_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += ascii_lower(static_cast<char>(c));
    return;
  }
  if (c == 0x130) {
    append_utf8(out, U'i');
    append_utf8(out, 0x307);
    return;
  }
  append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      out += ascii_lower(static_cast<char>(c));
      ++at;
      continue;
    }
    const Utf8Char ch = decode_utf8(text, at);
    append_unicode_lower(out, ch.cp);
    at += ch.len == 0 ? 1 : ch.len;
  }
  return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (std::size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, pos)) {
    out.append(s.substr(pos, at - pos)).append(to);
    pos = at + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

Result<std::string, WholeFileReadError> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Err(WholeFileReadError::CannotOpen);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return Err(WholeFileReadError::ReadFailed);
  return text;
}

} // namespace vandrel::base
