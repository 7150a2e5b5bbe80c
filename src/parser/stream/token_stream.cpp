// The token stream: lexer tokens to parser tokens, trivia dropped, three
// slots of look-ahead; and the parser's primitives over it. Slots shift by
// moving tokens (texts are views into the source), so look-ahead allocates nothing.
#include "parser/grammar/parser.hpp"

#include <optional>
#include <string_view>
#include <utility>

namespace vandrel::parser {

namespace {

using lexer::TokenKind;
using lexer::TokenType;

// The one-character sigils; anything else gives nothing.
std::optional<TokenKind> sigil_kind(std::string_view text) {
  if (text.size() != 1) return std::nullopt;
  switch (text[0]) {
  case '$': return TokenKind::ScalarSigil;
  case '@': return TokenKind::ArraySigil;
  case '%': return TokenKind::HashSigil;
  case '&': return TokenKind::SubSigil;
  case '*': return TokenKind::GlobSigil;
  default: return std::nullopt;
  }
}

bool is_word_byte(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// `text` begins with `prefix` and the byte after it exists and is not a word character.
bool starts_with_then_non_word(std::string_view text, std::string_view prefix) {
  return text.size() > prefix.size() && text.substr(0, prefix.size()) == prefix && !is_word_byte(text[prefix.size()]);
}

// The quote form an unclosed quote-like token stands for, from its source text.
// The order matters: "qq(" must never be read as "q" followed by "q".
TokenKind unclosed_quote_kind(std::string_view text) {
  if (text.substr(0, 2) == "qq") return TokenKind::QuoteDouble;
  if (text.substr(0, 2) == "qw") return TokenKind::QuoteWords;
  if (starts_with_then_non_word(text, "s")) return TokenKind::Substitution;
  if (starts_with_then_non_word(text, "tr")) return TokenKind::Transliteration;
  if (starts_with_then_non_word(text, "q")) return TokenKind::QuoteSingle;
  if (starts_with_then_non_word(text, "y")) return TokenKind::Transliteration;
  return TokenKind::Unknown;
}

TokenKind error_kind(const lexer::Token& token) {
  const std::string_view message = token.message;
  if (message == "Heredoc nesting too deep") return TokenKind::HeredocDepthLimit;
  if (message.size() >= 9 && message.substr(0, 9) == "unclosed ") return unclosed_quote_kind(token.text);
  return lexer::token_kind::from_delimiter(token.text).value_or(TokenKind::Unknown);
}

// `{`, and a sigil glued to the brace it opens (`${`, `@{`, `${name` of `${name[0]}`).
bool opens_brace(std::string_view text) {
  if (text == "{") return true;
  return text.size() >= 2 && text[1] == '{' && std::string_view("$@%&").find(text[0]) != std::string_view::npos &&
         text.back() != '}';
}

bool is_trivia(TokenType type) {
  return type == TokenType::Whitespace || type == TokenType::Newline || type == TokenType::Comment;
}

} // namespace

namespace {
// The parser reads string parts from the token text itself.
lexer::LexerConfig parser_lexer_config() {
  lexer::LexerConfig config;
  config.collect_string_parts = false;
  return config;
}
} // namespace

TokenStream::TokenStream(std::string_view source) : lexer_(source, parser_lexer_config()) {}

lexer::TokenKind TokenStream::map_kind(const lexer::Token& token) {
  switch (token.token_type) {
  case TokenType::Division: return TokenKind::Slash;
  case TokenType::RegexMatch:
  case TokenType::QuoteRegex: return TokenKind::Regex;
  case TokenType::Substitution: return TokenKind::Substitution;
  case TokenType::Transliteration: return TokenKind::Transliteration;
  case TokenType::StringLiteral:
  case TokenType::InterpolatedString: return TokenKind::String;
  case TokenType::QuoteSingle: return TokenKind::QuoteSingle;
  case TokenType::QuoteDouble: return TokenKind::QuoteDouble;
  case TokenType::QuoteWords: return TokenKind::QuoteWords;
  case TokenType::QuoteCommand: return TokenKind::QuoteCommand;
  case TokenType::HeredocStart: return TokenKind::HeredocStart;
  case TokenType::HeredocBody: return TokenKind::HeredocBody;
  case TokenType::FormatBody: return TokenKind::FormatBody;
  case TokenType::Version: return TokenKind::VString;
  case TokenType::DataMarker: return TokenKind::DataMarker;
  case TokenType::DataBody: return TokenKind::DataBody;
  case TokenType::UnknownRest: return TokenKind::UnknownRest;
  case TokenType::Number: return TokenKind::Number;
  case TokenType::LeftParen: return TokenKind::LeftParen;
  case TokenType::RightParen: return TokenKind::RightParen;
  case TokenType::LeftBracket: return TokenKind::LeftBracket;
  case TokenType::RightBracket: return TokenKind::RightBracket;
  case TokenType::LeftBrace: return TokenKind::LeftBrace;
  case TokenType::RightBrace: return TokenKind::RightBrace;
  case TokenType::Semicolon: return TokenKind::Semicolon;
  case TokenType::Comma: return TokenKind::Comma;
  case TokenType::Arrow: return TokenKind::Arrow;
  case TokenType::FatArrow: return TokenKind::FatArrow;
  case TokenType::Pod:
  case TokenType::Reserved: return TokenKind::Unknown;
  case TokenType::Eof: return TokenKind::Eof;
  case TokenType::Identifier: {
    const std::string_view word = token.payload();
    // Scalars and arrays, a third of all words: no keyword or operator
    // starts with their sigil.
    if (word.size() > 1 && (word[0] == '$' || word[0] == '@')) return TokenKind::Identifier;
    // "%" and "&" delivered as words are sigils before anything else.
    if (word == "%") return TokenKind::HashSigil;
    if (word == "&") return TokenKind::SubSigil;
    if (auto k = lexer::token_kind::from_keyword(word)) return *k;
    // No operator or sigil is spelled with a letter or "_".
    if (!word.empty() && (word[0] == '_' || (word[0] >= 'a' && word[0] <= 'z') || (word[0] >= 'A' && word[0] <= 'Z')))
      return TokenKind::Identifier;
    if (auto k = lexer::token_kind::from_operator(word)) return *k;
    if (auto k = sigil_kind(word)) return *k;
    return TokenKind::Identifier;
  }
  case TokenType::Operator: {
    const std::string_view op = token.payload();
    if (auto k = lexer::token_kind::from_operator(op)) return *k;
    return sigil_kind(op).value_or(TokenKind::Unknown);
  }
  case TokenType::Keyword: {
    const std::string_view word = token.payload();
    if (word == "qw") return TokenKind::Identifier;
    return lexer::token_kind::from_keyword(word).value_or(TokenKind::Identifier);
  }
  case TokenType::Error: return error_kind(token);
  case TokenType::Whitespace:
  case TokenType::Newline:
  case TokenType::Comment: return TokenKind::Unknown; // never asked: trivia is dropped first
  }
  return TokenKind::Unknown;
}

bool TokenStream::pull(lexer::ParserToken& slot) {
  for (;;) {
    if (!lexer_.next_token(scratch_)) {
      if (reread_) note_reread(nullptr);
      return false;
    }
    const lexer::Token& token = *scratch_;
    if (is_trivia(token.token_type)) continue;
    if (token.token_type == TokenType::Eof)
      slot = lexer::ParserToken{TokenKind::Eof, std::string_view(), token.start, token.end};
    else
      slot = lexer::ParserToken{map_kind(token), token.text, token.start, token.end};
    if (reread_) note_reread(&slot);
    return true;
  }
}

void TokenStream::note_reread(const lexer::ParserToken* token) {
  const lexer::ParserToken before = *reread_;
  reread_.reset();
  const bool same = token && token->kind == before.kind && token->start == before.start && token->end == before.end;
  if (!same && before.start < lexer_.read_to_end_at_) lexer_.read_to_end_at_ = before.start;
}

ParseResult<lexer::ParserToken> TokenStream::next_token() {
  lexer::ParserToken token;
  if (!pull(token)) return base::Err{ParseError::unexpected_eof(last_taken_end_)};
  return token;
}

ParseResult<lexer::ParserToken> TokenStream::next() {
  lexer::ParserToken token;
  if (!slot_filled(0)) {
    if (!pull(token)) return base::Err{ParseError::unexpected_eof(last_taken_end_)};
  } else {
    token = lookahead_[0];
    lookahead_[0] = lookahead_[1];
    lookahead_[1] = lookahead_[2];
    lookahead_[2] = empty_slot();
  }
  // The end of input is sticky: every later call and peek sees it again.
  // Nothing can be queued behind an end-of-input token, so slot 1 is free here.
  if (token.kind == TokenKind::Eof) lookahead_[0] = token;
  else last_taken_end_ = token.end;
  if (token.kind == TokenKind::RightBrace) --brace_balance_;
  else if (opens_brace(token.text)) ++brace_balance_;
  return token;
}

ParseResult<const lexer::ParserToken*> TokenStream::peek_pull() { return pull_slot(0); }

ParseResult<const lexer::ParserToken*> TokenStream::peek_second() { return peek_after(peek(), 1); }

ParseResult<const lexer::ParserToken*> TokenStream::peek_third() { return peek_after(peek_second(), 2); }

ParseResult<const lexer::ParserToken*> TokenStream::peek_after(ParseResult<const lexer::ParserToken*> before,
                                                               std::size_t slot) {
  if (!before) return before;
  if (slot_filled(slot)) return &lookahead_[slot];
  return pull_slot(slot);
}

ParseResult<const lexer::ParserToken*> TokenStream::pull_slot(std::size_t slot) {
  if (!pull(lookahead_[slot])) {
    lookahead_[slot] = empty_slot();
    return base::Err{ParseError::unexpected_eof(last_taken_end_)};
  }
  return &lookahead_[slot];
}

bool TokenStream::is_eof() {
  auto first = peek();
  return first && first.value()->kind == TokenKind::Eof;
}

void TokenStream::relex_as_term() {
  if (slot_filled(0)) {
    // From here on the lexer may read otherwise than one that ran through
    // the text without the parser (anything it had open is dropped, and a
    // "/" it took for a division now opens a pattern): like a token read to
    // the end for a closer, what follows then depends on all text after it.
    // A re-read that changes nothing is not counted.
    const lexer::ParserToken before = lookahead_[0];
    const bool settled = lexer_.paren_depth_ == 0 &&
                         lexer_.subscript_brace_depth_ == 0 && lexer_.signature_paren_depth_ == 0 &&
                         !lexer_.in_signature_ && !lexer_.expect_signature_ && !lexer_.after_arrow_ &&
                         !lexer_.subscript_follows_ && !slot_filled(1);
    lexer_.position_ = lookahead_[0].start;
    lexer_.mode_ = lexer::LexerMode::ExpectTerm;
    lexer_.paren_depth_ = 0;
    lexer_.subscript_brace_depth_ = 0;
    lexer_.signature_paren_depth_ = 0;
    lexer_.in_signature_ = false;
    lexer_.expect_signature_ = false;
    lexer_.after_arrow_ = false;
    lexer_.subscript_follows_ = false;
    lexer_.eof_emitted_ = false;
    // The next pull re-reads it and compares.
    if (before.start < lexer_.read_to_end_at_) {
      if (settled) reread_ = before;
      else lexer_.read_to_end_at_ = before.start;
    }
  }
  lookahead_ = {empty_slot(), empty_slot(), empty_slot()};
}

std::optional<lexer::TokenKind> Parser::peek_kind_pull() {
  auto first = tokens_.peek_pull();
  if (!first) return std::nullopt;
  return first.value()->kind;
}

std::size_t Parser::current_position() {
  auto first = tokens_.peek();
  return first ? first.value()->start : 0;
}

ParseResult<lexer::ParserToken> Parser::consume_token() {
  auto token = tokens_.next();
  if (token) last_end_ = token.value().end;
  return token;
}

} // namespace vandrel::parser
