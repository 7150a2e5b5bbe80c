// Trimming and lower-casing.
#include "app/cli/text.hpp"

#include "base/utf8.hpp"

#include <algorithm>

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
    const std::size_t back = std::max(base::utf8_prev(text, end), start);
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

} // namespace vandrel::app
