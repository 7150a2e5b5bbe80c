// Runs a `PerlLexer` over a whole text and checks that its tokens tile the
// input: ordered, non-overlapping spans on character boundaries inside the
// input, texts that are the source slices, one `Eof` at the very end, then
// nothing. Header-only: the corpus tool and the fuzz targets share it.
#pragma once

#include "lexer/perl_lexer.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::corpus {

struct LexRun {
  std::vector<lexer::Token> tokens; // up to and including `Eof`, when it came
  bool runaway = false;             // stopped at the token bound
  bool token_after_eof = false;     // `next_token` produced something after `Eof`
};

// Generous bound on the tokens of a terminating lexer: every token but `Eof`
// and an empty heredoc body consumes at least one byte, and each heredoc body
// needs an introducer of at least two bytes.
inline std::size_t token_bound(std::size_t input_size) { return input_size * 4 + 16; }

// Lexes `input` to the end. Does nothing but lex and collect, so the caller
// can time it.
inline LexRun lex_to_end(std::string_view input, bool emit_heredoc_bodies) {
  LexRun run;
  lexer::PerlLexer lexer(input);
  lexer.emit_heredoc_bodies = emit_heredoc_bodies;
  const std::size_t bound = token_bound(input.size());
  while (true) {
    if (run.tokens.size() >= bound) {
      run.runaway = true;
      break;
    }
    auto token = lexer.next_token();
    if (!token) break;
    const bool eof = token->token_type == lexer::TokenType::Eof;
    run.tokens.push_back(std::move(*token));
    if (eof) {
      run.token_after_eof = lexer.next_token().has_value();
      break;
    }
  }
  return run;
}

namespace detail {

inline bool on_boundary(std::string_view s, std::size_t at) {
  return at >= s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
}

inline std::string describe(const lexer::Token& t, std::size_t index) {
  return "token " + std::to_string(index) + " (" + std::string(lexer::token_type_name(t.token_type)) +
         ") at " + std::to_string(t.start) + ".." + std::to_string(t.end);
}

} // namespace detail

// The first violated invariant, or an empty string when the tokens tile `input`.
// Gaps between tokens are allowed (trivia, POD and passed-over heredoc bodies
// produce no token).
inline std::string check_tiling(std::string_view input, const LexRun& run) {
  using lexer::TokenType;
  if (run.runaway) {
    return "no end after " + std::to_string(run.tokens.size()) + " tokens for " +
           std::to_string(input.size()) + " bytes";
  }
  std::size_t prev_end = 0;
  for (std::size_t i = 0; i < run.tokens.size(); ++i) {
    const lexer::Token& t = run.tokens[i];
    const std::string what = detail::describe(t, i);
    if (t.end < t.start) return what + ": ends before it starts";
    if (t.end > input.size()) return what + ": ends past the input (" + std::to_string(input.size()) + ")";
    if (t.start < prev_end) return what + ": starts before the previous token's end " + std::to_string(prev_end);
    if (!detail::on_boundary(input, t.start)) return what + ": starts inside a UTF-8 character";
    if (!detail::on_boundary(input, t.end)) return what + ": ends inside a UTF-8 character";
    const std::string_view slice = input.substr(t.start, t.end - t.start);
    switch (t.token_type) {
    case TokenType::Eof:
    case TokenType::HeredocBody:
      if (!t.text.empty()) return what + ": text should be empty";
      break;
    case TokenType::DataMarker:
    case TokenType::FormatBody:
      // The marker word or the body; the span also covers the line break or
      // the closing "." line after it.
      if (!slice.starts_with(t.text)) return what + ": text is not the start of its span";
      break;
    default:
      if (t.text != slice) return what + ": text differs from the source slice";
      break;
    }
    if (t.token_type == TokenType::Eof) {
      if (i + 1 != run.tokens.size()) return what + ": tokens after Eof";
      if (t.start != input.size()) return what + ": Eof before the end of the input (" + std::to_string(input.size()) + ")";
    }
    prev_end = t.end;
  }
  if (run.token_after_eof) return "a token after Eof";
  return {};
}

inline std::size_t count_error_tokens(const LexRun& run) {
  std::size_t n = 0;
  for (const auto& t : run.tokens) n += t.token_type == lexer::TokenType::Error ? 1 : 0;
  return n;
}

} // namespace vandrel::corpus
