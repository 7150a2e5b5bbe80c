// `TokenStream`: the parser's view of the lexer. It owns a `PerlLexer`, drops
// trivia, maps each lexer token to a parser token (`ParserToken`, `TokenKind`)
// and keeps three fixed slots of look-ahead. Used by one thread at a time; the
// formatter also builds one on its own to walk a text's tokens.
#pragma once

#include "lexer/perl_lexer.hpp"
#include "lexer/token.hpp"
#include "lexer/token_kind.hpp"
#include "parser/syntax/parse_error.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vandrel::parser {

class TokenStream {
public:
  // A stream over a new lexer on the whole of `source` (default lexer
  // configuration, initial state). `source` must outlive the stream: token
  // texts are views into it.
  explicit TokenStream(std::string_view source);

  // Removes and returns the next token. Once the end-of-input token has been
  // returned it stays in slot 1 and is returned again by every later call.
  ParseResult<lexer::ParserToken> next();
  // Read access to the first, second and third token ahead, filling the empty
  // slots in order; valid until the stream next changes. A failed pull leaves
  // its slot empty and returns `UnexpectedEof`.
  ParseResult<const lexer::ParserToken*> peek() {
    if (slot_filled(0)) return &lookahead_[0];
    return peek_pull();
  }
  ParseResult<const lexer::ParserToken*> peek_second();
  ParseResult<const lexer::ParserToken*> peek_third();
  // `peek` with slot 1 empty: pulls the next token into it.
  ParseResult<const lexer::ParserToken*> peek_pull();
  // True when the next token is the end-of-input token; a failed pull gives false.
  bool is_eof();
  // Re-reads the next token in expect-term mode (so "/" starts a pattern):
  // moves the lexer back to slot 1's start with its bracket and signature
  // state reset, and empties all three slots. Where that reads otherwise
  // than the lexer had, the lexer's `read_to_end_at` is moved back to the
  // token's start (see `ParseOutcome::read_to_end_at`).
  void relex_as_term();

  // Pulls and maps one non-trivia lexer token, bypassing the slots; fails with
  // `UnexpectedEof` when the lexer has nothing left.
  ParseResult<lexer::ParserToken> next_token();
  // The same into `slot`; false (and `slot` unspecified) when the lexer has nothing left.
  bool pull(lexer::ParserToken& slot);

  // The parser kind of a non-trivia lexer token (identifier, operator,
  // keyword and lexer-error rules included).
  static lexer::TokenKind map_kind(const lexer::Token& token);

  // State. Public so that the parser's implementation files and white-box
  // tests can reach it, like the lexer's fields.
  lexer::PerlLexer lexer_;
  // Slot i is empty when its kind is `lexer::kNoTokenKind`; a filled slot
  // never follows an empty one.
  std::array<lexer::ParserToken, 3> lookahead_{empty_slot(), empty_slot(), empty_slot()};
  // End of the last token removed by `next` (0 before any): where a construct
  // closed by recovery ends, since its last tokens may have been taken
  // without moving the parser's consumed end.
  std::size_t last_taken_end_ = 0;
  // The lexer's token slot, reused from one token to the next.
  std::optional<lexer::Token> scratch_;
  // The token `relex_as_term` dropped from slot 1 while the lexer held
  // nothing open: the next pull re-reads it, and only a different token
  // counts as read otherwise.
  std::optional<lexer::ParserToken> reread_;
  void note_reread(const lexer::ParserToken* token);
  // Braces opened minus braces closed by the tokens `next` has removed
  // (`{`, `${`, `@{`...; `}`): error recovery tells from it which "}" closes
  // a brace the failed statement opened.
  std::ptrdiff_t brace_balance_ = 0;

  static constexpr lexer::ParserToken empty_slot() { return lexer::ParserToken{lexer::kNoTokenKind, {}, 0, 0}; }
  bool slot_filled(std::size_t i) const { return lookahead_[i].kind != lexer::kNoTokenKind; }
  // Slot `slot` once `before` (the slot ahead of it) is read; pulled when empty.
  ParseResult<const lexer::ParserToken*> peek_after(ParseResult<const lexer::ParserToken*> before, std::size_t slot);
  // Pulls the next token into `slot`: a failed pull leaves it empty.
  ParseResult<const lexer::ParserToken*> pull_slot(std::size_t slot);
};

} // namespace vandrel::parser
