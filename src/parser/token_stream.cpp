// The token stream: lexer tokens to parser tokens, trivia dropped, three
// slots of look-ahead; and the parser's primitives over it.
#include "parser/parser.hpp"

namespace vandrel::parser {

namespace {

// Placeholder result until this file's operations are written.
ParseError not_implemented(std::string_view operation) {
  return ParseError::syntax_error(std::string(operation) + " is not implemented yet", 0);
}

} // namespace

TokenStream::TokenStream(std::string_view source) : lexer_(source) {}

ParseResult<lexer::ParserToken> TokenStream::next() {
  return base::Err{not_implemented("TokenStream::next")};
}

ParseResult<const lexer::ParserToken*> TokenStream::peek() {
  return base::Err{not_implemented("TokenStream::peek")};
}

ParseResult<const lexer::ParserToken*> TokenStream::peek_second() {
  return base::Err{not_implemented("TokenStream::peek_second")};
}

ParseResult<const lexer::ParserToken*> TokenStream::peek_third() {
  return base::Err{not_implemented("TokenStream::peek_third")};
}

bool TokenStream::is_eof() {
  return false;
}

void TokenStream::relex_as_term() {}

ParseResult<lexer::ParserToken> TokenStream::next_token() {
  return base::Err{not_implemented("TokenStream::next_token")};
}

lexer::TokenKind TokenStream::map_kind(const lexer::Token& token) {
  (void)token;
  return lexer::TokenKind::Unknown;
}

std::optional<lexer::TokenKind> Parser::peek_kind() {
  return std::nullopt;
}

std::size_t Parser::current_position() {
  return 0;
}

ParseResult<lexer::ParserToken> Parser::consume_token() {
  return base::Err{not_implemented("consume_token")};
}

} // namespace vandrel::parser
