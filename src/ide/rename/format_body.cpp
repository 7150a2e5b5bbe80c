// Format bodies as perl reads them; see format_body.hpp.
#include "ide/rename/format_body.hpp"

#include "lexer/perl_lexer.hpp"

#include <algorithm>
#include <optional>

namespace vandrel::ide::rename {

// Finds the code inside perl formats. One pass over the source's tokens drops blanks and comments
// and puts the lexer in format-body mode after a format's `=`; another function turns a body
// token's span into the offset of the body's first line; the span finder walks that body, going
// from picture lines to argument code and back. They share no state. Argument offsets are relative
// to the body passed in, so a caller adds the body's start.
std::vector<std::pair<std::size_t, std::size_t>> format_argument_spans(std::string_view body) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  bool arguments = false;
  for (std::size_t p = 0; p < body.size();) {
    const std::size_t line_end = std::min(body.find('\n', p), body.size());
    const std::string_view line = body.substr(p, line_end - p);
    if (!arguments) {
      if (line.starts_with('.') && line.find_first_not_of(" \t\r", 1) == std::string_view::npos) break;
      // Only a picture line with a field makes the next line code; a `#` line does not, even with
      // an `@` in it.
      arguments = !line.starts_with('#') && line.find_first_of("@^") != std::string_view::npos;
      p = line_end + 1;
      continue;
    }
    // To the line break outside brackets and quotes.
    std::size_t q = p, depth = 0;
    char quote = '\0';
    for (; q < body.size(); ++q) {
      const char c = body[q];
      // The skipped character may be a quote, bracket or line break, which then does not count. A
      // backslash ending the body takes `q` past the end, hence the clamp after the loop.
      if (c == '\\') ++q;
      else if (quote != '\0') quote = c == quote ? '\0' : quote;
      else if (c == '"' || c == '\'') quote = c;
      else if (c == '{' || c == '[') ++depth;
      else if ((c == '}' || c == ']') && depth > 0) --depth;
      else if (c == '\n' && depth == 0) break;
    }
    q = std::min(q, body.size());
    out.emplace_back(p, q);
    arguments = false;
    p = q + 1;
  }
  return out;
}

std::optional<std::size_t> format_body_start(std::string_view text, std::size_t token_start, std::size_t token_end) {
  token_end = std::min(token_end, text.size());
  if (token_start > 0 && token_start <= text.size() && text[token_start - 1] == '\n') return token_start;
  const std::size_t line_end = text.find('\n', token_start);
  if (line_end == std::string_view::npos || line_end >= token_end) return std::nullopt;
  if (text.substr(token_start, line_end - token_start).find_first_not_of(" \t\r") != std::string_view::npos)
    return std::nullopt;
  // With `format X =` and its line break at offset 10, a body token starting at 10 gives 11.
  return line_end + 1;
}

std::vector<lexer::Token> significant_tokens_with_formats(std::string_view text) {
  using lexer::TokenType;
  std::vector<lexer::Token> tokens;
  lexer::PerlLexer lexer(text);
  std::optional<lexer::Token> token;
  // Where the last `format` word heading a statement stands in `tokens`.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t format_at = kNone;
  while (lexer.next_token(token) && token->token_type != TokenType::Eof) {
    const auto type = token->token_type;
    if (type == TokenType::Whitespace || type == TokenType::Newline || type == TokenType::Comment ||
        type == TokenType::Pod || type == TokenType::DataBody)
      continue;
    const bool heads_statement = tokens.empty() || tokens.back().token_type == TokenType::Semicolon ||
                                 tokens.back().token_type == TokenType::LeftBrace ||
                                 tokens.back().token_type == TokenType::RightBrace;
    if ((type == TokenType::Keyword || type == TokenType::Identifier) && token->text == "format" && heads_statement) {
      // The index the word gets once pushed: at the `=`, `format =` has grown `tokens` by one and
      // `format NAME =` by two.
      format_at = tokens.size();
    } else if (format_at != kNone && token->text == "=" &&
               (tokens.size() == format_at + 1 ||
                (tokens.size() == format_at + 2 && tokens.back().token_type == TokenType::Identifier))) {
      tokens.push_back(std::move(*token));
      format_at = kNone;
      // Must run before the next `next_token`, or the picture lines would be lexed as code.
      lexer.enter_format_body();
      continue;
    } else if (format_at != kNone && tokens.size() > format_at + 1) {
      format_at = kNone;
    }
    tokens.push_back(std::move(*token));
  }
  return tokens;
}

} // namespace vandrel::ide::rename
