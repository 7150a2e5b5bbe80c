// Main dispatch of `PerlLexer::next_token`. (Stub: being written.)
#include "lexer/perl_lexer.hpp"

#include "base/utf8.hpp"

namespace vandrel::lexer {

PerlLexer::PerlLexer(std::string_view input, LexerConfig config) : input_(input), config_(std::move(config)) {}

std::optional<Token> PerlLexer::next_token() {
  if (eof_emitted_) return std::nullopt;
  eof_emitted_ = true;
  position_ = input_.size();
  return make_token(TokenType::Eof, position_);
}

void PerlLexer::enter_format_body() { mode_ = LexerMode::FormatBody; }
bool PerlLexer::consume_newline() { return false; }
std::pair<std::optional<char32_t>, std::optional<char32_t>> PerlLexer::peek_nonspace_and_following() const {
  return {};
}
bool PerlLexer::apostrophe_starts_legacy_package_segment(std::size_t) const { return false; }
std::optional<Token> PerlLexer::parse_decimal_number(std::size_t) { return std::nullopt; }
std::optional<Token> PerlLexer::try_delimiter() { return std::nullopt; }

char32_t PerlLexer::char_at(std::size_t at) const { return base::decode_utf8(input_, at).cp; }
std::size_t PerlLexer::char_len_at(std::size_t at) const { return base::decode_utf8(input_, at).len; }
void PerlLexer::advance_char() { position_ += char_len_at(position_); }
char32_t PerlLexer::char_before(std::size_t at) const {
  return at == 0 ? 0 : char_at(base::utf8_prev(input_, at));
}
Token PerlLexer::make_token(TokenType type, std::size_t start) const {
  Token t;
  t.token_type = type;
  t.start = start;
  t.end = position_;
  t.text = input_.substr(start, position_ - start);
  return t;
}
Token PerlLexer::make_error(std::string message, std::size_t start) const {
  Token t = make_token(TokenType::Error, start);
  t.message = std::move(message);
  return t;
}

bool is_compound_operator(char32_t, char32_t) { return false; }
std::string_view token_type_name(TokenType) { return "?"; }

} // namespace vandrel::lexer
