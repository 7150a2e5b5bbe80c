// Quoted literals: single-quoted strings, backtick commands, double-quoted
// strings with their interpolation parts, and unterminated strings.
#include "lex_helpers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel::lexer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. A value outside the enumerators ends up as "?".
std::string kind_name(StringPartKind k) {
  switch (k) {
  case StringPartKind::Literal: return "Literal";
  case StringPartKind::Variable: return "Variable";
  case StringPartKind::Expression: return "Expression";
  case StringPartKind::ArrowAccess: return "ArrowAccess";
  case StringPartKind::IndexAccess: return "IndexAccess";
  }
  return "?";
}

// The first token of `src`, which must be a string of some kind.
Token first_token(std::string_view src, LexerConfig config = {}) {
  // The lexer is gone once this returns, yet callers go on reading the parts. They are slices of
  // `src`, so `src` has to outlive the returned token.
  PerlLexer lx(src, std::move(config));
  auto t = lx.next_token();
  EXPECT_TRUE(t.has_value());
  // EXPECT_TRUE records a failure but carries on, and ASSERT_TRUE cannot be used in a function
  // that returns a value. The empty Token keeps a failed read from dereferencing an empty
  // optional.
  return t ? std::move(*t) : Token{};
}

// Joins kind and text, so that one vector comparison checks the kinds, texts, order and number of
// the parts: a Variable part `$x` becomes "Variable $x".
std::vector<std::string> parts_of(const Token& t) {
  std::vector<std::string> out;
  for (const auto& p : t.parts) out.push_back(kind_name(p.kind) + " " + std::string(p.text));
  return out;
}

TEST(Strings, SingleQuoted) {
  for (std::string_view src : {"''", "'abc'", "'a\\'b'", "'a\\nb'", "'a\\\\'", "'multi\nline'", "'$x @y'",
                               "'caf\xC3\xA9'"}) {
    const Token t = first_token(src);
    EXPECT_EQ(t.token_type, TokenType::StringLiteral) << src;
    EXPECT_EQ(t.text, src);
    EXPECT_EQ(t.start, 0u);
    // Offsets count bytes, not characters: the quoted `café` has 6 characters but ends at 7, as
    // its last letter takes two bytes.
    EXPECT_EQ(t.end, src.size());
    EXPECT_THAT(t.parts, IsEmpty());
  }
  // Only \' and \\ are escapes: 'a\\' closes at the quote after the pair.
  const auto toks = testing::lex_tokens("'a\\\\' x");
  // Were the second backslash taken to escape the quote, the string would run on over ` x` and no
  // second token would follow.
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[0].text, "'a\\\\'");
}

TEST(Strings, BacktickCommand) {
  const Token t = first_token("`ls \\` -l` x");
  EXPECT_EQ(t.token_type, TokenType::QuoteCommand);
  EXPECT_EQ(t.text, "`ls \\` -l`");
  // The backslash stands before a two-byte character here; the token still has to hold both bytes
  // and end at the closing backtick.
  EXPECT_EQ(first_token("`a\\\xC3\xA9`").text, "`a\\\xC3\xA9`");
}

// A slash is a division only where an operator is expected; where a term is expected it could open
// a regex. Getting exactly three tokens shows that each closing quote switches the mode.
TEST(Strings, ClosedStringsExpectAnOperator) {
  for (std::string_view src : {"'a' / 2", "\"a\" / 2", "`a` / 2", "\"$x\" / 2"}) {
    const auto toks = testing::lex_tokens(src);
    ASSERT_EQ(toks.size(), 3u) << src;
    EXPECT_EQ(toks[1].token_type, TokenType::Division) << src;
  }
}

TEST(Strings, DoubleQuotedParts) {
  struct Case {
    std::string_view src;
    std::vector<std::string> parts;
  };
  // The outer quotes belong to no part. Only one plain subscript is taken after a variable, so
  // `$a[0][1]` gives IndexAccess `[0]` and then the literal `[1]`. A `$` with no name after it
  // adds no text of its own but still splits the literal: `cost: $5` becomes `cost: ` and `5`.
  const std::vector<Case> cases = {
      {R"("abc")", {"Literal abc"}},
      {R"("a $x b")", {"Literal a ", "Variable $x", "Literal  b"}},
      {R"("${name}s")", {"Expression ${name}", "Literal s"}},
      {R"("${ \ join(',', @a) }")", {"Expression ${ \\ join(',', @a) }"}},
      {R"("$h{key} and $a[1]")",
       {"Variable $h", "Expression {key}", "Literal  and ", "Variable $a", "IndexAccess [1]"}},
      {R"("$obj->name(1) x")", {"Variable $obj", "ArrowAccess ->name(1)", "Literal  x"}},
      {R"("$obj->name x")", {"Variable $obj", "ArrowAccess ->name", "Literal  x"}},
      {R"("$r->[0]")", {"Variable $r", "ArrowAccess ->[0]"}},
      {R"("$r->{a}{b}")", {"Variable $r", "ArrowAccess ->{a}", "Literal {b}"}},
      {R"-("$c->(1, (2))")-", {"Variable $c", "ArrowAccess ->(1, (2))"}},
      {R"("$x->")", {"Variable $x", "ArrowAccess ->"}},
      {R"("$x-> y")", {"Variable $x", "ArrowAccess ->", "Literal  y"}},
      {R"("$a[0][1]")", {"Variable $a", "IndexAccess [0]", "Literal [1]"}},
      {R"("$a[$i[0]]")", {"Variable $a", "IndexAccess [$i[0]]"}},
      {R"("cost: $5")", {"Literal cost: ", "Literal 5"}},
      {R"("@list")", {"Literal @list"}},
      {R"("$x's")", {"Variable $x", "Literal 's"}},
      {R"("$Foo::bar")", {"Variable $Foo", "Literal ::bar"}},
      {R"("a\"b\$c")", {"Literal a\\\"b\\$c"}},
      {R"("a$")", {"Literal a"}},
      {R"("$$")", {}},
      {R"("${x")", {"Expression ${x"}},
      {R"("$h{"a"}")", {"Variable $h", "Expression {"}},
      {R"("${a\}b}")", {"Expression ${a\\}b}"}},
      {"\"$caf\xC3\xA9!\"", {"Variable $caf\xC3\xA9", "Literal !"}},
      {"\"\xF0\x9F\x90\xAA$x\"", {"Literal \xF0\x9F\x90\xAA", "Variable $x"}},
  };
  for (const auto& c : cases) {
    const Token t = first_token(c.src);
    EXPECT_EQ(parts_of(t), c.parts) << c.src;
    if (c.src == R"("$h{"a"}")") continue; // closes early at the inner quote
    EXPECT_EQ(t.text, c.src);
    // One part of any kind, even a lone Literal, makes an InterpolatedString, so "abc" is one.
    // "$$" yields no parts and stays a StringLiteral, just like the empty string.
    EXPECT_EQ(t.token_type, c.parts.empty() ? TokenType::StringLiteral : TokenType::InterpolatedString) << c.src;
  }
}

TEST(Strings, EmptyAndDollarOnlyStringsAreLiterals) {
  EXPECT_EQ(first_token("\"\"").token_type, TokenType::StringLiteral);
  EXPECT_EQ(first_token("\"$\"").token_type, TokenType::StringLiteral);
  // The lone dollar must not take the closing quote as part of a name, or the token would run on
  // into ` x`.
  EXPECT_EQ(first_token("\"$\" x").text, "\"$\"");
}

TEST(Strings, PartsAreSlicesOfTheSourceInOrder) {
  const std::string_view src = R"(x = "pre $a->[1] mid ${b} $c{d} \n $e[2] post";)";
  PerlLexer lx(src);
  // Skips the tokens before the string. The assertion also ends the loop: after Eof the lexer
  // returns nothing, so a missing string fails the test instead of spinning.
  for (;;) {
    auto t = lx.next_token();
    ASSERT_TRUE(t.has_value());
    if (t->token_type != TokenType::InterpolatedString) continue;
    // Starts behind the opening quote. Each search then begins where the previous part ended, so a
    // part that is out of order or overlaps its predecessor is not found in its place.
    std::size_t from = 1;
    for (const auto& p : t->parts) {
      const std::size_t at = t->text.find(p.text, from);
      ASSERT_NE(at, std::string_view::npos) << p.text;
      // Pointers inside the buffer of `src` prove that the part is a view of the source and not a
      // copy.
      EXPECT_GE(p.text.data(), src.data());
      EXPECT_LE(p.text.data() + p.text.size(), src.data() + src.size());
      from = at + p.text.size();
    }
    break;
  }
}

// Switching interpolation off changes the parts but not the token type: the body is one Literal,
// variable included, in a token that is still an InterpolatedString.
TEST(Strings, InterpolationSwitchedOff) {
  LexerConfig cfg;
  cfg.parse_interpolation = false;
  const Token t = first_token(R"("a $x")", std::move(cfg));
  EXPECT_EQ(t.token_type, TokenType::InterpolatedString);
  EXPECT_THAT(parts_of(t), ElementsAre("Literal a $x"));
}

// Without parts the token type, span and text stay what they are with them.
TEST(Strings, PartsNotCollected) {
  for (std::string_view src : {R"("")", R"("abc")", R"("a $x b")", R"("${\ f()}")", R"("$h{k}[1]")", R"("a\"b")"}) {
    // Built anew on each pass because it is moved into `first_token` below.
    LexerConfig cfg;
    cfg.collect_string_parts = false;
    const Token bare = first_token(src, std::move(cfg));
    const Token full = first_token(src);
    EXPECT_TRUE(bare.parts.empty()) << src;
    // The type depends on whether there are parts, so it has to be worked out even when none are
    // stored: `""` stays a StringLiteral and `"abc"` an InterpolatedString.
    EXPECT_EQ(bare.token_type, full.token_type) << src;
    EXPECT_EQ(bare.text, full.text) << src;
    EXPECT_EQ(bare.end, full.end) << src;
  }
}

// With no lookahead the arrow after `$x` is not recognised, and `->[0]` falls back to literal
// text.
TEST(Strings, NoLookaheadStopsArrowAccess) {
  LexerConfig cfg;
  cfg.max_lookahead = 0;
  const Token t = first_token(R"("$x->[0]")", std::move(cfg));
  EXPECT_THAT(parts_of(t), ElementsAre("Variable $x", "Literal ->[0]"));
}

TEST(Strings, Unterminated) {
  struct Case {
    std::string_view src;
    // Offset where the Error token has to begin; it is 2 for `x '`, where the word `x` comes
    // first.
    std::size_t start;
  };
  for (const Case c : {Case{"\"abc", 0}, Case{"x '", 2}, Case{"'a\\'", 0}, Case{"`cmd", 0}, Case{"`a\\`", 0},
                       Case{"\"a\\", 0}, Case{"\"$", 0}, Case{"\"$x->[0", 0}, Case{"\"${x", 0},
                       Case{"\"a $x", 0}}) {
    PerlLexer lx(c.src);
    lx.mode_ = LexerMode::ExpectTerm;
    std::optional<Token> t;
    // Drops the tokens before the broken string. For `x '` the first pass reads `x` at 0 and the
    // second the error at 2; an empty result also ends the loop.
    do t = lx.next_token();
    while (t && t->start < c.start);
    ASSERT_TRUE(t.has_value()) << c.src;
    EXPECT_EQ(t->token_type, TokenType::Error) << c.src;
    EXPECT_EQ(t->message, "unterminated string") << c.src;
    EXPECT_EQ(t->start, c.start);
    // The error takes all the remaining input, which is why the next token is Eof.
    EXPECT_EQ(t->end, c.src.size());
    EXPECT_EQ(t->text, c.src.substr(c.start));
    EXPECT_THAT(t->parts, IsEmpty());
    auto eof = lx.next_token();
    ASSERT_TRUE(eof.has_value());
    EXPECT_EQ(eof->token_type, TokenType::Eof);
  }
}

TEST(Strings, UnterminatedLeavesModeAlone) {
  PerlLexer lx("$x \"abc");
  ASSERT_TRUE(lx.next_token().has_value());
  ASSERT_EQ(lx.mode(), LexerMode::ExpectOperator);
  // A closed string would leave ExpectOperator, the mode already set by `$x`. Forcing the other
  // mode first makes a change by the failed string visible.
  lx.mode_ = LexerMode::ExpectTerm;
  auto t = lx.next_token();
  ASSERT_EQ(t->token_type, TokenType::Error);
  EXPECT_EQ(lx.mode(), LexerMode::ExpectTerm);
}

// A refusal must leave the cursor where it was, so that the same character can still be read as
// something else. Empty input is refused in the same way.
TEST(Strings, TryStringDeclinesOtherCharacters) {
  PerlLexer lx("abc");
  EXPECT_FALSE(lx.try_string().has_value());
  EXPECT_EQ(lx.position(), 0u);
  PerlLexer end("");
  EXPECT_FALSE(end.try_string().has_value());
}

TEST(Strings, BalancedSegment) {
  struct Case {
    std::string_view text;
    char32_t open, close;
    // Cursor after the call: `{a{b}c}d` gives 7, just behind the brace that brings the depth back
    // to zero. An unescaped double quote stops the scan early, since it ends the enclosing string.
    std::size_t end;
  };
  const std::vector<Case> cases = {
      {"{a{b}c}d", '{', '}', 7},
      {"{a\\}b}x", '{', '}', 6},
      {"{a\"b}", '{', '}', 2},     // stops before the quote
      {"[1[2]", '[', ']', 5},      // runs to the end
      {"x{a}", '{', '}', 0},       // not at the opener: nothing
      {"(a\\", '(', ')', 3},       // trailing backslash
  };
  for (const auto& c : cases) {
    PerlLexer lx(c.text);
    lx.consume_balanced_segment_in_string(c.open, c.close);
    EXPECT_EQ(lx.position(), c.end) << c.text;
  }
}

// Opens and closes 20000 inner braces, a depth at which one recursive call per brace could exhaust
// the stack. The count must also return to zero exactly, or `y` would not come out as a token of
// its own.
TEST(Strings, DeepNestingInsideAString) {
  std::string src = "\"${";
  src += std::string(20000, '{');
  src += "x";
  src += std::string(20000, '}');
  src += "}\" y";
  const auto toks = testing::lex_tokens(src);
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[0].token_type, TokenType::InterpolatedString);
  EXPECT_EQ(toks[1].text, "y");
}

} // namespace
} // namespace vandrel::lexer
