// Heredoc introducers and bodies, and format bodies. (Stub: being written.)
#include "lexer/perl_lexer.hpp"

namespace vandrel::lexer {

std::optional<Token> PerlLexer::try_heredoc_introducer() { return std::nullopt; }
std::optional<std::string_view> PerlLexer::parse_quoted_heredoc_delimiter(char32_t) { return std::nullopt; }
std::optional<Token> PerlLexer::read_heredoc_body() {
  pending_heredocs_.pop_front();
  return std::nullopt;
}
Token PerlLexer::read_format_body() {
  mode_ = LexerMode::ExpectTerm;
  return make_token(TokenType::FormatBody, position_);
}

} // namespace vandrel::lexer
