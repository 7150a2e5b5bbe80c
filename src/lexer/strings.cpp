// Quoted strings and interpolation parts. (Stub: being written.)
#include "lexer/perl_lexer.hpp"

namespace vandrel::lexer {

std::optional<Token> PerlLexer::try_string() { return std::nullopt; }
void PerlLexer::consume_balanced_segment_in_string(char32_t, char32_t) {}
Token PerlLexer::unterminated_string_error(std::size_t start) { return make_error("unterminated string", start); }

} // namespace vandrel::lexer
