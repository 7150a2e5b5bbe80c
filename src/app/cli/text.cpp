// Trimming, lower-casing and lossy UTF-8 conversion.
#include "app/cli/text.hpp"

#include "base/utf8.hpp"

namespace vandrel::app {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

} // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto ch = base::decode_utf8(text, start);
    if (!is_white_space(ch.cp) || (ch.cp == 0xFFFD && ch.len == 1)) break;
    start += ch.len;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last character.
    std::size_t back = end - 1;
    while (back > start && base::is_utf8_continuation(static_cast<unsigned char>(text[back]))) --back;
    const auto ch = base::decode_utf8(text, back);
    if (back + ch.len != end || !is_white_space(ch.cp)) break;
    end = back;
  }
  return text.substr(start, end - start);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto ch = base::decode_utf8(bytes, i);
    if (ch.cp == 0xFFFD && ch.len == 1) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(i, ch.len));
    }
    i += ch.len;
  }
  return out;
}

} // namespace vandrel::app
