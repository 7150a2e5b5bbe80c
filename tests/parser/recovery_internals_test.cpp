// White-box tests of statement-level recovery: `synchronize`,
// `recover_from_error`, the cancellation poll and the state they leave behind
// (look-ahead, `last_end_`, pending heredocs, nesting depth). These steps and
// that state cannot be reached through parser/parse.hpp, so this file
// includes the internal `Parser`; whole-parse behaviour is in recovery_test.cpp.
#include "parser/grammar/parser.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::parser {
namespace {

using lexer::TokenKind;

std::vector<std::string> error_displays(const std::vector<ParseError>& errors) {
  std::vector<std::string> out;
  for (const auto& e : errors) out.push_back(e.display());
  return out;
}

TEST(RecoveryInternals, FlagSetBeforeTheParseCancelsWithoutReadingAToken) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  Parser parser("my $x = 1;", flag);
  auto result = parser.parse();
  ASSERT_FALSE(result);
  EXPECT_EQ((result.error()).display(), ParseError::cancelled().display());
  // The look-ahead slot is empty and the lexer still stands at byte 0, so the flag is looked at
  // before the first token is requested.
  EXPECT_FALSE(parser.tokens_.slot_filled(0));
  EXPECT_EQ(parser.tokens_.lexer_.position(), 0u);
}

TEST(RecoveryInternals, NestingDepthIsBackToZeroAfterAWholeParse) {
  // Sixty-four bare blocks are the deepest run that the nesting limit lets through, so any level
  // not given back on the way out would show in the counter. `synchronize` reads that counter to
  // decide whether a `}` belongs to an enclosing block.
  const std::string ok = std::string(64, '{') + std::string(64, '}');
  Parser parser(ok);
  auto result = parser.parse();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(parser.recursion_depth_, 0u);
}

TEST(RecoveryInternals, PollNoticesTheFlagOnlyOnEverySixtyFourthStatement) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  Parser parser("", flag);
  for (int i = 1; i < 10; ++i) ASSERT_TRUE(parser.poll_cancellation());
  flag->store(true);
  // The flag is already set, yet polls 10 to 63 still succeed: it is consulted only when the count
  // reaches a multiple of 64, so a cancellation can take effect up to 63 statements late.
  for (int i = 10; i < 64; ++i) ASSERT_TRUE(parser.poll_cancellation()) << i;
  auto polled = parser.poll_cancellation();
  ASSERT_FALSE(polled);
  EXPECT_EQ((polled.error()).display(), ParseError::cancelled().display());
  EXPECT_EQ(parser.statement_count_, 64u);
  EXPECT_TRUE(Parser("").poll_cancellation()); // no flag at all
}



struct SyncCase {
  std::string_view source;
  std::size_t depth;     // 0: file level; above: inside a block
  // True means that there is more to parse, false that the input ended before a boundary was
  // found.
  bool result;
  std::optional<TokenKind> next; // the token left next
  // End of the last token consumed. In "a b ; c" the `;` at byte 4 is taken, giving 5; in "a b my
  // $x" the scan stops before `my`, leaving the end of `b`, 3.
  std::size_t last_end;
};


TEST(RecoveryInternals, SynchronizeStopsAtStatementBoundaries) {
  // Not every keyword is a boundary: `return` and `no` are passed over, while `my` stops the scan.
  // In "a { b } } c" the first `}` closes the brace skipped with it, so only the second can be the
  // enclosing block's.
  const std::vector<SyncCase> cases = {
      {"a b ; c", 0, true, TokenKind::Identifier, 5},        // ";" is taken
      {"a b my $x", 0, true, TokenKind::My, 3},              // keywords stay
      {"a return no { b } ) c", 0, true, TokenKind::Identifier, 19}, // `{` `}` skipped together
      {"a } c", 0, true, TokenKind::Identifier, 3},          // stray "}" at file level is taken
      {"a } c", 1, true, TokenKind::RightBrace, 1},          // the enclosing block's "}" stays
      {"a { b } } c", 1, true, TokenKind::RightBrace, 7},
      {"a ) c", 1, true, TokenKind::Identifier, 3},          // no block ends at ")"
      {"a b c", 0, false, TokenKind::Eof, 5},
      {"", 0, false, TokenKind::Eof, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " depth " + std::to_string(c.depth));
    Parser parser(c.source);
    // The depth is set by hand to stand for an enclosing block, since the source itself opens
    // none.
    parser.recursion_depth_ = c.depth;
    EXPECT_EQ(parser.synchronize(), c.result);
    EXPECT_EQ(parser.peek_kind(), c.next);
    EXPECT_EQ(parser.last_end_, c.last_end);
  }
}


TEST(RecoveryInternals, SynchronizeHasNoTokenCap) {
  std::string src;
  for (int i = 0; i < 1000; ++i) src += "x ";
  src += "; tail";
  Parser parser(src);
  EXPECT_TRUE(parser.synchronize());
  EXPECT_EQ(parser.current_position(), src.find("tail"));
}


TEST(RecoveryInternals, SynchronizeStepsOverABoundaryWhereNothingWasConsumed) {
  Parser parser("my my ; z");
  // Nothing has been consumed yet and `my` is already a boundary, so the first call stays put. A
  // second call from the same place has to move on, or a statement that keeps failing there would
  // make the caller loop forever.
  ASSERT_TRUE(parser.synchronize());
  EXPECT_EQ(parser.current_position(), 0u); // stopped before the first `my`
  // A statement failed there again without consuming: step over it.
  ASSERT_TRUE(parser.synchronize());
  EXPECT_EQ(parser.current_position(), 3u);
  // Again nothing was consumed since the last stop, so the `my` at byte 3 is stepped over; the
  // scan then takes the `;` at byte 6 and stops before `z`.
  ASSERT_TRUE(parser.synchronize());
  EXPECT_EQ(parser.current_position(), 8u);
}


TEST(RecoveryInternals, SynchronizeEndsWhenTheStreamFails) {
  Parser parser("x");
  ASSERT_TRUE(parser.consume_token());
  ASSERT_TRUE(parser.consume_token());
  // Emptying the slot after the end of input has been consumed imitates a stream that can give no
  // further token; `synchronize` must then report false instead of scanning on.
  parser.tokens_.lookahead_[0] = TokenStream::empty_slot();
  EXPECT_FALSE(parser.synchronize());
}


TEST(RecoveryInternals, RecoverFromErrorRecordsAndBuildsAnEmptyErrorNodeKeepingItsCause) {
  Parser parser("  ) x");
  const ParseError cause = ParseError::syntax_error("boom", 2);
  // The cause goes into the node only. What is recorded in `errors_` is a new error, built from
  // the expected and found texts and the position, so the single entry checked at the end is not
  // "boom".
  const Node node = parser.recover_from_error(cause, "statement", "')'", 2);
  EXPECT_EQ(node.location, (base::ByteSpan{2, 2}));
  const auto* error = node.kind.get_if<kinds::Error>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->cause, cause);
  EXPECT_EQ(error->text(), "Invalid syntax at position 2: boom");
  EXPECT_TRUE(error->expected.empty());
  ASSERT_TRUE(error->found.has_value());
  EXPECT_EQ(error->found->text_view(), ")");
  EXPECT_EQ(error->partial, nullptr);
  EXPECT_EQ(error_displays(parser.errors_), (std::vector<std::string>{"expected statement, found ')' at position 2"}));
}


TEST(RecoveryInternals, SynchronizeReadsTheHeredocBodiesOfTheFailedStatement) {
  const std::string src = "f(<<A, ;\nbody a\nA\ng(<<B);\nbody b\nB\n";
  Parser parser(src);
  // The introducer is queued by hand, because `synchronize` skips tokens without parsing terms and
  // would not declare it.
  parser.pending_heredocs_.push_back(PendingHeredoc{2, 5, "A", false});
  ASSERT_TRUE(parser.synchronize());
  EXPECT_TRUE(parser.pending_heredocs_.empty());
  // Taking the `;` also reads the body through its terminator line `A`, so the next statement
  // starts at `g`. If the entry stayed queued, `A` would be matched against the body that belongs
  // to `<<B`.
  EXPECT_EQ(parser.heredoc_bodies_end_, src.find("g(<<B)"));
  EXPECT_TRUE(parser.errors_.empty());
}

} // namespace
} // namespace vandrel::parser
