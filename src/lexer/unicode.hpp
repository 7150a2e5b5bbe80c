// Character classes the lexer needs: Perl identifier characters and Unicode
// white space / alphanumerics. ASCII is decided inline; other characters ask
// utf8proc's property tables.
#pragma once

namespace vandrel::lexer {

bool is_perl_identifier_start(char32_t c);
bool is_perl_identifier_continue(char32_t c);
// The Unicode White_Space property (tab, LF, VT, FF, CR, space, U+0085, ...).
bool is_unicode_whitespace(char32_t c);
// Alphabetic or Numeric in Unicode's sense.
bool is_unicode_alphanumeric(char32_t c);

} // namespace vandrel::lexer
