#include "workspace/extract/text_util.hpp"

#include "parser/support/text_utils.hpp"

namespace vandrel::workspace::extract {

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const auto ch = base::decode_utf8(s, 0);
    if (ch.len == 0 || !base::is_unicode_white_space(ch.cp)) break;
    s.remove_prefix(ch.len);
  }
  while (!s.empty()) {
    // Find the start of the last character.
    std::size_t at = s.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    const auto ch = base::decode_utf8(s, at);
    if (ch.len == 0 || !base::is_unicode_white_space(ch.cp)) break;
    s.remove_suffix(s.size() - at);
  }
  return s;
}

std::string_view strip_char(std::string_view s, char q) {
  while (!s.empty() && s.front() == q) s.remove_prefix(1);
  while (!s.empty() && s.back() == q) s.remove_suffix(1);
  return s;
}

std::optional<std::string_view> qw_content(std::string_view s) { return parser::parse_quote_operator_content(s, "qw"); }

bool is_sigil(char c) { return c == '$' || c == '%' || c == '&' || c == '*' || c == '@'; }

} // namespace vandrel::workspace::extract
