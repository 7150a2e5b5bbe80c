// s///, tr/// and y///. (Stub: being written.)
#include "lexer/perl_lexer.hpp"

namespace vandrel::lexer {

std::optional<Token> PerlLexer::parse_substitution(std::size_t) { return std::nullopt; }
std::optional<Token> PerlLexer::parse_transliteration(std::size_t) { return std::nullopt; }
Token PerlLexer::parse_substitution_with_delimiter(std::size_t start, char32_t) {
  return make_token(TokenType::Substitution, start);
}
Token PerlLexer::parse_transliteration_with_delimiter(std::size_t start, char32_t) {
  return make_token(TokenType::Transliteration, start);
}
std::pair<std::string_view, bool> PerlLexer::read_substitution_replacement_body(char32_t) { return {{}, false}; }

} // namespace vandrel::lexer
