// The main dispatch of `PerlLexer::next_token`: end of input, byte-order
// mark, trivia and POD, numbers, version strings, words, operators, brackets,
// the data section, and the state flags the parser and scanners rely on.
#include "lex_helpers.hpp"
#include "lexer/unicode.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/file_text.hpp"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace vandrel::lexer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::lex_all;

// "Type text" for every token before `Eof` (errors show their message too).
std::vector<std::string> summary(std::string_view src, LexerConfig config = {}) {
  PerlLexer lx(src, std::move(config));
  std::vector<std::string> out;
  // The bound allows four calls per source byte plus 16, so an empty text still gets 16. A lexer
  // that returns tokens without moving on leaves surplus entries and fails the comparison instead
  // of hanging the run.
  for (std::size_t guard = 0; guard < src.size() * 4 + 16; ++guard) {
    auto t = lx.next_token();
    // `Eof` is left out of the list, so a text of trivia alone gives an empty summary. A missing
    // `Eof` looks the same here, which is why the end-of-input tests call the lexer directly.
    if (!t || t->token_type == TokenType::Eof) break;
    std::string s(token_type_name(t->token_type));
    s += ' ';
    s += t->text;
    if (t->token_type == TokenType::Error) s += " (" + t->message + ")";
    out.push_back(std::move(s));
  }
  return out;
}

// Lexes tokens until `count` have been returned; the lexer keeps its state.
void take(PerlLexer& lx, int count) {
  // `Eof` counts as a token here. A failed ASSERT leaves only this helper, not the calling test,
  // so the caller still runs its next lines with the lexer wherever it stopped.
  for (int i = 0; i < count; ++i) ASSERT_TRUE(lx.next_token().has_value());
}

// ---------------------------------------------------------------------------
// End of input and the byte-order mark

TEST(LexerEnd, EofOnceThenNothing) {
  // The inputs are nothing, white space, a comment with no line break after it, closed POD, and
  // two Unicode spaces of two and three bytes. In each case `Eof` is zero bytes wide and sits at
  // the text's size, so the last one has it at offset 5, not at 0 where the skipping began.
  for (std::string_view src : {"", "   \n\t\n", "# only a comment", "=pod\n\ntext\n=cut\n", "\xC2\xA0\xE3\x80\x80"}) {
    PerlLexer lx(src);
    auto t = lx.next_token();
    ASSERT_TRUE(t.has_value()) << src;
    EXPECT_EQ(t->token_type, TokenType::Eof) << src;
    EXPECT_EQ(t->start, src.size()) << src;
    EXPECT_EQ(t->end, src.size()) << src;
    EXPECT_TRUE(t->text.empty());
    // Asked twice, because the ended state has to last: a caller may call again after the first
    // empty result and must not be handed a second `Eof`.
    EXPECT_FALSE(lx.next_token().has_value()) << src;
    EXPECT_FALSE(lx.next_token().has_value()) << src;
  }
}

// A reused slot gives the same tokens as fresh ones: messages and string parts
// of an earlier token never leak into a later one, and the slot ends empty.
TEST(LexerEnd, ReusedSlotGivesTheSameTokens) {
  // The text mixes tokens that fill different fields: a string with a variable in it, an
  // unexpected character with its message, plain strings, a heredoc, a substitution and an
  // unterminated string. A plain token following one of these shows up any field that was not
  // reset.
  const std::string_view src =
      "my $x = \"a $b\"; \x01 \"plain\" q{q} <<EOT;\nbody\nEOT\n$y =~ s/a/b/g; 'open\n";
  PerlLexer fresh(src);
  PerlLexer reused(src);
  std::optional<Token> slot;
  // Both lexers run in lockstep over the same text, one returning a new optional per call and the
  // other refilling `slot`. The comparison is made at every step, so the first token that differs
  // is the one reported.
  for (std::size_t guard = 0; guard < src.size() + 8; ++guard) {
    const std::optional<Token> expected = fresh.next_token();
    const bool got = reused.next_token(slot);
    ASSERT_EQ(got, expected.has_value());
    if (!got) {
      EXPECT_FALSE(slot.has_value());
      break;
    }
    EXPECT_EQ(*slot, *expected) << token_type_name(expected->token_type) << " " << expected->text;
  }
}

TEST(LexerEnd, ByteOrderMarkAtStartIsSkipped) {
  const auto all = lex_all("\xEF\xBB\xBFmy $x;");
  ASSERT_GE(all.size(), 1u);
  EXPECT_EQ(all[0].token_type, TokenType::Keyword);
  // Offsets count from the first byte of the raw text. The mark is skipped but its three bytes
  // still count, so `my` starts at 3 and not at 0.
  EXPECT_EQ(all[0].start, 3u);
  EXPECT_EQ(all[0].text, "my");
}

// `my ` takes bytes 0 to 2, so the mark covers 3 to 6. It must come out as one error token for the
// whole character; three single-byte errors would put token edges inside it.
TEST(LexerEnd, ByteOrderMarkElsewhereIsAnError) {
  const auto all = lex_all("my \xEF\xBB\xBF$x");
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[1].token_type, TokenType::Error);
  EXPECT_EQ(all[1].message, "Unexpected character");
  EXPECT_EQ(all[1].start, 3u);
  EXPECT_EQ(all[1].end, 6u);
  EXPECT_EQ(all[2].text, "$x");
}

TEST(LexerEnd, ByteOrderMarkNeedsLookahead) {
  LexerConfig cfg;
  // The mark is three bytes long and a lookahead of one does not reach its end. It is then treated
  // like any other character that cannot start a token, and lexing goes on with `x` after it.
  cfg.max_lookahead = 1;
  EXPECT_THAT(summary("\xEF\xBB\xBFx", cfg), ElementsAre("Error \xEF\xBB\xBF (Unexpected character)", "Identifier x"));
}

// POD must open at the physical start of a line. Skipping the mark has to keep that state,
// although `=pod` now begins at offset 3.
TEST(LexerEnd, PodRightAfterByteOrderMarkIsSkipped) {
  EXPECT_THAT(summary("\xEF\xBB\xBF=pod\n\nDoc\n\n=cut\nfoo"), ElementsAre("Identifier foo"));
}

TEST(LexerEnd, CursorInsideACharacterIsRepaired) {
  PerlLexer lx("é x");
  // The space is byte 2 and `x` is byte 3. Starting on the second byte of `é`, the lexer must move
  // to a character boundary without returning an error token or a piece of the character.
  lx.position_ = 1; // inside the two-byte "é"
  auto t = lx.next_token();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->text, "x");
  EXPECT_EQ(t->start, 3u);
}

TEST(LexerEnd, UnexpectedCharacters) {
  // The length is passed explicitly here and below because a `string_view` built from a plain
  // literal stops at the first NUL; `"a\0b"` would shrink to `a` and the NUL would never reach the
  // lexer.
  EXPECT_THAT(summary(std::string_view("\x01", 1)), ElementsAre("Error \x01 (Unexpected character)"));
  EXPECT_THAT(summary(std::string_view("a\0b", 3)),
              ElementsAre("Identifier a", std::string("Error ") + '\0' + " (Unexpected character)", "Identifier b"));
  const auto all = lex_all("x €");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].token_type, TokenType::Error);
  EXPECT_EQ(all[1].text, "€");
  EXPECT_EQ(all[1].end - all[1].start, 3u);
}

TEST(LexerEnd, ErrorTokenLeavesModeUnchanged) {
  PerlLexer lx("$x \x01");
  // `$x` leaves the lexer expecting an operator, which differs from the starting mode. An error
  // path that reset the mode would therefore be noticed.
  take(lx, 1);
  ASSERT_EQ(lx.mode(), LexerMode::ExpectOperator);
  auto t = lx.next_token();
  ASSERT_EQ(t->token_type, TokenType::Error);
  EXPECT_EQ(lx.mode(), LexerMode::ExpectOperator);
}

// ---------------------------------------------------------------------------
// Trivia: white space, comments, POD

TEST(LexerTrivia, Comments) {
  EXPECT_THAT(summary("$x # note / not a pattern\n$y"), ElementsAre("Identifier $x", "Identifier $y"));
  // A lone carriage return ends a comment just as a line feed or the pair does. Without that rule
  // the `2` would be swallowed by the first comment.
  EXPECT_THAT(summary("1 # a\r2 # b\r\n3"), ElementsAre("Number 1", "Number 2", "Number 3"));
  EXPECT_THAT(summary("#!/usr/bin/perl\nuse strict;"), ElementsAre("Keyword use", "Identifier strict", "Semicolon ;"));
  // Long comments are found by the word-at-a-time search: check every alignment.
  for (std::size_t pad = 0; pad < 17; ++pad) {
    // The line break lands at offsets 3 to 19, which covers every position within an 8-byte or
    // 16-byte word, including a break right after the `#`.
    const std::string src = "a #" + std::string(pad, 'x') + "\nb";
    EXPECT_THAT(summary(src), ElementsAre("Identifier a", "Identifier b")) << pad;
  }
}

TEST(LexerTrivia, UnicodeWhiteSpaceSeparatesTokens) {
  // The literals are split because a hex escape takes every hex digit that follows: written in one
  // piece, `\xA0b` would be read as a single escape. The separators are U+00A0, U+2028, U+3000,
  // U+0085, and then a vertical tab and a form feed.
  EXPECT_THAT(summary("a\xC2\xA0" "b\xE2\x80\xA8" "c\xE3\x80\x80" "d\xC2\x85" "e\v\ff"),
              ElementsAre("Identifier a", "Identifier b", "Identifier c", "Identifier d", "Identifier e",
                          "Identifier f"));
}

// Only a line starting with `=cut` closes POD. `=end` and `=back` do not, and with no `=cut` at
// all the rest of the text is skipped, so the last case gives no tokens. Both the opening commands
// and `=cut` match by prefix, and all three kinds of line break count as line starts.
TEST(LexerTrivia, PodIsSkippedUpToCut) {
  EXPECT_THAT(summary("=pod\n\nmy $hidden;\n\n=cut\nfoo"), ElementsAre("Identifier foo"));
  EXPECT_THAT(summary("x;\n=head2 Name\n\ntext\n=cut\ny"), ElementsAre("Identifier x", "Semicolon ;", "Identifier y"));
  EXPECT_THAT(summary("=format\n=cut\nz"), ElementsAre("Identifier z"));      // prefix match "=for"
  EXPECT_THAT(summary("=encoding utf8\n=cutting\nz"), ElementsAre("Identifier z")); // "=cut" prefix
  EXPECT_THAT(summary("=pod\r\ntext\r\n=cut\r\nz"), ElementsAre("Identifier z"));
  EXPECT_THAT(summary("=pod\rtext\r=cut\rz"), ElementsAre("Identifier z"));
  EXPECT_THAT(summary("=begin html\n\n<p>x</p>\n\n=end html\n\n=cut"), IsEmpty());
  EXPECT_THAT(summary("=over\n=item x\n=back\nno cut here"), IsEmpty());
}

// Two things decide whether `=word` opens POD: whether it stands at the physical start of a line,
// and whether the lexer expects an operator there. Once POD is open only the position of `=cut`
// matters, so the indented one in the last case leaves `y` hidden.
TEST(LexerTrivia, EqualsThatIsNotPod) {
  // Not at the physical start of a line.
  EXPECT_THAT(summary("x =pod"), ElementsAre("Identifier x", "Operator =", "Identifier pod"));
  // Not one of the POD commands.
  EXPECT_THAT(summary("$x\n=~ $y"), ElementsAre("Identifier $x", "Operator =~", "Identifier $y"));
  // Where an operator is expected, only the POD commands start POD.
  EXPECT_THAT(summary("$x\n=method\n"), ElementsAre("Identifier $x", "Operator =", "Keyword method"));
  // The "=cut" line must start a line.
  EXPECT_THAT(summary("=pod\n x =cut\ny"), IsEmpty());
}

TEST(LexerTrivia, AnyCommandWhereAStatementMayBeginIsPod) {
  // As in perl: `=word` at a line start where a statement may begin opens POD
  // up to the next "=cut" line, even when the word is "cut" itself.
  EXPECT_THAT(summary("a;\n=method f\n\nx\n\n=cut\nb;"), ElementsAre("Identifier a", "Semicolon ;", "Identifier b", "Semicolon ;"));
  // The brace closes a block, so a new statement may begin after it and even the unlisted word
  // `func` opens POD. The `$h{a}` case below ends in the same character but closes a subscript,
  // which leaves `=` an assignment.
  EXPECT_THAT(summary("sub f {\n}\n=func g\n=cut\nb"),
              ElementsAre("Keyword sub", "Identifier f", "LeftBrace {", "RightBrace }", "Identifier b"));
  // The first `=cut` finds no POD open, so it opens one itself, which runs to the second `=cut`.
  // That is why `b;` vanishes and `c` remains.
  EXPECT_THAT(summary("a;\n=cut\nb;\n=cut\nc"), ElementsAre("Identifier a", "Semicolon ;", "Identifier c"));
  // A subscript's closing brace is followed by an operator.
  EXPECT_THAT(summary("$h{a}\n=cut"), ElementsAre("Identifier $h", "LeftBrace {", "Identifier a", "RightBrace }",
                                                   "Operator =", "Identifier cut"));
}

// `length` leaves the lexer expecting a term, so the slash is taken as the start of a pattern. The
// error token stops before the line break, which lets the next line be lexed as usual rather than
// being lost up to the end of the text.
TEST(LexerErrors, UnterminatedPatternIsAnErrorForItsLineOnly) {
  // `length / 2` reads as an unterminated pattern; the next lines survive.
  EXPECT_THAT(summary("length / 2;\nmore;"),
              ElementsAre("Identifier length", "Error / 2; (Search pattern not terminated)", "Identifier more",
                          "Semicolon ;"));
}

TEST(LexerTrivia, AtLineStartTracksFirstTokenOfALine) {
  PerlLexer lx("a b\n  c");
  EXPECT_TRUE(lx.at_line_start());
  take(lx, 1); // a
  EXPECT_TRUE(lx.at_line_start()); // cleared only when the next token begins
  take(lx, 1); // b
  EXPECT_FALSE(lx.at_line_start());
  take(lx, 1); // c
  EXPECT_TRUE(lx.at_line_start());
  // The line break is byte 3, so the line starts at 4 while `c` itself is at 6. The flag marks the
  // first token of a line even when indented; `line_start_` holds the physical start.
  EXPECT_EQ(lx.line_start_, 4u);
}

TEST(LexerTrivia, HeredocsStillPendingAtTheEndAreDropped) {
  PerlLexer lx("x\n");
  // The entries are pushed by hand, so the text holds no bodies for them. Reaching the end must
  // empty the queue and still give a plain `Eof`; entries left behind would make
  // `pending_heredocs` report heredocs that can no longer be read.
  lx.pending_heredocs_.push_back({"A", 0, false});
  lx.pending_heredocs_.push_back({"B", 0, false});
  take(lx, 1); // x
  // The next call consumes the line break and reaches the end.
  auto t = lx.next_token();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->token_type, TokenType::Eof);
  EXPECT_TRUE(lx.pending_heredocs().empty());
}

TEST(LexerTrivia, HashInQuoteDelimiterModeIsNoComment) {
  PerlLexer lx("#x");
  // In any other mode the `#` would open a comment and the text would come to nothing. With a
  // quote delimiter expected it is a delimiter, as in `q#...#`, and the mode goes back to
  // expecting a term after it.
  lx.mode_ = LexerMode::ExpectQuoteDelimiter;
  auto t = lx.next_token();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->token_type, TokenType::Operator);
  EXPECT_EQ(t->text, "#");
  EXPECT_EQ(lx.mode(), LexerMode::ExpectTerm);
}

// ---------------------------------------------------------------------------
// Numbers and version strings

TEST(LexerNumbers, Decimal) {
  struct Case {
    std::string_view src;
    std::vector<std::string> want;
  };
  // What follows the dot decides who owns it. Before a name (`1.foo`, `1.é`) it is concatenation,
  // before a second dot it is part of the range operator, and before a space, a bracket or the end
  // it stays with the number. An exponent needs a digit: in `1e+` the `e` is given back as a word.
  // A leading dot starts a number only where a term is expected, so `1 .5` is a concatenation with
  // `5`.
  const std::vector<Case> cases = {
      {"42", {"Number 42"}},
      {"1_000", {"Number 1_000"}},
      {"1.5e3", {"Number 1.5e3"}},
      {"1.e5", {"Number 1.e5"}},
      {"1E-5_0", {"Number 1E-5_0"}},
      {"1e", {"Number 1", "Identifier e"}},
      {"1e+", {"Number 1", "Identifier e", "Operator +"}},
      {"1..10", {"Number 1", "Operator ..", "Number 10"}},
      {"1.foo", {"Number 1", "Operator .", "Identifier foo"}},
      {"1.", {"Number 1."}},
      {"(1.)", {"LeftParen (", "Number 1.", "RightParen )"}},
      {"1. + 2", {"Number 1.", "Operator +", "Number 2"}},
      {"1.\xC3\xA9", {"Number 1", "Operator .", "Identifier \xC3\xA9"}},
      {"007", {"Number 007"}},
      {"$x = .5", {"Identifier $x", "Operator =", "Number .5"}},
      {".5e-3_0", {"Number .5e-3_0"}},
      {"1 .5", {"Number 1", "Operator .", "Number 5"}},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.src), c.want) << c.src;
}

TEST(LexerNumbers, RadixLiteralsAndTheirErrors) {
  struct Case {
    std::string_view src;
    std::vector<std::string> want;
  };
  // Digits are taken until the first one outside the radix, and the rest starts a new token:
  // `0b102` gives `0b10` and `2`. If no digit was found, the error covers the prefix and any
  // underscores after it, and lexing resumes right behind. `0O8` thus gives an error for `0O` and
  // then the number 8.
  const std::vector<Case> cases = {
      {"0x1F", {"Number 0x1F"}},
      {"0Xdead_beef", {"Number 0Xdead_beef"}},
      {"0x1G", {"Number 0x1", "Identifier G"}},
      {"0b1010", {"Number 0b1010"}},
      {"0b102", {"Number 0b10", "Number 2"}},
      {"0o17", {"Number 0o17"}},
      {"0O8", {"Error 0O (No digits found for octal literal)", "Number 8"}},
      {"0x", {"Error 0x (No digits found for hexadecimal literal)"}},
      {"0x__;", {"Error 0x__ (No digits found for hexadecimal literal)", "Semicolon ;"}},
      {"0b", {"Error 0b (No digits found for binary literal)"}},
      {"0B_2", {"Error 0B_ (No digits found for binary literal)", "Number 2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.src), c.want) << c.src;
}

TEST(LexerNumbers, ModeAfterNumbers) {
  PerlLexer lx("= 1 0x");
  take(lx, 2);
  EXPECT_EQ(lx.mode(), LexerMode::ExpectOperator);
  // After the `1` the mode is already ExpectOperator, the mode a good number leaves. Switching it
  // by hand first makes a change by the error path visible.
  lx.mode_ = LexerMode::ExpectTerm;
  take(lx, 1); // the "0x" error leaves the mode alone
  EXPECT_EQ(lx.mode(), LexerMode::ExpectTerm);
}

TEST(LexerNumbers, NoLookaheadKeepsDotSeparate) {
  LexerConfig cfg;
  // Telling `.5` from a concatenation means looking at the character after the dot. With no
  // lookahead that digit cannot be seen, so the dot becomes an operator even though a term is
  // expected.
  cfg.max_lookahead = 0;
  EXPECT_THAT(summary(".5", cfg), ElementsAre("Operator .", "Number 5"));
}

TEST(LexerNumbers, VersionStrings) {
  struct Case {
    std::string_view src;
    std::vector<std::string> want;
  };
  // A version is taken whole or not at all. In `v5.36_1` the underscore spoils it, so the lexer
  // falls back to the word `v5`, a dot and the number `36_1`. In `v5.36.` the last dot has no
  // digit after it and stays outside. A `v` without digits, or with a letter after them, is an
  // ordinary word.
  const std::vector<Case> cases = {
      {"v5.36.0", {"Version v5.36.0"}},
      {"v5", {"Version v5"}},
      {"use v5.36;", {"Keyword use", "Version v5.36", "Semicolon ;"}},
      {"v5.36.", {"Version v5.36", "Operator ."}},
      {"v5x", {"Identifier v5x"}},
      {"v5.36_1", {"Identifier v5", "Operator .", "Number 36_1"}},
      {"v1\xC3\xA9", {"Identifier v1\xC3\xA9"}},
      {"v", {"Identifier v"}},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.src), c.want) << c.src;
}

TEST(LexerNumbers, ParseDecimalNumberDirectly) {
  PerlLexer lx(".25e2;");
  // Calling the number reader without going through `next_token` shows that it handles a leading
  // dot, stops before the `;` and sets the following mode by itself.
  auto t = lx.parse_decimal_number(0);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->token_type, TokenType::Number);
  EXPECT_EQ(t->text, ".25e2");
  EXPECT_EQ(lx.mode(), LexerMode::ExpectOperator);
}

// ---------------------------------------------------------------------------
// Words

TEST(LexerWords, QualifiedNamesAndApostrophes) {
  struct Case {
    std::string_view src;
    std::vector<std::string> want;
  };
  // A name continues over `::` even when nothing follows, so `Foo::` keeps its colons and the
  // third colon of `Foo:::bar` is an operator of its own. A leading `::` is no part of the name,
  // and a segment cannot begin with a digit. An apostrophe joins only when a name follows, which
  // also makes `don't` a single word.
  const std::vector<Case> cases = {
      {"Foo::Bar::baz", {"Identifier Foo::Bar::baz"}},
      {"Foo::", {"Identifier Foo::"}},
      {"Foo::->new", {"Identifier Foo::", "Operator ->", "Identifier new"}},
      {"Foo'Bar", {"Identifier Foo'Bar"}},
      {"Foo::Bar'baz::qux", {"Identifier Foo::Bar'baz::qux"}},
      {"don't", {"Identifier don't"}},
      {"::foo", {"Operator ::", "Identifier foo"}},
      {"Foo:::bar", {"Identifier Foo::", "Operator :", "Identifier bar"}},
      {"Foo::1", {"Identifier Foo::", "Number 1"}},
      {"_private", {"Identifier _private"}},
      {"caf\xC3\xA9 \xE5\x90\x8D\xE5\x89\x8D", {"Identifier caf\xC3\xA9", "Identifier \xE5\x90\x8D\xE5\x89\x8D"}},
      {"\xF0\x9F\x90\xAA", {"Identifier \xF0\x9F\x90\xAA"}},
      {"e\xCC\x81x", {"Identifier e\xCC\x81x"}}, // combining accent continues a name
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.src), c.want) << c.src;
}

TEST(LexerWords, ApostropheAfterWordWithoutNameIsAString) {
  // A digit cannot start a package segment, so the apostrophe is not joined to `Foo` and opens a
  // string instead, even though an operator would be expected after the word.
  EXPECT_THAT(summary("Foo'1'"), ElementsAre("Identifier Foo", "StringLiteral '1'"));
}

TEST(LexerWords, NoLookaheadDoesNotJoinPackageSeparators) {
  LexerConfig cfg;
  cfg.max_lookahead = 0;
  EXPECT_THAT(summary("Foo::Bar", cfg), ElementsAre("Identifier Foo", "Operator ::", "Identifier Bar"));
}

TEST(LexerWords, KeywordsBuiltinsAndTheModeTheyLeave) {
  struct Case {
    std::string_view word;
    TokenType type;
    LexerMode mode;
  };
  // The mode left behind decides how a following slash is read: ExpectTerm makes it a pattern,
  // ExpectOperator a division. Token type and mode are separate questions: `length` is an
  // Identifier that expects a term, while `use` is a Keyword that does not. Matching is exact, so
  // `CORE::print` and `Begin` count as ordinary names.
  const std::vector<Case> cases = {
      {"print", TokenType::Keyword, LexerMode::ExpectTerm},
      {"say", TokenType::Keyword, LexerMode::ExpectTerm},
      {"return", TokenType::Keyword, LexerMode::ExpectTerm},
      {"split", TokenType::Keyword, LexerMode::ExpectTerm},
      {"if", TokenType::Keyword, LexerMode::ExpectTerm},
      {"foreach", TokenType::Keyword, LexerMode::ExpectTerm},
      {"my", TokenType::Keyword, LexerMode::ExpectTerm},
      {"our", TokenType::Keyword, LexerMode::ExpectTerm},
      {"state", TokenType::Keyword, LexerMode::ExpectTerm},
      {"local", TokenType::Keyword, LexerMode::ExpectTerm},
      {"use", TokenType::Keyword, LexerMode::ExpectOperator},
      {"BEGIN", TokenType::Keyword, LexerMode::ExpectOperator},
      {"UNITCHECK", TokenType::Keyword, LexerMode::ExpectOperator},
      {"ADJUST", TokenType::Keyword, LexerMode::ExpectOperator},
      {"length", TokenType::Identifier, LexerMode::ExpectTerm},
      {"defined", TokenType::Identifier, LexerMode::ExpectTerm},
      {"write", TokenType::Identifier, LexerMode::ExpectTerm},
      {"abs", TokenType::Identifier, LexerMode::ExpectTerm},
      {"foo", TokenType::Identifier, LexerMode::ExpectOperator},
      {"CORE::print", TokenType::Identifier, LexerMode::ExpectOperator},
      {"printf", TokenType::Identifier, LexerMode::ExpectOperator},
      {"Begin", TokenType::Identifier, LexerMode::ExpectOperator},
  };
  for (const auto& c : cases) {
    PerlLexer lx(c.word);
    auto t = lx.next_token();
    ASSERT_TRUE(t.has_value()) << c.word;
    EXPECT_EQ(t->token_type, c.type) << c.word;
    EXPECT_EQ(t->text, c.word);
    EXPECT_EQ(t->payload(), c.word);
    EXPECT_EQ(lx.mode(), c.mode) << c.word;
  }
}

// The word is lexed from both modes, since a version that always set one fixed mode would still
// pass one of the halves. `$x` leaves ExpectOperator and `;` leaves ExpectTerm, and each has to
// survive.
TEST(LexerWords, FormatLeavesModeAlone) {
  PerlLexer lx("$x format");
  take(lx, 2);
  EXPECT_EQ(lx.mode(), LexerMode::ExpectOperator);
  PerlLexer lx2("; format");
  take(lx2, 2);
  EXPECT_EQ(lx2.mode(), LexerMode::ExpectTerm);
}

TEST(LexerWords, ConfiguredTermFunctions) {
  LexerConfig cfg;
  // `term_functions` starts without a value, so `emplace` has to create the set before anything is
  // inserted through `->`.
  cfg.term_functions.emplace();
  cfg.term_functions->insert("my_func");
  PerlLexer lx("my_func other", std::move(cfg));
  take(lx, 1);
  EXPECT_EQ(lx.mode(), LexerMode::ExpectTerm);
  take(lx, 1);
  EXPECT_EQ(lx.mode(), LexerMode::ExpectOperator);
}

// Both flags describe only what came directly before. If a word did not clear them, a brace or
// word after it could be taken as a subscript or a method belonging to the earlier variable.
TEST(LexerWords, WordsClearArrowAndSubscriptFlags) {
  PerlLexer lx("$x->method");
  take(lx, 2);
  EXPECT_TRUE(lx.after_arrow());
  take(lx, 1);
  EXPECT_FALSE(lx.after_arrow());
  PerlLexer lx2("$x foo");
  take(lx2, 1);
  EXPECT_TRUE(lx2.subscript_follows());
  take(lx2, 1);
  EXPECT_FALSE(lx2.subscript_follows());
}

// ---------------------------------------------------------------------------
// Division or pattern

TEST(LexerSlash, DivisionWhereAnOperatorIsExpected) {
  EXPECT_THAT(summary("$x / 2 / 3"),
              ElementsAre("Identifier $x", "Division /", "Number 2", "Division /", "Number 3"));
  EXPECT_THAT(summary("foo / 2"), ElementsAre("Identifier foo", "Division /", "Number 2"));
  EXPECT_THAT(summary("$x /= 2"), ElementsAre("Identifier $x", "Operator /=", "Number 2"));
  EXPECT_THAT(summary("$x // 2"), ElementsAre("Identifier $x", "Operator //", "Number 2"));
  EXPECT_THAT(summary("$x //= 2"), ElementsAre("Identifier $x", "Operator //=", "Number 2"));
  // The `++` follows a variable and is postfix, so the term is complete and the slash divides. In
  // the pattern test below, `++ /a/` has the operator in front and the slash opens a pattern.
  EXPECT_THAT(summary("$i++ / 2"), ElementsAre("Identifier $i", "Operator ++", "Division /", "Number 2"));
  // Three closing characters are checked in one line: `]`, the `}` of a subscript and `)`. Each
  // ends a term, so each slash after them divides.
  EXPECT_THAT(summary("$a[0] / $h{x} / f() / 2"),
              ElementsAre("Identifier $a", "LeftBracket [", "Number 0", "RightBracket ]", "Division /",
                          "Identifier $h", "LeftBrace {", "Identifier x", "RightBrace }", "Division /",
                          "Identifier f", "LeftParen (", "RightParen )", "Division /", "Number 2"));
}

TEST(LexerSlash, PatternWhereATermIsExpected) {
  // After "(", "=", a term-expecting keyword or builtin the "/" starts a pattern.
  for (std::string_view src : {"(/a/)", "$x = /a/", "split /a/", "print /a/", "return /a/", "length /a/",
                               "++ /a/"}) {
    const auto s = summary(src);
    bool found = false;
    // The tokens before the slash differ from source to source, so only the presence of the
    // pattern token is checked. Its text includes both delimiters, which shows that the slash was
    // not split off.
    for (const auto& t : s) found = found || t == "RegexMatch /a/";
    EXPECT_TRUE(found) << src << " lexed as " << ::testing::PrintToString(s);
  }
}

// A line that begins with "/" after a block's "}" is a statement of its
// own, a pattern, as perl reads it (a loop body's `/;/ and last;`); after a
// subscript's "}" or on the brace's own line it stays a division.
TEST(LexerSlash, PatternOpeningTheLineAfterABlock) {
  // Reports whether a token with this type and text occurs anywhere, so the cases can hold whole
  // statements without listing all their tokens.
  const auto has = [](std::string_view src, std::string_view token) {
    const auto s = summary(src);
    return std::find(s.begin(), s.end(), token) != s.end();
  };
  EXPECT_TRUE(has("if ($x) { f() }\n  /;/ and last;", "RegexMatch /;/"));
  EXPECT_TRUE(has("while (1) { next }\r\n\t/a/ and last;", "RegexMatch /a/"));
  // Comment lines between the brace and the pattern change nothing.
  EXPECT_TRUE(has("for (@l) {\n if ($x) { f() }\n # processor : 2\n\t# more\n /^p.*[:]/i and $n++;\n}", "RegexMatch /^p.*[:]/i"));
  // The same layout of brace, comment line and slash as in the loop above, but the brace closes a
  // subscript. The kind of brace decides here, not the line break.
  EXPECT_TRUE(has("my $y = $h{x}\n# note\n  / 2;", "Division /"));
  EXPECT_TRUE(has("my $y = $h{x}\n  / 2;", "Division /"));
  EXPECT_TRUE(has("my $y = $r->{x}\n  // 2;", "Operator //"));
  // A `do` block gives a value, and with the slash on the brace's own line it is divided. The rule
  // for patterns needs both a block's brace and a new line.
  EXPECT_TRUE(has("my $y = do { 4 } / 2;", "Division /"));
}

TEST(LexerSlash, PrefixIncrementKeepsExpectingATerm) {
  PerlLexer lx("++");
  take(lx, 1);
  EXPECT_EQ(lx.mode(), LexerMode::ExpectTerm);
  PerlLexer lx2("$i--");
  take(lx2, 2);
  EXPECT_EQ(lx2.mode(), LexerMode::ExpectOperator);
}

// ---------------------------------------------------------------------------
// Operators

TEST(LexerOperators, CompoundOperatorsAreSingleTokens) {
  for (std::string_view op : {"<=>", "**=", "||=", "//=", "&&=", "<<=", ">>=", "...", "=~", "!~", "->", "=>", "**",
                              "&&", "||", "==", "!=", "<=", ">=", "+=", "-=", "*=", "%=", "^=", "|=", "&=", ".=",
                              "~~", "..", "<<", ">>", "?", ":", "\\", "!", "~", "^", "|", "&", "%", "*", "+", "-",
                              "<", ">", "=", "."}) {
    // `$a` in front puts the lexer where an operator is expected. Without it `%`, `&` and `*`
    // could be read as sigils. The space behind the operator keeps `<<` from reading a heredoc
    // label and stops `-` or `.` from running into what follows.
    const std::string src = "$a " + std::string(op) + " $b";
    const auto s = summary(src);
    // The size is asserted before `s[1]` is read, so an operator that is split or lost ends the
    // test here with its tokens printed instead of indexing past the end.
    ASSERT_EQ(s.size(), 3u) << src << " lexed as " << ::testing::PrintToString(s);
    EXPECT_EQ(s[1], "Operator " + std::string(op)) << src;
  }
}

TEST(LexerOperators, GreedyPairsOnly) {
  EXPECT_THAT(summary("$a<=>$b"), ElementsAre("Identifier $a", "Operator <=>", "Identifier $b"));
  EXPECT_THAT(summary("$a=>-1"), ElementsAre("Identifier $a", "Operator =>", "Operator -", "Number 1"));
  EXPECT_THAT(summary("$a ==- 1"), ElementsAre("Identifier $a", "Operator ==", "Operator -", "Number 1"));
  // The longest operator is taken first and the remainder starts afresh: four dots give `...` and
  // `.`, not two ranges. In the same way `!==` gives `!=` and `=`.
  EXPECT_THAT(summary("$a....$b"), ElementsAre("Identifier $a", "Operator ...", "Operator .", "Identifier $b"));
  EXPECT_THAT(summary("$a !== $b"), ElementsAre("Identifier $a", "Operator !=", "Operator =", "Identifier $b"));
  EXPECT_THAT(summary("&foo"), ElementsAre("Operator &", "Identifier foo"));
  EXPECT_THAT(summary("\\$x"), ElementsAre("Operator \\", "Identifier $x"));
  EXPECT_THAT(summary("$x % 2 * 3"),
              ElementsAre("Identifier $x", "Operator %", "Number 2", "Operator *", "Number 3"));
}

// After a declarator or `local` comes the variable it takes: a hash or a
// glob there is one token, as perl reads it, never a modulo or a multiply.
TEST(LexerOperators, DeclaratorsTakeHashesAndGlobs) {
  struct Case {
    const char* src;
    std::vector<std::string> tokens;
  };
  // In `my ($n, %opts)` the hash stands after a comma, so it is read as a variable there too. In
  // `$obj->my % 2` the word `my` is a method name: it keeps its Keyword type, but after the arrow
  // it leaves an operator expected, so `%` is a modulo.
  const std::vector<Case> cases = {
      {"my %h", {"Keyword my", "Identifier %h"}},
      {"our %EXPORT_TAGS", {"Keyword our", "Identifier %EXPORT_TAGS"}},
      {"state %seen", {"Keyword state", "Identifier %seen"}},
      {"local %ENV", {"Keyword local", "Identifier %ENV"}},
      {"local *STDOUT", {"Keyword local", "Identifier *STDOUT"}},
      {"my ($n, %opts)", {"Keyword my", "LeftParen (", "Identifier $n", "Comma ,", "Identifier %opts", "RightParen )"}},
      // Not a declarator: the operators stay operators.
      {"$n % 2", {"Identifier $n", "Operator %", "Number 2"}},
      {"$obj->my % 2", {"Identifier $obj", "Operator ->", "Keyword my", "Operator %", "Number 2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.src), c.tokens) << c.src;
}

TEST(LexerOperators, ArrowSetsAfterArrow) {
  PerlLexer lx("$x->[0]");
  take(lx, 1);
  auto arrow = lx.next_token();
  ASSERT_TRUE(arrow.has_value());
  EXPECT_EQ(arrow->token_type, TokenType::Operator);
  EXPECT_EQ(arrow->text, "->");
  EXPECT_TRUE(lx.after_arrow());
  take(lx, 1); // [ keeps it
  EXPECT_TRUE(lx.after_arrow());
  // The flag outlives an opening bracket but not another operator. The three tokens taken are
  // `$x`, `->` and `+`, and the last one clears it.
  PerlLexer lx2("$x-> + ");
  take(lx2, 3);
  EXPECT_FALSE(lx2.after_arrow());
}

TEST(LexerOperators, CompoundOperatorPairs) {
  const std::string_view yes[] = {"&&", "||", "**", "++", "--", "<<", ">>", "..", "::", "->", "=>", "!~", "=~", "~~",
                                  "!=", "%=", "&=", "*=", "+=", "-=", ".=", "/=", "<=", "==", ">=", "^=", "|="};
  for (auto p : yes) EXPECT_TRUE(is_compound_operator(p[0], p[1])) << p;
  // The function judges two characters only. `//` is refused here although the lexer returns it as
  // one token, so a slash pair has to be recognised by a separate step and this table alone does
  // not describe every operator.
  const std::string_view no[] = {"//", "?=", ":=", "~=", "\\=", "=<", "<>", "-+", "&|", "=!", ">-", "~!"};
  for (auto p : no) EXPECT_FALSE(is_compound_operator(p[0], p[1])) << p;
  EXPECT_FALSE(is_compound_operator(U'é', U'='));
  EXPECT_FALSE(is_compound_operator(U'=', U'é'));
}

// ---------------------------------------------------------------------------
// Brackets, separators, signatures

TEST(LexerDelimiters, BracketsAndModes) {
  EXPECT_THAT(summary("({[]});,"), ElementsAre("LeftParen (", "LeftBrace {", "LeftBracket [", "RightBracket ]",
                                                "RightBrace }", "RightParen )", "Semicolon ;", "Comma ,"));
  // The three closing brackets come with nothing open. The unsigned depth must stay at 0 rather
  // than wrap round, so that the opening bracket after them counts as depth 1.
  PerlLexer lx(")))(");
  take(lx, 3);
  EXPECT_EQ(lx.paren_depth(), 0u); // never below zero
  EXPECT_EQ(lx.mode(), LexerMode::ExpectOperator);
  take(lx, 1);
  EXPECT_EQ(lx.paren_depth(), 1u);
  EXPECT_EQ(lx.mode(), LexerMode::ExpectTerm);
}

TEST(LexerDelimiters, SubscriptBraces) {
  // `$h` announces a subscript, the `{` uses that up and raises the depth to 1, and the matching
  // `}` lowers it to 0 and announces the next one. That hand-over is what lets `{b}` be read as a
  // second subscript.
  PerlLexer lx("$h{a}{b} {");
  take(lx, 1); // $h
  EXPECT_TRUE(lx.subscript_follows());
  take(lx, 1); // {
  EXPECT_EQ(lx.subscript_brace_depth_, 1u);
  EXPECT_FALSE(lx.subscript_follows());
  take(lx, 2); // a }
  EXPECT_EQ(lx.subscript_brace_depth_, 0u);
  EXPECT_TRUE(lx.subscript_follows()); // a closing subscript may be followed by another
  take(lx, 3); // { b }
  EXPECT_TRUE(lx.subscript_follows());
  // After the second subscript the flag is still set, and the next `{` would be taken as a third.
  // Clearing it by hand turns that brace into a block's, which must leave the subscript depth at
  // 0.
  lx.subscript_follows_ = false;
  take(lx, 1); // a block brace
  EXPECT_EQ(lx.subscript_brace_depth_, 0u);

  PerlLexer lx2("$a[0]");
  take(lx2, 4);
  EXPECT_TRUE(lx2.subscript_follows());
}

TEST(LexerDelimiters, SignatureAfterSubAndName) {
  // The signature has its own bracket count: 1 at the opening bracket, 2 inside the default value
  // `(1)`, back to 1 after it, and only the last bracket ends the signature. Ending at the first
  // `)` would cut it off inside the default.
  PerlLexer lx("sub foo ($x, $y = (1)) { }");
  take(lx, 2); // sub foo
  EXPECT_TRUE(lx.expect_signature_);
  take(lx, 1); // (
  EXPECT_TRUE(lx.in_signature());
  EXPECT_FALSE(lx.expect_signature_);
  take(lx, 5); // $x , $y = (
  EXPECT_EQ(lx.signature_paren_depth_, 2u);
  take(lx, 2); // 1 )
  EXPECT_TRUE(lx.in_signature());
  take(lx, 1); // )
  EXPECT_FALSE(lx.in_signature());
  EXPECT_EQ(lx.paren_depth(), 0u);
}

TEST(LexerDelimiters, BraceRightAfterSubNameClearsTheSignatureExpectation) {
  // The body's brace arrives without a signature. If the expectation stayed set, the `(` of the
  // first expression in the body would be taken for the start of one.
  PerlLexer lx("method m { (1) }");
  take(lx, 3); // method m {
  EXPECT_FALSE(lx.expect_signature_);
  take(lx, 1); // (
  EXPECT_FALSE(lx.in_signature());
  // A `sub` without a name can take a signature as well, so the expectation must already be set by
  // the keyword, not only by the name after it.
  PerlLexer lx2("sub ($$) {}");
  take(lx2, 2);
  EXPECT_TRUE(lx2.in_signature());
}

TEST(LexerDelimiters, SemicolonClearsFlags) {
  // A forward declaration ends at the semicolon. The bracket behind it belongs to the next
  // statement and must not open a signature for `foo`.
  PerlLexer lx("sub foo; (");
  take(lx, 3);
  EXPECT_FALSE(lx.expect_signature_);
  take(lx, 1);
  EXPECT_FALSE(lx.in_signature());
}

// ---------------------------------------------------------------------------
// Data section

TEST(LexerDataSection, MarkerBodyEofThenNothing) {
  const std::string_view src = "print 1;\n__END__\nline one\nline two\n";
  PerlLexer lx(src);
  take(lx, 3);
  auto marker = lx.next_token();
  ASSERT_TRUE(marker.has_value());
  EXPECT_EQ(marker->token_type, TokenType::DataMarker);
  EXPECT_EQ(marker->text, "__END__");
  EXPECT_EQ(marker->payload(), "__END__");
  // `print 1;` and its line break fill bytes 0 to 8. The marker's text ends at 16, but its span
  // includes the line break and ends at 17, exactly where the body begins, so no byte lies between
  // the two tokens.
  EXPECT_EQ(marker->start, 9u);
  EXPECT_EQ(marker->end, 17u); // after the line break
  EXPECT_EQ(lx.mode(), LexerMode::DataSection);
  auto body = lx.next_token();
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->token_type, TokenType::DataBody);
  EXPECT_EQ(body->text, "line one\nline two\n");
  EXPECT_EQ(body->start, 17u);
  EXPECT_EQ(body->end, src.size());
  EXPECT_EQ(lx.mode(), LexerMode::ExpectTerm);
  auto eof = lx.next_token();
  ASSERT_TRUE(eof.has_value());
  EXPECT_EQ(eof->token_type, TokenType::Eof);
  EXPECT_FALSE(lx.next_token().has_value());
}

TEST(LexerDataSection, MarkerForms) {
  struct Case {
    std::string_view src;
    std::vector<std::string> want;
  };
  // The marker must have its line to itself, apart from blanks on either side; any other token
  // before or after makes it a plain word. Nothing behind the marker means no DataBody token at
  // all. Inside POD or a string the line is just content.
  const std::vector<Case> cases = {
      {"__DATA__ \t\r\nraw $x", {"DataMarker __DATA__", "DataBody raw $x"}},
      {"__END__", {"DataMarker __END__"}},
      {"  __END__\nx", {"DataMarker __END__", "DataBody x"}},
      {"__END__ x", {"Identifier __END__", "Identifier x"}},
      {"foo; __END__\n", {"Identifier foo", "Semicolon ;", "Identifier __END__"}},
      {"__END__;\n", {"Identifier __END__", "Semicolon ;"}},
      {"__END", {"Identifier __END"}},
      {"=pod\n__END__\n=cut\n", {}},
      {"'\n__END__\n'", {"StringLiteral '\n__END__\n'"}},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.src), c.want) << c.src;
}

TEST(LexerDataSection, MarkerEndsAtLoneCarriageReturn) {
  const auto all = lex_all("__END__\rdata");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].end, 8u);
  EXPECT_EQ(all[1].text, "data");
}

TEST(LexerDataSection, NoMarkerWhileAHeredocIsPending) {
  PerlLexer lx("__END__\n");
  // With a heredoc pending, the lines that follow belong to its body, so they cannot also be a
  // data section. The word is then lexed as an ordinary name.
  lx.pending_heredocs_.push_back({"EOT", 0, false});
  auto t = lx.next_token();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->token_type, TokenType::Identifier);
  EXPECT_EQ(t->text, "__END__");
}

// ---------------------------------------------------------------------------
// Hand-offs to the heredoc and format readers (end to end)

TEST(LexerHandOff, HeredocBodyIsPassedOver) {
  EXPECT_THAT(summary("print <<EOT;\na\nEOT\nfoo"),
              ElementsAre("Keyword print", "HeredocStart <<EOT", "Semicolon ;", "Identifier foo"));
  // After a complete term `<<` is a shift. The next case has a label directly behind it, and still
  // the number in front decides; in `print <<EOT` a term is expected and the same characters open
  // a heredoc.
  EXPECT_THAT(summary("$x << 2"), ElementsAre("Identifier $x", "Operator <<", "Number 2"));
  EXPECT_THAT(summary("(1 <<EOT)"), ElementsAre("LeftParen (", "Number 1", "Operator <<", "Identifier EOT",
                                                "RightParen )"));
}

TEST(LexerHandOff, EnterFormatBody) {
  PerlLexer lx("format STDOUT =\n@<<<\n$x\n.\nnext");
  take(lx, 3); // format STDOUT =
  // The switch is made by the caller once it has read `format`, the name and `=`. The next call
  // then returns the picture lines as one body token and the lexer goes back to expecting a term.
  lx.enter_format_body();
  EXPECT_EQ(lx.mode(), LexerMode::FormatBody);
  auto body = lx.next_token();
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->token_type, TokenType::FormatBody);
  EXPECT_EQ(lx.mode(), LexerMode::ExpectTerm);
}

// ---------------------------------------------------------------------------
// Supporting operations

TEST(LexerHelpers, ConsumeNewline) {
  for (std::string_view src : {"\nx", "\r\nx", "\rx"}) {
    PerlLexer lx(src);
    // A new lexer already stands at a line start, so the flag is cleared first; otherwise the
    // check after the call would pass even if nothing had set it.
    lx.at_line_start_ = false;
    EXPECT_TRUE(lx.consume_newline()) << src;
    // Each text ends in a single `x`, so the expected position is the size minus one whatever the
    // break's length. For the two-byte pair that is 2: taking only the carriage return would stop
    // at 1.
    EXPECT_EQ(lx.position(), src.size() - 1) << src;
    EXPECT_TRUE(lx.at_line_start());
    EXPECT_EQ(lx.line_start_, src.size() - 1);
  }
  PerlLexer lx("x");
  lx.at_line_start_ = false;
  EXPECT_FALSE(lx.consume_newline());
  EXPECT_EQ(lx.position(), 0u);
  EXPECT_FALSE(lx.at_line_start());
}

TEST(LexerHelpers, PeekNonspaceAndFollowing) {
  // Line breaks and Unicode spaces are passed over as well as blanks, and the cursor stays at 0
  // because this only looks ahead. Either half is empty when the text runs out: a lone `é` gives a
  // first character and no second, and white space alone gives neither.
  PerlLexer lx(" \t\xC2\xA0\n=>");
  auto [c, d] = lx.peek_nonspace_and_following();
  EXPECT_EQ(c, U'=');
  EXPECT_EQ(d, U'>');
  EXPECT_EQ(lx.position(), 0u);
  PerlLexer lx2("  \xC3\xA9");
  auto [e, f] = lx2.peek_nonspace_and_following();
  EXPECT_EQ(e, U'é');
  EXPECT_FALSE(f.has_value());
  PerlLexer lx3(" \n ");
  auto [g, h] = lx3.peek_nonspace_and_following();
  EXPECT_FALSE(g.has_value());
  EXPECT_FALSE(h.has_value());
}

TEST(LexerHelpers, ApostropheStartsLegacyPackageSegment) {
  // The apostrophes are at bytes 1, 5, 9 and 14, `é` taking two bytes. What follows them is a
  // letter, a digit, a non-ASCII letter and the end of the text; only the two letters start a
  // segment.
  PerlLexer lx("a'b a'1 a'\xC3\xA9 a'");
  EXPECT_TRUE(lx.apostrophe_starts_legacy_package_segment(1));
  EXPECT_FALSE(lx.apostrophe_starts_legacy_package_segment(5));
  EXPECT_TRUE(lx.apostrophe_starts_legacy_package_segment(9));
  EXPECT_FALSE(lx.apostrophe_starts_legacy_package_segment(14)); // last character
}

TEST(LexerHelpers, CharacterAccess) {
  // The characters start at bytes 0, 1 and 3 and the text ends at 7. Positions are byte offsets,
  // so `char_before(3)` must step back two bytes to find `é`. At either end of the text the result
  // is 0 rather than a read outside it, and advancing at the end does not move.
  PerlLexer lx("a\xC3\xA9\xF0\x9F\x90\xAA");
  EXPECT_EQ(lx.char_at(0), U'a');
  EXPECT_EQ(lx.char_at(1), U'é');
  EXPECT_EQ(lx.char_len_at(1), 2u);
  EXPECT_EQ(lx.char_at(3), U'\U0001F42A');
  EXPECT_EQ(lx.char_len_at(3), 4u);
  EXPECT_EQ(lx.char_at(7), 0u);
  EXPECT_EQ(lx.char_len_at(7), 0u);
  EXPECT_EQ(lx.char_before(0), 0u);
  EXPECT_EQ(lx.char_before(3), U'é');
  EXPECT_EQ(lx.char_before(7), U'\U0001F42A');
  lx.position_ = 1;
  lx.advance_char();
  EXPECT_EQ(lx.position(), 3u);
  lx.position_ = 7;
  lx.advance_char();
  EXPECT_EQ(lx.position(), 7u);
}

TEST(LexerHelpers, TokenTypeNames) {
  EXPECT_EQ(token_type_name(TokenType::Division), "Division");
  EXPECT_EQ(token_type_name(TokenType::InterpolatedString), "InterpolatedString");
  EXPECT_EQ(token_type_name(TokenType::Eof), "Eof");
  EXPECT_EQ(token_type_name(TokenType::Error), "Error");
  // This holds only while `Error` is the last enumerator. One added behind it would lie at or past
  // `kTokenTypeCount`, out of range for anything sized by that count.
  EXPECT_EQ(static_cast<std::size_t>(TokenType::Error) + 1, kTokenTypeCount);
}

// ---------------------------------------------------------------------------
// Tiling: on any input, lexing ends, tokens never overlap or go backwards,
// every offset is on a character boundary, and token texts are the source.

// Checks the tiling properties of one input; returns the tokens.
std::vector<Token> check_tiling(std::string_view src, bool emit_heredoc_bodies = false) {
  PerlLexer lx(src);
  lx.emit_heredoc_bodies = emit_heredoc_bodies;
  std::vector<Token> out;
  // End of the furthest token so far. A later token may start beyond it, since skipped trivia
  // leaves gaps, but never before it.
  std::size_t prev_end = 0;
  bool ended = false;
  auto on_boundary = [&](std::size_t at) {
    // A UTF-8 continuation byte has the top bits 10, so masking with 0xC0 gives 0x80. In `é`,
    // bytes C3 A9, offset 1 is refused because A9 masks to 80. The end of the text is also a
    // boundary.
    return at == src.size() || (at < src.size() && (static_cast<unsigned char>(src[at]) & 0xC0) != 0x80);
  };
  for (std::size_t guard = 0; guard < src.size() * 4 + 16; ++guard) {
    auto t = lx.next_token();
    if (!t) {
      ended = true;
      break;
    }
    // These are EXPECTs because a function returning a value cannot use ASSERT. A bad token is
    // reported and the walk goes on.
    EXPECT_LE(t->start, t->end);
    EXPECT_LE(t->end, src.size());
    EXPECT_GE(t->start, prev_end) << token_type_name(t->token_type) << " at " << t->start;
    EXPECT_TRUE(on_boundary(t->start)) << t->start;
    EXPECT_TRUE(on_boundary(t->end)) << t->end;
    if (!t->text.empty()) {
      if (t->token_type == TokenType::DataMarker || t->token_type == TokenType::FormatBody) {
        // These texts stop before the line break (or "." line) their span includes.
        EXPECT_EQ(t->text, src.substr(t->start, t->text.size()));
        // For `__END__` and a line feed the text has 7 bytes and the span 8, so the text is only
        // checked as a prefix of the span. Tokens of the other types must match their span byte
        // for byte.
        EXPECT_LE(t->text.size(), t->end - t->start);
      } else {
        EXPECT_EQ(t->text, src.substr(t->start, t->end - t->start)) << token_type_name(t->token_type);
      }
    }
    for (const auto& p : t->parts) {
      // Part texts are compared by address, not by content: they must point into the source,
      // within their token's span. A part held in a separate buffer would fail here.
      EXPECT_GE(p.text.data(), src.data() + t->start);
      EXPECT_LE(p.text.data() + p.text.size(), src.data() + t->end);
    }
    prev_end = std::max(prev_end, t->end);
    const bool eof = t->token_type == TokenType::Eof;
    out.push_back(std::move(*t));
    if (eof) {
      // After `Eof` nothing more may come. The loop can also end through an empty result, and both
      // count as an end; only running out of guard steps leaves `ended` false.
      EXPECT_FALSE(lx.next_token().has_value());
      ended = true;
      break;
    }
  }
  EXPECT_TRUE(ended) << "lexing did not end";
  return out;
}

// Random bytes made valid UTF-8: malformed sequences become U+FFFD.
std::string valid_utf8_from(const std::string& bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The length comes from the lead byte's top bits: 0xC3 shifted by 5 is 6, so two bytes; 0xE2
    // shifted by 4 is 14, so three. A stray continuation byte fits none of these and gets 0, which
    // marks it as malformed.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool ok = len != 0 && i + len <= bytes.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // Reject overlong forms, surrogates and values past U+10FFFF.
      char32_t cp = b & (0x7F >> len);
      // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes.
      // For E2 82 AC that is 2, then 0x82, then 0x20AC.
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      // The smallest value that needs this many bytes. C0 80 decodes to 0, which is below 0x80, so
      // it is refused as overlong.
      const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      ok = cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (ok) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is replaced, and the next round starts at the one after it. In E2 41 the `A`
      // therefore survives instead of being swallowed with the broken lead byte.
      ++i;
    }
  }
  return out;
}

TEST(LexerTiling, TrickyInputs) {
  // The list covers unterminated constructs, mixed line breaks, non-ASCII delimiters and nested
  // variables. The long runs of one character test depth and the guard: a scanner that recursed
  // per bracket or stopped advancing would show it there.
  const std::vector<std::string> inputs = {
      "",
      "\xEF\xBB\xBF",
      "\xEF\xBB\xBF#!perl\n__END__",
      "my ($x, @y, %z) = (1, 2.5e3, 0x1F, .5, v5.36);\n",
      "print <<EOT . <<~\"EOS\";\nbody $x\nEOT\n  more\n  EOS\nafter;\n",
      "f(<<A, <<B);\na\nA\nb\nB\n",
      "print <<EOT;\nno terminator\n",
      "format STDOUT =\n@<<< @>>>\n$a, $b\n.\nprint;\n",
      "s{a}{b}gr; tr/a-z/A-Z/; y'a'b'; qw(a b c); qr/x/i; m!y!; q{a{b}c}; qq<a<b>>;",
      "$x = $h{q} + $h{s} + $o->s(1) + -s $f + $x->[s/a/b/];",
      "$r->@*; $r->%*; $r->$#*; ${^WARNING_BITS}; @{::x}; *{\"a\"}; $#{$r}; $#a;",
      "\"a $x->[0] ${ \\ join(',', @a) } $h{k}[1] @list $\"",
      "'unterminated",
      "\"unterminated $x->{",
      "/unterminated pattern",
      "q{unclosed",
      "s/a/b",
      "tr{a}",
      "=pod\n\n=cut",
      "=head1\r\nx\r\n=cut\r\ny",
      "__DATA__\n\x01\x02" "binary",
      "sub f ($x, $y = 1, @) { return $x // $y }",
      "a\rb\r\nc\n\rd",
      "${ \xE2\x86\x92 }\xE2\x86\x92\xC2\xA0\xE3\x80\x80\xF0\x9F\x90\xAA\xCC\x81",
      "q\xE2\x86\x92" "b\xE2\x86\x92 qq\xC2\xAB" "a\xC2\xAB q\xC2\xBD" "b\xC2\xBD",
      std::string(3000, '(') + std::string(3000, ')'),
      std::string(3000, '{') + std::string(3000, '}'),
      std::string(3000, '['),
      std::string(2000, '$'),
      std::string(2000, '@') + "{",
      std::string("\"").append(5000, '{'),
      std::string("q").append(5000, '{'),
      std::string("*{").append(5000, '{'),
      std::string(1000, '\'') ,
      std::string(1000, '/'),
      std::string(1000, '<'),
      std::string(400, '<') + "EOT\n",
      "<<\"\n<<'x\n<<`",
      "0x 0b 0o 0x_ 1e 1.e 1..2 v1. v1.2.3x",
  };
  for (const auto& src : inputs) {
    SCOPED_TRACE(src.substr(0, 80));
    check_tiling(src);
    // Emitting heredoc bodies adds tokens for text that is otherwise passed over, so order and
    // spans have to hold in that mode too.
    check_tiling(src, /*emit_heredoc_bodies=*/true);
  }
}

TEST(LexerTiling, RandomBytesAndFragments) {
  // The fixed seed makes a failing round repeatable. The engine's sequence is set by the standard,
  // and plain `%` is used because the standard distributions may give different values on
  // different libraries.
  std::mt19937 rng(20240611);
  // Raw random bytes, made valid UTF-8.
  for (int round = 0; round < 200; ++round) {
    std::string bytes(1 + rng() % 400, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng() & 0xFF);
    // The boundary check presumes valid UTF-8, so the random bytes are repaired before lexing. The
    // fragments below are whole characters and stay valid however they are joined.
    const std::string src = valid_utf8_from(bytes);
    SCOPED_TRACE(round);
    check_tiling(src);
  }
  // Random sequences of Perl-ish fragments reach deeper into the scanners.
  const std::vector<std::string> fragments = {
      "$", "@", "%", "*", "&", "{", "}", "(", ")", "[", "]", "'", "\"", "`", "\\", "/", "#", "\n", "\r", " ",
      "\t", "<<", "EOT", "~", "=pod", "=cut", "__END__", "__DATA__", "q", "qq", "qw", "s", "tr", "y", "m", "->",
      "=>", "::", "'", "x", "foo", "sub", "method", "format", "=", ".", "0x", "1", "1.5", "v5", "e", "^", "#",
      ",", ";", "\xC3\xA9", "\xE2\x86\x92", "\xF0\x9F\x90\xAA", "\xC2\xA0", "\xEF\xBB\xBF", "-", "+"};
  for (int round = 0; round < 600; ++round) {
    std::string src;
    const std::size_t n = 1 + rng() % 60;
    for (std::size_t i = 0; i < n; ++i) src += fragments[rng() % fragments.size()];
    SCOPED_TRACE(src);
    // Even rounds emit heredoc bodies and odd rounds do not, so both modes see random sequences
    // without doubling the work.
    check_tiling(src, round % 2 == 0);
  }
}

// A sample of the Perl library that ships with perl: real code must tile.
TEST(LexerTiling, RealPerlLibrarySample) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const char* root : {"/usr/share/perl", "/usr/lib/x86_64-linux-gnu/perl-base"}) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    // The error-code forms keep an unreadable directory from throwing. An error ends the walk of
    // this root, and the files found up to then are still used.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator() && !ec;
         it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().extension() == ".pm") files.push_back(it->path());
    }
  }
  if (files.empty()) GTEST_SKIP() << "no Perl library installed";
  // Directory order is unspecified, so sorting makes the sample the same on each run over the same
  // files.
  std::sort(files.begin(), files.end());
  // 600 files give a step of 10 and 60 samples; 119 give a step of 1 and all are read. The lower
  // limit of 1 matters below 60 files, where the division gives 0 and the loop would never
  // advance.
  const std::size_t step = std::max<std::size_t>(1, files.size() / 60);
  for (std::size_t i = 0; i < files.size(); i += step) {
    const std::string src = valid_utf8_from(vandrel::test::read_file(files[i]));
    SCOPED_TRACE(files[i].string());
    const auto toks = check_tiling(src);
    // Even an empty file yields `Eof`, so an empty list means the lexer returned nothing at all.
    ASSERT_FALSE(toks.empty());
  }
}

// The angle brackets stay separate operator tokens, so the lexer has to remember whether the `<`
// came where a term was expected. If it did, the `>` completes a term and a slash after it is an
// operator; if it was a comparison, the right-hand side is still to come and the slash opens a
// pattern.
TEST(LexerAngleInput, TheClosingBracketEndsATerm) {
  // After `<STDIN>` an operator is expected: "//" is defined-or.
  EXPECT_THAT(summary("<STDIN> // ''"), ElementsAre("Operator <", "Identifier STDIN", "Operator >", "Operator //",
                                                   "StringLiteral ''"));
  EXPECT_THAT(summary("<$fh> / 2"), ElementsAre("Operator <", "Identifier $fh", "Operator >", "Division /",
                                               "Number 2"));
  // A comparison is no angle input: the ">" after it still expects a term.
  EXPECT_THAT(summary("$a < $b > /x/"), ElementsAre("Identifier $a", "Operator <", "Identifier $b", "Operator >",
                                                   "RegexMatch /x/"));
}

} // namespace
} // namespace vandrel::lexer
