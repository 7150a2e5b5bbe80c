// Tests of resumable lexing: lexer checkpoints taken between tokens resume
// to the same tokens (also over an edited copy of the text), and re-lexing
// after a change stops where the old tokens can be moved.
#include "perl/incremental/incremental_lex.hpp"

#include "base/line_index.hpp"
#include "lexer/perl_lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel::perl {
namespace {

using lexer::PerlLexer;
using lexer::Token;
using lexer::TokenType;

// Collects what is left from the lexer's current position. The end token is dropped, so an
// exhausted lexer gives an empty list and sizes can be compared directly.
std::vector<Token> lex_all(PerlLexer& lx) {
  std::vector<Token> out;
  while (auto t = lx.next_token()) {
    if (t->token_type == TokenType::Eof) break;
    out.push_back(std::move(*t));
  }
  return out;
}

// Texts whose lexing carries state from token to token: pending heredocs, a
// quote operator waiting for its delimiter, subscripts, signatures, formats.
const char* const kTexts[] = {
    "print <<A, <<\"B\";\nbody a\nA\nbody b\nB\nmy $x = 1;\n",
    "my @w = qw\n  (a b c);\nmy $r = $h{key}[0]->{x} / 2;\n",
    "sub f ($x, $y = 2) { return $x / $y }\nsub g { s{a}\n{b}g }\n",
    "my $s = \"interp $x->{y} @{[ 1 ]}\";\n=pod\n\ntext\n\n=cut\nformat STDOUT =\n@<<\n$x\n.\n",
};

TEST(LexerCheckpoint, ResumingBetweenAnyTwoTokensGivesTheSameRest) {
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    PerlLexer whole(text);
    // The state before the first token is stored too, so `states[i]` is the state just before
    // `tokens[i]` and there is one more state than there are tokens.
    std::vector<lexer::LexerCheckpoint> states{whole.checkpoint()};
    std::vector<Token> tokens;
    while (auto t = whole.next_token()) {
      if (t->token_type == TokenType::Eof) break;
      tokens.push_back(std::move(*t));
      states.push_back(whole.checkpoint());
    }
    for (std::size_t i = 0; i < states.size(); ++i) {
      PerlLexer resumed(text, states[i]);
      EXPECT_EQ(resumed.checkpoint(), states[i]);
      const std::vector<Token> rest = lex_all(resumed);
      // Resuming at state i must give the tokens from i on: all of them for state 0 and none for
      // the last. The ASSERT also keeps the index `i + k` below within range.
      ASSERT_EQ(rest.size(), tokens.size() - i) << "from token " << i;
      for (std::size_t k = 0; k < rest.size(); ++k) EXPECT_EQ(rest[k], tokens[i + k]);
    }
  }
}

TEST(LexerCheckpoint, ResumesOverAnEditedCopyOfTheText) {
  const std::string before = "print <<END;\nold line\nEND\nmy $x = 1;\n";
  const std::string after = "print <<END;\nnew, longer line\nEND\nmy $x = 1;\n";
  PerlLexer lx(before);
  (void)lx.next_token(); // print
  (void)lx.next_token(); // <<END
  (void)lx.next_token(); // ;  (the body is still pending)
  // Both texts begin with the same `print <<END;`, so the saved position means the same place in
  // either. The body comes after it and has not been read yet, so the resumed lexer must take it
  // from the edited text, where it is longer.
  const lexer::LexerCheckpoint state = lx.checkpoint();
  ASSERT_EQ(state.pending_heredocs.size(), 1u);
  PerlLexer resumed(after, state);
  PerlLexer fresh(after);
  std::vector<Token> expected = lex_all(fresh);
  // Drops the three tokens consumed before the checkpoint, leaving what the resumed lexer should
  // return.
  expected.erase(expected.begin(), expected.begin() + 3);
  EXPECT_EQ(lex_all(resumed), expected);
}

TEST(IncrementalLex, RelexStopsAtTheFirstStateThatMatchesAndMovesTheRest) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "my $v" + std::to_string(i) + " = { k => " + std::to_string(i) + " };\n";
  const base::perl_line_index::LineIndex lines(text);
  LexedText lexed = lex_with_checkpoints(text, lines);

  const std::size_t at = text.find("k =>", text.find("$v10"));
  std::string edited = text;
  edited.insert(at, "kk");
  // The fields are the start, the old end and the new end. An insertion has an empty old range,
  // and the two inserted bytes put the new end at `at + 2`.
  const TextChange change{at, at, at + 2};
  const base::perl_line_index::LineIndex new_lines(edited);
  TokenList tokens(lexed.tokens);
  CheckpointList checkpoints(lexed.checkpoints);
  auto relex = relex_after_change(tokens, checkpoints, lexed.heredoc_bytes_scanned, edited, change, new_lines);
  ASSERT_TRUE(relex) << relex.error().message;
  // A value here means that re-lexing met a state matching an old one and stopped there. The two
  // checks after it show that little was lexed again, and that lexing resumed from a checkpoint
  // past the start of the text.
  ASSERT_TRUE(relex.value().resync_old.has_value());
  EXPECT_LT(relex.value().tokens.size(), 20u);
  EXPECT_GT(relex.value().checkpoint_offset, 0u);

  // The commit updates `tokens` and `checkpoints` in place and consumes the re-lex result. It
  // needs the old and new text because the old tokens behind the change are kept and moved.
  const RelexCounts counts =
      commit_relex(tokens, checkpoints, std::move(relex.value()), text, edited, change, new_lines);
  const LexedText fresh = lex_with_checkpoints(edited, new_lines);
  EXPECT_EQ(tokens, fresh.tokens);
  EXPECT_EQ(counts.token_count, fresh.tokens.size());
  EXPECT_GT(counts.reused_tokens, 100u);
  ASSERT_EQ(checkpoints.size(), fresh.checkpoints.size());
  for (std::size_t i = 0; i < fresh.checkpoints.size(); ++i) {
    // Checkpoints behind the insertion must move by two bytes but keep their line, since `kk` adds
    // no line break.
    EXPECT_EQ(checkpoints[i].byte_offset, fresh.checkpoints[i].byte_offset);
    EXPECT_EQ(checkpoints[i].line, fresh.checkpoints[i].line);
  }
}

TEST(IncrementalLex, WithoutCheckpointsThereIsNothingToResumeFrom) {
  const std::string text = "1;\n";
  const base::perl_line_index::LineIndex lines(text);
  LexedText lexed = lex_with_checkpoints(text, lines);
  // Even a change that replaces nothing is refused when the checkpoint list is empty, because the
  // lexer has no state to begin with.
  auto relex = relex_after_change(TokenList(lexed.tokens), {}, 0, text, TextChange{1, 1, 1}, lines);
  ASSERT_FALSE(relex);
  EXPECT_EQ(relex.error().kind, IncrementalErrorKind::NoCheckpoint);
  EXPECT_EQ(relex.error().message, "No checkpoint found");
}

TEST(IncrementalLex, CleanStatesAreThoseAFreshLexerStartsFrom) {
  PerlLexer lx("foo(");
  // Before any token the state is clean. After `foo` and `(` it records an open parenthesis, which
  // a lexer started anew at that offset would not know about.
  EXPECT_TRUE(is_clean_state(lx.checkpoint()));
  (void)lx.next_token();
  (void)lx.next_token();
  EXPECT_FALSE(is_clean_state(lx.checkpoint())); // inside parentheses
}

} // namespace
} // namespace vandrel::perl
