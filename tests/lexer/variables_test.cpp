// Variables: names, qualified names, braced and caret names, punctuation
// variables, `$#`, lone sigils, postfix dereference and signature placeholders.
#include "lex_helpers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel::lexer {
namespace {

using ::testing::ElementsAre;

// The texts of all tokens before `Eof`.
std::vector<std::string> texts(std::string_view src) {
  std::vector<std::string> out;
  // Each text is copied into an owned string, so the result outlives the token list, which is a
  // temporary of this loop.
  for (const auto& t : testing::lex_tokens(src)) out.emplace_back(t.text);
  return out;
}

// The first token's text: what `try_variable` took.
std::string first(std::string_view src) {
  PerlLexer lx(src);
  auto t = lx.next_token();
  return t ? std::string(t->text) : std::string("<none>");
}

// Each row shows where a name ends. A pair of colons belongs to the name even with nothing behind
// it, but a single colon does not: `$a:::b` gives `$a::` and `$a:b` gives `$a`. An apostrophe
// before a letter joins two name parts as `::` does, hence `$x's` is one token. Bytes of
// multi-byte UTF-8 characters count as name characters.
TEST(Variables, NamesAndQualifiedNames) {
  struct Case {
    std::string_view src, want;
  };
  const std::vector<Case> cases = {
      {"$x{a}", "$x"},
      {"$x->[0]", "$x"},
      {"$x $y", "$x"},
      {"@ARGV", "@ARGV"},
      {"%ENV)", "%ENV"},
      {"*STDOUT", "*STDOUT"},
      {"$x1_b", "$x1_b"},
      {"$Foo::Bar::baz", "$Foo::Bar::baz"},
      {"$a::b::c::", "$a::b::c::"},
      {"$a::", "$a::"},
      {"$a:::b", "$a::"},
      {"$a:b", "$a"},
      {"$main'x", "$main'x"},
      {"$x's", "$x's"},
      {"$caf\xC3\xA9 ", "$caf\xC3\xA9"},
      {"$\xF0\x9F\x90\xAA;", "$\xF0\x9F\x90\xAA"},
      {"$_", "$_"},
      {"@_;", "@_"},
  };
  for (const auto& c : cases) EXPECT_EQ(first(c.src), c.want) << c.src;
}

// `$#` takes a following name, digits or a leading `::` into its own token. Before `{`, `$` or `^`
// it stays alone, so that the expression it applies to is lexed as tokens of its own.
TEST(Variables, LastIndex) {
  struct Case {
    std::string_view src, want;
  };
  const std::vector<Case> cases = {
      {"$#list", "$#list"}, {"$#a::b", "$#a::b"}, {"$#::a", "$#::a"}, {"$#1", "$#1"},
      {"$#{$r}", "$#"},     {"$#$ref", "$#"},     {"$#^W", "$#"},     {"$#", "$#"},
  };
  for (const auto& c : cases) EXPECT_EQ(first(c.src), c.want) << c.src;
}

// A brace joins the sigil only when a plain name, a caret name or `::` follows at once; with a
// space, a sigil or a single colon inside, the sigil comes alone. A missing closing brace still
// gives a token, as `${name` shows. After `*` any braced text is taken up to the balancing brace:
// in `*{a{b}c}x` the depth goes 1, 2, 1, 0 and the `x` is left over.
TEST(Variables, Braces) {
  struct Case {
    std::string_view src, want;
  };
  const std::vector<Case> cases = {
      {"${name}x", "${name}"},
      {"${name", "${name"},
      {"${a::b}", "${a"},
      {"${ name }", "$"},
      {"${$ref}", "$"},
      {"${^WARNING_BITS}", "${^WARNING_BITS}"},
      {"${^warn}", "${^warn}"},
      {"${^}", "${^}"},
      {"${^W", "${^W"},
      {"${::x}", "${::x}"},
      {"@{::x}", "@{::x}"},
      {"%{::}", "%{::}"},
      {"${:x}", "$"},
      {"@{name}", "@"},
      {"@{^CAPTURE}", "@{^CAPTURE}"},
      {"%{^H}", "%{^H}"},
      {"@{$ref}", "@"},
      {"%{$h}", "%"},
      {"${", "$"},
      {"*{\"name\"}", "*{\"name\"}"},
      {"*{a{b}c}x", "*{a{b}c}"},
      {"*{\"}\"}", "*{\"}"},
      {"*{abc", "*{abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(first(c.src), c.want) << c.src;
}

// A caret name needs an upper-case letter, so `$^W` is one token while `$^w` stops at `$^`. The
// other sigils accept far fewer punctuation names than `$`: `@+` and `%-` are variables, but `**`
// gives only the first star.
TEST(Variables, PunctuationAndCaretVariables) {
  struct Case {
    std::string_view src, want;
  };
  const std::vector<Case> cases = {
      {"$!", "$!"},   {"$@", "$@"},   {"$/", "$/"},   {"$;", "$;"},   {"$$", "$$"},   {"$\"", "$\""},
      {"$[", "$["},   {"$]", "$]"},   {"$\\", "$\\"}, {"$,", "$,"},   {"$.", "$."},   {"$&", "$&"},
      {"$`", "$`"},   {"$'", "$'"},   {"$+", "$+"},   {"$|", "$|"},   {"$~", "$~"},   {"$?", "$?"},
      {"$<", "$<"},   {"$>", "$>"},   {"$(", "$("},   {"$)", "$)"},   {"$-", "$-"},   {"$=", "$="},
      {"$%", "$%"},   {"$^W", "$^W"}, {"$^X", "$^X"}, {"$^w", "$^"},  {"$^]", "$^"},  {"$^", "$^"},
      {"$1", "$"},    {"$0", "$"},    {"$ x", "$"},   {"$*", "$"},    {"$:", "$"},    {"$}", "$"},
      {"$", "$"},     {"$$x", "$$"},  {"$::x", "$"},  {"@+", "@+"},   {"@-", "@-"},   {"%+", "%+"},
      {"%-", "%-"},   {"@1", "@"},    {"@$x", "@"},   {"%$h", "%"},   {"**", "*"},    {"*1", "*"},
      {"*::x", "*"},
  };
  for (const auto& c : cases) EXPECT_EQ(first(c.src), c.want) << c.src;
  // These two look past the first token, to show that the rest of the source is lexed on and not
  // lost.
  EXPECT_THAT(texts("$$x"), ElementsAre("$$", "x"));
  EXPECT_THAT(texts("$::x"), ElementsAre("$", "::", "x"));
}

// Inside the parentheses after `sub f`, a `$` before a comma, a semicolon or the closing
// parenthesis is a placeholder, not the start of `$,`, `$;` or `$)`. The last row has the same
// text in a plain call, where `$,` is the variable again. Likewise `$$x` splits into `$` and `$x`
// here, but into `$$` and `x` outside a signature.
TEST(Variables, SignaturePlaceholders) {
  struct Case {
    std::string_view src;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"sub f ($, $x) {}", {"sub", "f", "(", "$", ",", "$x", ")", "{", "}"}},
      {"sub f ($) {}", {"sub", "f", "(", "$", ")", "{", "}"}},
      {"sub f ($$) {}", {"sub", "f", "(", "$$", ")", "{", "}"}},
      {"sub f ($$x) {}", {"sub", "f", "(", "$", "$x", ")", "{", "}"}},
      {"sub f ($;$) {}", {"sub", "f", "(", "$", ";", "$", ")", "{", "}"}},
      {"f($, $x)", {"f", "(", "$,", "$x", ")"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(c.src), c.want) << c.src;
}

// After a complete term `%` and `*` are operators and leave the name to the next token, while `@`
// and `$` start a variable in either position.
TEST(Variables, PercentAndStarInOperatorPosition) {
  EXPECT_THAT(texts("$x %y"), ElementsAre("$x", "%", "y"));
  EXPECT_THAT(texts("$x *y"), ElementsAre("$x", "*", "y"));
  EXPECT_THAT(texts("$x @y"), ElementsAre("$x", "@y"));
  EXPECT_THAT(texts("$x $y"), ElementsAre("$x", "$y"));
  EXPECT_THAT(texts("= %y"), ElementsAre("=", "%y"));
  EXPECT_THAT(texts("= *y"), ElementsAre("=", "*y"));
  // The list separator's glob must not open a string that eats the file.
  EXPECT_THAT(texts("*LIST_SEPARATOR = *\" ;\n1;"), ElementsAre("*LIST_SEPARATOR", "=", "*\"", ";", "1", ";"));
  EXPECT_THAT(texts("$x * \"a\""), ElementsAre("$x", "*", "\"a\""));
  PerlLexer lx("%x");
  // The mode is set by hand so that `try_variable` can be asked alone. When it declines it must
  // leave the position at 0, or the operator would be lost to whatever reads next.
  lx.mode_ = LexerMode::ExpectOperator;
  EXPECT_FALSE(lx.try_variable().has_value());
  EXPECT_EQ(lx.position(), 0u);
}

TEST(Variables, PostfixDereference) {
  EXPECT_THAT(texts("$r->@*"), ElementsAre("$r", "->", "@", "*"));
  EXPECT_THAT(texts("$r->%*"), ElementsAre("$r", "->", "%", "*"));
  EXPECT_THAT(texts("$r->$*"), ElementsAre("$r", "->", "$", "*"));
  EXPECT_THAT(texts("$r->**"), ElementsAre("$r", "->", "*", "*"));
  EXPECT_THAT(texts("$r->@[0]"), ElementsAre("$r", "->", "@", "[", "0", "]"));
  EXPECT_THAT(texts("$r->$#*"), ElementsAre("$r", "->", "$#", "*"));
  // A postfix slice's sigil spends the arrow and opens a subscript.
  PerlLexer lx("$r->@{a}");
  // Steps over `$r` and `->`, so the next token is the slice's sigil.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(lx.next_token().has_value());
  auto t = lx.next_token();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->text, "@");
  EXPECT_TRUE(lx.subscript_follows());
  EXPECT_FALSE(lx.after_arrow());
  EXPECT_EQ(lx.mode(), LexerMode::ExpectOperator);
}

TEST(Variables, PostfixSliceOpensAnOrdinarySubscript) {
  // Inside the slice a quote operator is a quote, never a method name.
  struct Case {
    std::string_view src;
    // Position in the token list: `$r` is 0, `->` is 1, the sigil 2 and the bracket 3, so the
    // first token inside the slice is 4.
    std::size_t index;
    TokenType type;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {"$r->@{qw(a b)}", 4, TokenType::QuoteWords, "qw(a b)"},
      {"$r->%{qw(a b)}", 4, TokenType::QuoteWords, "qw(a b)"},
      {"$r->@[qw(0 1)]", 4, TokenType::QuoteWords, "qw(0 1)"},
      {"$r->%[qw(0 1)]", 4, TokenType::QuoteWords, "qw(0 1)"},
      {"$r->@{q{a}, 'b'}", 4, TokenType::QuoteSingle, "q{a}"},
      {"$r->@{qw(a)}{x}", 6, TokenType::LeftBrace, "{"},
      // The subscript closes as any other: a "/" after it divides.
      {"$r->@{a} / 2", 6, TokenType::Division, "/"},
      // The arrow before the sigil still names a method elsewhere.
      {"$r->qw(1)", 2, TokenType::Keyword, "qw"},
  };
  for (const auto& c : cases) {
    const auto toks = testing::lex_tokens(c.src);
    // Must stop the test on failure, since the next lines index the list.
    ASSERT_GT(toks.size(), c.index) << c.src;
    EXPECT_EQ(toks[c.index].token_type, c.type) << c.src;
    EXPECT_EQ(toks[c.index].text, c.text) << c.src;
  }
}

TEST(Variables, StateAfterAVariable) {
  for (std::string_view src : {"$x", "@x", "%x", "$", "@", "${^W}", "$#a"}) {
    PerlLexer lx(src);
    auto t = lx.next_token();
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->token_type, TokenType::Identifier) << src;
    // The payload keeps the sigil; it is the whole text and not the bare name.
    EXPECT_EQ(t->payload(), t->text);
    EXPECT_TRUE(lx.subscript_follows()) << src;
    EXPECT_EQ(lx.mode(), LexerMode::ExpectOperator) << src;
  }
  // The `[` comes first so that `*x` stands where a term is expected and is read as a glob. The
  // flag is then forced to true, so the final check proves that the glob clears it, not merely
  // that nothing had set it.
  PerlLexer glob("[ *x");
  ASSERT_TRUE(glob.next_token().has_value());
  glob.subscript_follows_ = true;
  ASSERT_TRUE(glob.next_token().has_value());
  EXPECT_FALSE(glob.subscript_follows());
}

// `&` is left to the operator rules even directly before a name, so a call through a reference is
// two tokens.
TEST(Variables, AmpersandIsNeverASigil) {
  PerlLexer lx("&foo");
  EXPECT_FALSE(lx.try_variable().has_value());
  EXPECT_THAT(texts("&$code"), ElementsAre("&", "$code"));
}

} // namespace
} // namespace vandrel::lexer
