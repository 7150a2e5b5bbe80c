// Test helpers: lex a whole text into tokens.
#pragma once

#include "lexer/perl_lexer.hpp"

#include <string_view>
#include <vector>

namespace vandrel::lexer::testing {

// Every token up to and including `Eof` (guarded against a lexer that never ends).
inline std::vector<Token> lex_all(std::string_view text, bool emit_heredoc_bodies = false) {
  PerlLexer lexer(text);
  lexer.emit_heredoc_bodies = emit_heredoc_bodies;
  std::vector<Token> out;
  for (std::size_t guard = 0; guard < text.size() * 4 + 16; ++guard) {
    auto t = lexer.next_token();
    if (!t) break;
    const bool eof = t->token_type == TokenType::Eof;
    out.push_back(std::move(*t));
    if (eof) break;
  }
  return out;
}

// The tokens without the final `Eof`.
inline std::vector<Token> lex_tokens(std::string_view text) {
  auto all = lex_all(text);
  if (!all.empty() && all.back().token_type == TokenType::Eof) all.pop_back();
  return all;
}

} // namespace vandrel::lexer::testing
