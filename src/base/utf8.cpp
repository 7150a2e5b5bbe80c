// UTF-8 decoding lives inline in utf8.hpp; the lossy copy is here.
#include "base/utf8.hpp"

namespace vandrel::base {

// Steps through the text with decode_utf8 to build owned copies, one of bytes and one of code
// points.
std::string lossy_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto d = decode_utf8(s, i);
    // A length of one marks a malformed byte; a genuine U+FFFD takes three bytes and is copied
    // unchanged.
    if (d.cp == 0xFFFD && d.len == 1) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s, i, d.len);
    }
    i += d.len;
  }
  return out;
}

std::u32string decode_utf8_text(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    const Utf8Char c = decode_utf8(s, at);
    out.push_back(c.cp);
    at += c.len;
  }
  return out;
}

} // namespace vandrel::base
