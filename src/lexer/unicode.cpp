// Identifier and white-space classes. (Stub: being written.)
#include "lexer/unicode.hpp"

namespace vandrel::lexer {

bool is_perl_identifier_start(char32_t c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_perl_identifier_continue(char32_t c) { return is_perl_identifier_start(c) || (c >= '0' && c <= '9'); }
bool is_unicode_whitespace(char32_t c) { return c == ' ' || (c >= 9 && c <= 13); }
bool is_unicode_alphanumeric(char32_t c) { return is_perl_identifier_continue(c) && c != '_'; }

} // namespace vandrel::lexer
