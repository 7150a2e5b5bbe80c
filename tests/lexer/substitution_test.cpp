// s///, tr/// and y///: the scanners called directly (the cursor just after
// the operator word), then whole texts through `next_token`.
#include "lex_helpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel::lexer {
namespace {

// One row for `expect_forms`. The token always starts at offset 0, so the size of `token` doubles
// as the expected end offset and cursor position: `s/a/b/g;` should stop at 7, before the
// semicolon.
struct SubstFormCase {
  std::string text;  // starts with the operator word
  std::string token; // expected token text
  // The default lets rows that expect success leave this field out.
  std::string message = {}; // non-empty: an Error token with this message
};

// Selects three things in `expect_forms`: the function called, the token type of a closed form
// and, together with the text, where the cursor starts.
enum class Scanner { Substitution, Transliteration };

// Sets the cursor by hand and calls the scanner directly, so these rows don't depend on how
// `next_token` recognises the operator word.
void expect_forms(Scanner scanner, const std::vector<SubstFormCase>& cases) {
  for (const auto& c : cases) {
    PerlLexer lx(c.text);
    // `rfind("tr", 0) == 0` is a prefix test, as it can match at position 0 only. The cursor
    // starts at 2 after `tr` and at 1 after `s` or `y`.
    lx.position_ = (scanner == Scanner::Transliteration && c.text.rfind("tr", 0) == 0) ? 2 : 1;
    // The argument 0 is the offset where the token starts, which is why the expected texts include
    // the operator word although the cursor is already past it.
    const auto t = scanner == Scanner::Substitution ? lx.parse_substitution(0) : lx.parse_transliteration(0);
    // Returns from this helper at the first row without a token, so the rows after it are not
    // checked.
    ASSERT_TRUE(t) << c.text;
    const TokenType ok = scanner == Scanner::Substitution ? TokenType::Substitution : TokenType::Transliteration;
    EXPECT_EQ(t->token_type, c.message.empty() ? ok : TokenType::Error) << c.text;
    EXPECT_EQ(t->text, c.token) << c.text;
    EXPECT_EQ(t->start, 0u);
    EXPECT_EQ(t->end, c.token.size()) << c.text;
    EXPECT_EQ(t->message, c.message) << c.text;
    EXPECT_EQ(lx.position_, c.token.size()) << c.text;
    // Holds for Error tokens as well, unlike an unterminated string, which leaves the mode as it
    // was.
    EXPECT_EQ(lx.mode_, LexerMode::ExpectOperator) << c.text;
    EXPECT_FALSE(lx.pending_quote_op_) << c.text;
  }
}

TEST(Substitution, DelimiterForms) {
  // A plain delimiter is shared by both bodies, while a bracketed pattern lets the replacement
  // choose its own, after optional white space: `s(a)[b]`, `s<a>/b/`. Nested brackets of the same
  // kind are counted. Some literals are split, as in `"\xA9" "b"`, because a hex escape takes in
  // every hex digit after it and `b` is one.
  expect_forms(Scanner::Substitution, {
                                           {"s/a/b/g;", "s/a/b/g"},
                                           {"s#a#b#", "s#a#b#"},
                                           {"s{a}{b}gi;", "s{a}{b}gi"},
                                           {"s{a} {b}", "s{a} {b}"},
                                           {"s{a}\n\t{b}", "s{a}\n\t{b}"},
                                           {"s(a)[b] x", "s(a)[b]"},
                                           {"s<a>/b/", "s<a>/b/"},
                                           {"s{a} (b)", "s{a} (b)"},
                                           {"s{a{b}c}{d{e}f}", "s{a{b}c}{d{e}f}"},
                                           {"s{a}#b#", "s{a}#b#"},
                                           {"s{a}\xC3\xA9" "b\xC3\xA9;", "s{a}\xC3\xA9" "b\xC3\xA9"},
                                           {"s\xE2\x86\x92" "a\xE2\x86\x92" "b\xE2\x86\x92" "e",
                                            "s\xE2\x86\x92" "a\xE2\x86\x92" "b\xE2\x86\x92" "e"},
                                           {"s/a/b\\/c/;", "s/a/b\\/c/"},
                                           {"s/a\\/b/c/", "s/a\\/b/c/"},
                                       });
}

TEST(Substitution, CommentsBetweenBracketBodies) {
  // White space decides what `#` means after a bracketed pattern: with a blank before it, it
  // starts a comment that runs to the end of the line, and several may follow each other. In the
  // second row two comments are skipped before `{b}`, and the `x` behind it is a modifier.
  expect_forms(Scanner::Substitution, {
                                           {"s{a} # note\n{b}", "s{a} # note\n{b}"},
                                           {"s{a} # one\r\n  # two\n  {b}x", "s{a} # one\r\n  # two\n  {b}x"},
                                           // "#" right after the bracket is the replacement's delimiter.
                                           {"s{a}#b#g", "s{a}#b#g"},
                                       });
}

// Traced for `s/x/"a/b"/e;`: the replacement ends at the slash inside the quotes, `b` is then
// taken as a modifier, and the second quote ends the token, giving `s/x/"a/b`. In `s/x/"/"/` the
// quote follows the delimiter directly, so there are no modifiers at all.
TEST(Substitution, QuotesInReplacement) {
  // As perl reads them (`perl -c`): quotes in a replacement hide no
  // delimiter, `/e` or not; the letters after the delimiter are modifiers.
  expect_forms(Scanner::Substitution,
               {
                   {"s/x/\"a/b\"/e;", "s/x/\"a/b"},
                   {"s/x/'a/b'/e;", "s/x/'a/b"},
                   {"s/x/\"a\\/b\"/", "s/x/\"a\\/b\"/"},
                   {"s/x/don't/;", "s/x/don't/"},
                   {"s/x/a'b/c'/", "s/x/a'b/c"},
                   {"s/x/\"a\"/;", "s/x/\"a\"/"},
                   {"s/x/\"/\"/", "s/x/\"/"},
                   {"s/x/=\"a;/\"/", "s/x/=\"a;/"},
                   {"s!x!\"a;!\"!", "s!x!\"a;!"},
                   {"s/'.*?'/'<S>'/g;  # don't", "s/'.*?'/'<S>'/g"},
                   {"s/\".*?\"/\"<S>\"/g;", "s/\".*?\"/\"<S>\"/g"},
                   {"s\xE2\x86\x92x\xE2\x86\x92\"a\xE2\x86\x92\"\xE2\x86\x92", "s\xE2\x86\x92x\xE2\x86\x92\"a\xE2\x86\x92"},
                   // A quote that is the delimiter is just the delimiter.
                   {"s\"x\"y\"", "s\"x\"y\""},
               });
}

TEST(Substitution, UnclosedForms) {
  const std::string slash = "unclosed quote-like operator 's' delimiter '/'";
  // The message names the first delimiter even if the replacement opened with another one, so
  // `s{a}(b` reports the brace. Where a replacement could begin but no delimiter is found, letters
  // and digits are taken as modifiers and the token ends behind them: `s{a}1 + 2` stops after the
  // `1`.
  const std::string brace = "unclosed quote-like operator 's' delimiter '{'";
  expect_forms(Scanner::Substitution, {
                                           {"s/x/y", "s/x/y", slash},
                                           {"s/x", "s/x", slash},
                                           {"s/", "s/", slash},
                                           {"s{a}", "s{a}", brace},
                                           {"s{a}  ", "s{a}  ", brace},
                                           {"s{a}{b", "s{a}{b", brace},
                                           {"s{a}(b", "s{a}(b", brace},
                                           {"s{a} # c", "s{a} # c", brace},
                                           // A letter cannot delimit: modifiers take it.
                                           {"s{a}x", "s{a}x", brace},
                                           {"s{a}1 + 2", "s{a}1", brace},
                                           {"s\xE2\x86\x92" "a", "s\xE2\x86\x92" "a",
                                            "unclosed quote-like operator 's' delimiter '\xE2\x86\x92'"},
                                       });
}

// With nothing but white space left after the operator word there is no delimiter to report, so
// the scanners return no token instead of an Error.
TEST(Substitution, NothingAtEndOfInput) {
  PerlLexer lx("s");
  lx.position_ = 1;
  EXPECT_FALSE(lx.parse_substitution(0));
  PerlLexer ty("y  \n");
  ty.position_ = 1;
  EXPECT_FALSE(ty.parse_transliteration(0));
}

// The cursor starts just behind the opening delimiter. The body comes back without its closing
// delimiter but with its backslashes, so `x\/y/` gives `x\/y`. For a bracket, `delim` is the
// opening one and nested pairs are counted: `a{b}c}d` gives `a{b}c`.
TEST(Substitution, ReplacementBodyText) {
  struct Case {
    std::string text;
    char32_t delim;
    std::string body;
    bool closed;
  };
  const std::vector<Case> cases = {
      {"=\"/\"b/rest", '/', "=\"", true},
      {"a\"/\"b/rest", '/', "a\"", true},
      {"x\\/y/", '/', "x\\/y", true},
      {"a{b}c}d", '{', "a{b}c", true},
      {"abc", '/', "abc", false},
      {"ab\\", '/', "ab\\", false},
  };
  for (const auto& c : cases) {
    PerlLexer lx(c.text);
    const auto [body, closed] = lx.read_substitution_replacement_body(c.delim);
    EXPECT_EQ(body, c.body) << c.text;
    EXPECT_EQ(closed, c.closed) << c.text;
    // A closed body leaves the cursor one byte behind its closer, as the closers here are single
    // bytes: 5 + 1 = 6 for `a{b}c}d`. An unclosed one uses up the input.
    EXPECT_EQ(lx.position_, c.closed ? c.body.size() + 1 : c.text.size()) << c.text;
  }
}

TEST(Transliteration, Forms) {
  // White space may come before the first delimiter as well as between bracketed lists. In `tr{a}
  // # c\n{b}#` the `#` opens the second list, which therefore holds ` c\n{b}` and closes at the
  // last `#`. In `tr/a/"b/c"/` the list closes at the slash after `b`, and `c` is read as a
  // modifier.
  expect_forms(Scanner::Transliteration, {
                                             {"tr/a-z/A-Z/;", "tr/a-z/A-Z/"},
                                             {"y/a-z/A-Z/r", "y/a-z/A-Z/r"},
                                             {"tr{a-z}{A-Z}", "tr{a-z}{A-Z}"},
                                             {"tr[a-z] [A-Z]cd", "tr[a-z] [A-Z]cd"},
                                             {"tr(a)/b/", "tr(a)/b/"},
                                             {"y  /a/b/", "y  /a/b/"},
                                             {"tr\n{a}\n{b}", "tr\n{a}\n{b}"},
                                             {"tr{a}\xC3\xA9" "b\xC3\xA9", "tr{a}\xC3\xA9" "b\xC3\xA9"},
                                             {"y\xE2\x86\x92" "a\xE2\x86\x92" "b\xE2\x86\x92",
                                              "y\xE2\x86\x92" "a\xE2\x86\x92" "b\xE2\x86\x92"},
                                             {"tr/a\\/b/c\\/d/", "tr/a\\/b/c\\/d/"},
                                             // No comments between the lists: "#" delimits.
                                             {"tr{a} # c\n{b}#", "tr{a} # c\n{b}#"},
                                             // No quote rule in transliterations.
                                             {"tr/a/\"b/c\"/", "tr/a/\"b/c"},
                                         });
}

// The message quotes the operator word as written, `y` or `tr`, and the first delimiter. In `y =
// 5;` the blank is skipped and `=` opens a list that never closes. In the last row `#` opens the
// second list and no other `#` follows, so the brace of the first list is reported.
TEST(Transliteration, UnclosedForms) {
  expect_forms(Scanner::Transliteration,
               {
                   {"y{a}", "y{a}", "unclosed quote-like operator 'y' delimiter '{'"},
                   {"tr[a", "tr[a", "unclosed quote-like operator 'tr' delimiter '['"},
                   {"tr/a/b", "tr/a/b", "unclosed quote-like operator 'tr' delimiter '/'"},
                   {"y = 5;", "y = 5;", "unclosed quote-like operator 'y' delimiter '='"},
                   {"tr{a}x", "tr{a}x", "unclosed quote-like operator 'tr' delimiter '{'"},
                   {"tr{a} # c\n{b}", "tr{a} # c\n{b}", "unclosed quote-like operator 'tr' delimiter '{'"},
               });
}

// ---- Through `next_token` ----

bool subst_dispatch_available() { return testing::lex_tokens("1").size() == 1; }

// Copies each text into a std::string, so the result holds no slices of a temporary argument, and
// pairs it with its type, so one comparison covers a whole token list.
std::vector<std::pair<TokenType, std::string>> lexed(const std::string& text) {
  std::vector<std::pair<TokenType, std::string>> out;
  for (const auto& t : testing::lex_tokens(text)) out.emplace_back(t.token_type, std::string(t.text));
  return out;
}

TEST(SubstitutionLexing, WholeStatements) {
  // Probes the lexer with a plain number; unless exactly one token comes back, the test counts as
  // skipped instead of failed.
  if (!subst_dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  using P = std::vector<std::pair<TokenType, std::string>>;
  const auto id = TokenType::Identifier;
  const auto op = TokenType::Operator;
  const auto semi = TokenType::Semicolon;
  // The parentheses around `P{...}` are needed, since the preprocessor would otherwise split the
  // macro arguments at the commas inside the braces. A variable comes out as one Identifier with
  // its sigil.
  EXPECT_EQ(lexed("$x =~ s/a/b/g;"), (P{{id, "$x"}, {op, "=~"}, {TokenType::Substitution, "s/a/b/g"}, {semi, ";"}}));
  EXPECT_EQ(lexed("s{a}{b}"), (P{{TokenType::Substitution, "s{a}{b}"}}));
  EXPECT_EQ(lexed("s{a} (b)"), (P{{TokenType::Substitution, "s{a} (b)"}}));
  EXPECT_EQ(lexed("s{a}#b#"), (P{{TokenType::Substitution, "s{a}#b#"}}));
  // White space before a brace still makes a substitution, whereas before a slash it does not, as
  // the end of this test shows.
  EXPECT_EQ(lexed("s {a}{b}"), (P{{TokenType::Substitution, "s {a}{b}"}}));
  EXPECT_EQ(lexed("s{a} # note\n{b};"), (P{{TokenType::Substitution, "s{a} # note\n{b}"}, {semi, ";"}}));
  EXPECT_EQ(lexed("s/'.*?'/'<S>'/g;"), (P{{TokenType::Substitution, "s/'.*?'/'<S>'/g"}, {semi, ";"}}));
  // An apostrophe may continue an identifier, so `s'a'b'` could also be read as the start of a
  // name. In this and the next two rows the operator has to win.
  EXPECT_EQ(lexed("s'a'b';"), (P{{TokenType::Substitution, "s'a'b'"}, {semi, ";"}}));
  EXPECT_EQ(lexed("y'a'b'"), (P{{TokenType::Transliteration, "y'a'b'"}}));
  EXPECT_EQ(lexed("tr'a'b'"), (P{{TokenType::Transliteration, "tr'a'b'"}}));
  EXPECT_EQ(lexed("y/a-z/A-Z/r"), (P{{TokenType::Transliteration, "y/a-z/A-Z/r"}}));
  EXPECT_EQ(lexed("tr  [a-z] [A-Z];"), (P{{TokenType::Transliteration, "tr  [a-z] [A-Z]"}, {semi, ";"}}));
  EXPECT_EQ(lexed("y\n/a/b/"), (P{{TokenType::Transliteration, "y\n/a/b/"}}));
  // After the form an operator is expected: "/" is division.
  EXPECT_EQ(lexed("s/a/b/ / 2"),
            (P{{TokenType::Substitution, "s/a/b/"}, {TokenType::Division, "/"}, {TokenType::Number, "2"}}));
  // `s` followed by white space and "/" is the word and a division.
  EXPECT_EQ(lexed("s /a/b/").front(), (std::pair<TokenType, std::string>{id, "s"}));
  // `s` before a blank and `=` is a plain word, while `y` in the same place starts a
  // transliteration, as the next test shows.
  EXPECT_EQ(lexed("s = 5;").front(), (std::pair<TokenType, std::string>{id, "s"}));
}

TEST(SubstitutionLexing, UnclosedTransliterationWithEquals) {
  if (!subst_dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  const auto toks = testing::lex_all("y = 5;");
  // The Error covers all six bytes, so the second token can only be the Eof.
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[0].token_type, TokenType::Error);
  EXPECT_EQ(toks[0].text, "y = 5;");
  EXPECT_EQ(toks[0].message, "unclosed quote-like operator 'y' delimiter '='");
}

} // namespace
} // namespace vandrel::lexer
