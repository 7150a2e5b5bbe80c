// Character classes for the module-name scanners; the Unicode
// properties come from the lexer's tables so both layers agree.
#include "perl/modules/module_text.hpp"

#include "base/utf8.hpp"
#include "lexer/unicode.hpp"

namespace vandrel::perl::module_text {

bool is_ws(char32_t c) { return lexer::is_unicode_whitespace(c); }

bool is_letter(char32_t c) {
  if (c < 0x80) return is_ascii_alpha(static_cast<char>(c));
  // Identifier starts are the letters plus a few extras; alphanumerics drop
  // the pictographs among those extras.
  return lexer::is_perl_identifier_start(c) && lexer::is_unicode_alphanumeric(c);
}

bool is_alphanumeric(char32_t c) { return lexer::is_unicode_alphanumeric(c); }

char32_t char_at(std::string_view s, std::size_t at) { return base::decode_utf8(s, at).cp; }

char32_t char_before(std::string_view s, std::size_t at) {
  if (at == 0 || at > s.size()) return 0;
  return base::decode_utf8(s, base::utf8_prev(s, at)).cp;
}

bool starts_with_ws(std::string_view s) { return !s.empty() && is_ws(char_at(s, 0)); }

} // namespace vandrel::perl::module_text
