// Quote-like operators and bare patterns: the scanners called directly with
// the lexer state set by hand, then whole texts through `next_token`.
#include "lex_helpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel::lexer {
namespace {

using testing::lex_tokens;

// True once the main dispatch produces more than `Eof` (the end-to-end tests
// below need it).
bool quote_dispatch_available() { return lex_tokens("1").size() == 1; }

// The lookup is an exact, case-sensitive match on the whole word, because the lexer tries it on
// complete words such as `foo` as well as on real operators.
TEST(QuoteLike, QuoteOperatorWords) {
  for (const char* w : {"m", "q", "s", "y", "qq", "qw", "qr", "qx", "tr"}) {
    EXPECT_TRUE(quote_handler::is_quote_operator(w)) << w;
  }
  // Near misses: the empty word, a lone `t`, the wrong case (`Q`), one letter too many (`qqq`,
  // `trr`), and two operator letters run together (`ms`, `sq`). A prefix match or a first-letter
  // test would let some of these through.
  for (const char* w : {"", "t", "x", "Q", "qqq", "trr", "ms", "sq", "tx", "qt", "mm"}) {
    EXPECT_FALSE(quote_handler::is_quote_operator(w)) << w;
  }
}

TEST(QuoteLike, DelimiterCharacters) {
  // A control character, the backslash and `#` all count as delimiters. So does `é`, although it
  // is a letter: the refusal of letters below is shown for ASCII ones.
  for (char32_t c : {U'/', U'#', U'{', U'(', U'<', U'[', U'|', U'!', U'"', U'\'', U'\\', U'\x01', U'→', U'é', U'«'}) {
    EXPECT_TRUE(PerlLexer::is_quote_delim(c)) << static_cast<unsigned>(c);
  }
  // ASCII letters and digits would continue the word, and white space is skipped in the search for
  // the opener, so neither can open a body.
  for (char32_t c : {U'a', U'Z', U'0', U'9', U' ', U'\t', U'\n', U'\r', U'\v', U'\f'}) {
    EXPECT_FALSE(PerlLexer::is_quote_delim(c)) << static_cast<unsigned>(c);
  }
}

TEST(QuoteLike, DelimiterCharactersUnicodeWhiteSpace) {
  for (char32_t c : {U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F',
                     U'\u205F', U'\u3000'}) {
    EXPECT_FALSE(PerlLexer::is_quote_delim(c)) << static_cast<unsigned>(c);
  }
}

// One direct call of `read_delimited_body`. The opener is handed over as an argument and is not
// part of `text`, so the scan begins one nesting level deep.
struct BodyCase {
  std::string text; // the body and what follows; the cursor starts at 0
  char32_t open;
  // False when the text runs out before the matching closer; `body` then holds everything up to
  // the end.
  bool closed;
  // The closer is left out, and backslashes stay in place: `a\}b` is returned with its backslash,
  // not unescaped.
  std::string body;
  // A byte offset, just past the closer if there was one. For `a{b}c}rest` the body is 5 bytes and
  // the cursor ends at 6; for the unclosed `abc` it ends at 3, the text size.
  std::size_t end; // cursor afterwards
};

// Bracket openers nest, but only with their own kind: `<a<b>>>` opened by `<` goes from depth 1 up
// to 3 and returns to 0 at the last `>`, while the `(` in `a(b}x` opened by `{` is plain text. A
// delimiter that is its own closer, such as `/`, ends at its first unescaped occurrence.
TEST(QuoteLike, ReadDelimitedBody) {
  const std::vector<BodyCase> cases = {
      {"a{b}c}rest", '{', true, "a{b}c", 6},
      {"a\\}b}x", '{', true, "a\\}b", 5},
      {"a)b)", '(', true, "a", 2},
      {"a(b}x", '{', true, "a(b", 4},
      {"<a<b>>>", '<', true, "<a<b>>", 7},
      {"[[]]]", '[', true, "[[]]", 5},
      {"abc/def", '/', true, "abc", 4},
      {"a\\/b/", '/', true, "a\\/b", 5},
      {"a\\\\/b/", '/', true, "a\\\\", 4},
      {"#x#", '#', true, "", 1},
      {"abc", '/', false, "abc", 3},
      {"a{b}", '{', false, "a{b}", 4},
      {"ab\\", '/', false, "ab\\", 3},
      {"", '"', false, "", 0},
      // A backslash delimiter closes: nothing escapes it (`qw\a b\`).
      {"ab\\cd", '\\', true, "ab", 3},
      // Non-ASCII delimiters close on their own full character only.
      {"b\xE2\x86\x92rest", U'→', true, "b", 4},
      {"a\\\xE2\x86\x92" "b\xE2\x86\x92", U'→', true, "a\\\xE2\x86\x92" "b", 9},
      {"\xC2\xABx\xC2\xAB", U'«', true, "", 2},
      // An escaped multi-byte character does not hide a following ASCII delimiter.
      {"\\\xC3\xA9/x", '/', true, "\\\xC3\xA9", 4},
  };
  for (const auto& c : cases) {
    PerlLexer lx(c.text);
    const auto [body, closed] = lx.read_delimited_body(c.open);
    EXPECT_EQ(closed, c.closed) << c.text;
    EXPECT_EQ(body, c.body) << c.text;
    // Offsets are in bytes even for wide delimiters. In the row with an escaped arrow, `a`, the
    // backslash, the arrow, `b` and the closing arrow take 1+1+3+1+3 = 9 bytes.
    EXPECT_EQ(lx.position_, c.end) << c.text;
  }
}

// The letters are not checked against the modifiers Perl knows, so `z9` is consumed whole. The
// cursor stops at the first character that is not an ASCII letter or digit, be it `_` or `é`, and
// an empty run leaves it where it was.
TEST(QuoteLike, RegexModifiersTakeAsciiLettersAndDigits) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"gimsxpodualnce;", 14}, {"z9 x", 2}, {"", 0}, {";g", 0}, {"g\xC3\xA9", 1}, {"x_y", 1}};
  for (const auto& [text, end] : cases) {
    PerlLexer lx(text);
    lx.parse_regex_modifiers();
    EXPECT_EQ(lx.position_, end) << text;
  }
}

// A slash inside a bracketed class does not close the pattern: in `/a[/]b/i` the second slash is
// class content and the third one closes. An escaped `]` keeps the class open, and a `]` with no
// class before it is an ordinary character.
TEST(QuoteLike, BarePatterns) {
  struct Case {
    std::string text;
    std::string token; // expected RegexMatch text
  };
  const std::vector<Case> cases = {
      {"/a[/]b/i x", "/a[/]b/i"}, {"/a\\/b/;", "/a\\/b/"}, {"//g", "//g"},  {"/a]b/", "/a]b/"},
      {"/[\\]/]/", "/[\\]/]/"},    {"/\xC3\xA9/", "/\xC3\xA9/"},          {"/x/gc2 ", "/x/gc2"},
  };
  for (const auto& c : cases) {
    PerlLexer lx(c.text);
    // The cursor still stands on the opening slash here, so the scanner consumes that slash
    // itself, unlike `read_delimited_body`, which starts after the opener.
    const auto t = lx.parse_regex(0);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->token_type, TokenType::RegexMatch) << c.text;
    EXPECT_EQ(t->text, c.token);
    EXPECT_EQ(t->start, 0u);
    // The end is a byte offset that includes the modifiers: `/é/` ends at 4, not 3.
    EXPECT_EQ(t->end, c.token.size());
    // A finished pattern is a complete term, so a slash that follows it must be read as division
    // and not as another pattern.
    EXPECT_EQ(lx.mode_, LexerMode::ExpectOperator);
  }
}

// Each text runs out before a closing slash counts: in `/a[/` it sits inside a class, in `/a\/` it
// is escaped. The result is nothing rather than an error token, and the mode stays at `ExpectTerm`
// because no term was produced. The cursor is still moved to the end, so a caller cannot retry
// from the old place without resetting it.
TEST(QuoteLike, UnterminatedBarePatternYieldsNothingAtEnd) {
  for (std::string text : {"/abc", "/a[/", "/a\\/", "/", "/a\\"}) {
    PerlLexer lx(text);
    EXPECT_FALSE(lx.parse_regex(0)) << text;
    EXPECT_EQ(lx.position_, text.size()) << text;
    EXPECT_EQ(lx.mode_, LexerMode::ExpectTerm);
  }
}

TEST(QuoteLike, BarePatternScanLimits) {
  auto run = [](const std::string& text) {
    PerlLexer lx(text);
    auto t = lx.parse_regex(0);
    // The cursor ends on the last byte both when the pattern closes and when the scan gives up, so
    // one check serves every text below.
    EXPECT_EQ(lx.position_, text.size());
    return t;
  };
  // Three bytes per character lets the byte limit be reached while the step count is still low,
  // which keeps the two limits apart in the checks below.
  const std::string euro = "\xE2\x82\xAC";
  auto repeat = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // Step limit: 32767 characters still close, 32768 give up.
  auto ok = run("/" + std::string(32767, 'a') + "/");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->token_type, TokenType::RegexMatch);
  auto gave_up = run("/" + std::string(32768, 'a') + "/");
  ASSERT_TRUE(gave_up);
  EXPECT_EQ(gave_up->token_type, TokenType::UnknownRest);
  // The abandoned text is not copied into the token, so its extent can be read only from `start`
  // and `end`: 1 + 32768 + 1 = 32770, the whole input.
  EXPECT_TRUE(gave_up->text.empty());
  EXPECT_EQ(gave_up->start, 0u);
  EXPECT_EQ(gave_up->end, 32770u);
  // An escape pair is one step.
  auto escapes = run("/" + repeat("\\a", 20000) + "/");
  ASSERT_TRUE(escapes);
  EXPECT_EQ(escapes->token_type, TokenType::RegexMatch);
  // Byte limit: 21845 three-byte characters still close, 21846 give up.
  auto wide_ok = run("/" + repeat(euro, 21845) + "/");
  ASSERT_TRUE(wide_ok);
  EXPECT_EQ(wide_ok->token_type, TokenType::RegexMatch);
  // 30000 characters stay under the step limit, but their 90000 bytes do not stay under the byte
  // limit. The pattern has no closer either, yet the limit is met first, so a token comes back
  // instead of nothing.
  auto wide = run("/" + repeat(euro, 30000));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->token_type, TokenType::UnknownRest);
  EXPECT_EQ(wide->end, 1 + 90000u);
  auto wide_edge = run("/" + repeat(euro, 21846) + "/");
  ASSERT_TRUE(wide_edge);
  EXPECT_EQ(wide_edge->token_type, TokenType::UnknownRest);
  // Giving up wins over running out here as well: a short unterminated pattern yields nothing, a
  // long one yields `UnknownRest`.
  auto long_ascii = run("/" + std::string(40000, 'x'));
  ASSERT_TRUE(long_ascii);
  EXPECT_EQ(long_ascii->token_type, TokenType::UnknownRest);
}

// Runs `parse_quote_operator` on `text`, which starts with the operator word
// followed directly by its delimiter.
Token quote_form(const std::string& text, std::size_t word_len) {
  PerlLexer lx(text);
  // From here on the function rebuilds by hand the state that `parse_quote_operator` relies on:
  // the pending word, the offset where the word starts, and a cursor just past the opener.
  lx.mode_ = LexerMode::ExpectQuoteDelimiter;
  lx.pending_quote_op_ = lx.input_.substr(0, word_len);
  // The token is measured from the operator word, not from the delimiter, so its text comes out as
  // `q{a}` and not `{a}`.
  lx.quote_op_start_ = 0;
  lx.position_ = word_len;
  // The delimiter has to be read before the advance. The advance moves by a whole character, which
  // is 3 bytes for an arrow.
  const char32_t delim = lx.current_char();
  lx.advance_char();
  lx.quote_delimiter_ = delim;
  auto t = lx.parse_quote_operator(delim);
  EXPECT_TRUE(t.has_value()) << text;
  // The pending word is cleared on errors as well as on success; a leftover would be taken for the
  // operator of a later form.
  EXPECT_FALSE(lx.pending_quote_op_.has_value());
  EXPECT_EQ(lx.mode_, LexerMode::ExpectOperator) << text;
  // The check above records a failure but does not stop, so an empty result is replaced by a
  // default token instead of being dereferenced.
  return t.value_or(Token{});
}

// One form given to `quote_form`. `word_len` marks where the word ends and the delimiter begins,
// since no word scanner runs here.
struct FormCase {
  std::string text;
  std::size_t word_len;
  TokenType type;
  std::string token;
  std::string message; // for Error tokens
};

// Modifiers belong to `m`, `qr` and the two-part operators: `q/x/gix` stops after `q/x/`, while
// `m<x>z9` keeps its suffix. The unknown word `zz` shows the order of the checks: the body is read
// first, so `zz/a` is reported as unclosed, and only the closed `zz/a/` is reported as unknown.
TEST(QuoteLike, ParseQuoteOperatorForms) {
  const std::vector<FormCase> cases = {
      {"q{a{b}c} x", 1, TokenType::QuoteSingle, "q{a{b}c}", ""},
      {"qq(a)b)", 2, TokenType::QuoteDouble, "qq(a)", ""},
      {"qw/a b/ ", 2, TokenType::QuoteWords, "qw/a b/", ""},
      {"qx`ls`;", 2, TokenType::QuoteCommand, "qx`ls`", ""},
      {"qr{a}ix;", 2, TokenType::QuoteRegex, "qr{a}ix", ""},
      {"m/x/gimsxpodualnce;", 1, TokenType::RegexMatch, "m/x/gimsxpodualnce", ""},
      {"m<x>z9 ", 1, TokenType::RegexMatch, "m<x>z9", ""},
      {"q/x/gix", 1, TokenType::QuoteSingle, "q/x/", ""},
      {"q#x#", 1, TokenType::QuoteSingle, "q#x#", ""},
      {"q\xE2\x86\x92" "b\xE2\x86\x92;", 1, TokenType::QuoteSingle, "q\xE2\x86\x92" "b\xE2\x86\x92", ""},
      {"qq\xC2\xAB" "a\xC2\xAB", 2, TokenType::QuoteDouble, "qq\xC2\xAB" "a\xC2\xAB", ""},
      {"s/a/b/g;", 1, TokenType::Substitution, "s/a/b/g", ""},
      {"tr{a}{b};", 2, TokenType::Transliteration, "tr{a}{b}", ""},
      {"y/a/b/r", 1, TokenType::Transliteration, "y/a/b/r", ""},
      {"qq{x", 2, TokenType::Error, "qq{x", "unclosed qq delimiter '{'"},
      {"m/abc", 1, TokenType::Error, "m/abc", "unclosed m delimiter '/'"},
      {"q\xE2\x86\x92" "abc", 1, TokenType::Error, "q\xE2\x86\x92" "abc", "unclosed q delimiter '\xE2\x86\x92'"},
      {"zz/a/", 2, TokenType::Error, "zz/a/", "Unknown quote operator: zz"},
      {"zz/a", 2, TokenType::Error, "zz/a", "unclosed zz delimiter '/'"},
  };
  for (const auto& c : cases) {
    const Token t = quote_form(c.text, c.word_len);
    EXPECT_EQ(t.token_type, c.type) << c.text;
    EXPECT_EQ(t.text, c.token) << c.text;
    EXPECT_EQ(t.start, 0u);
    EXPECT_EQ(t.end, c.token.size()) << c.text;
    // Tokens that are not errors must carry an empty message, which is why those rows leave it
    // blank.
    EXPECT_EQ(t.message, c.message) << c.text;
  }
}

// With no pending word the call backs out before touching the cursor, even though a readable body
// follows.
TEST(QuoteLike, ParseQuoteOperatorWithoutPendingWordYieldsNothing) {
  PerlLexer lx("/a/");
  lx.position_ = 1;
  EXPECT_FALSE(lx.parse_quote_operator('/'));
  EXPECT_EQ(lx.position_, 1u);
}

// The lexer state the word step would have when it reaches the word.
struct WordState {
  // Set for a word that follows `->`, where it names a method and must not open a quote.
  bool after_arrow = false;
  // Above zero inside the braces of a subscript, where a bare word can be a hash key.
  std::size_t subscript_depth = 0;
  // Set for the name after `sub`, as in `sub q {}`, whose brace opens the body of the sub and not
  // a quote.
  bool expect_signature = false;
};

// One word in context, shared by the tests of all three routes. The text before `word_start`
// matters, because a `-`, `&`, `*`, `@` or `$` directly before the word can change the outcome.
struct RouteCase {
  std::string text;
  std::size_t word_start;
  std::size_t word_len;
  WordState state;
  std::optional<TokenType> type; // nothing: the route does not apply
  std::string token;
};

// Places the cursor just past the word without lexing what comes before it, so anything the
// earlier tokens would have set must come from `state`. Route one starts on the word itself, and
// its rows get there with a `word_len` of 0.
PerlLexer lexer_at_word(const RouteCase& c) {
  PerlLexer lx(c.text);
  lx.after_arrow_ = c.state.after_arrow;
  lx.subscript_brace_depth_ = c.state.subscript_depth;
  lx.expect_signature_ = c.state.expect_signature;
  lx.position_ = c.word_start + c.word_len;
  return lx;
}

void expect_route(const RouteCase& c, const std::optional<Token>& t) {
  // A failed assertion leaves only this helper; the calling loop goes on to its next row.
  ASSERT_EQ(t.has_value(), c.type.has_value()) << c.text;
  if (!t) return;
  EXPECT_EQ(t->token_type, *c.type) << c.text;
  EXPECT_EQ(t->text, c.token) << c.text;
  EXPECT_EQ(t->start, c.word_start) << c.text;
}

// `try_quote_operator_word` has three outcomes: a quote token, an `Identifier` when the word is no
// operator here, or nothing when a later step should treat it as a keyword. White space before the
// delimiter narrows the choice: `s/a/b/` directly is a substitution, but after a space `s` accepts
// `{` and not `/`, `'` or `=`. Likewise `q ,x,` and `q #x#` give identifiers, while `y=5;` takes
// `=` as its delimiter and runs out as an error.
TEST(QuoteLike, RouteThreeQuoteOperatorWords) {
  const WordState arrow{true, 0, false};
  const WordState subscript{false, 1, false};
  const WordState sub_name{false, 0, true};
  const std::vector<RouteCase> cases = {
      {"q{a}", 0, 1, {}, TokenType::QuoteSingle, "q{a}"},
      {"q 'x'", 0, 1, {}, TokenType::QuoteSingle, "q 'x'"},
      {"m /a/", 0, 1, {}, TokenType::RegexMatch, "m /a/"},
      {"qw\n(a b)", 0, 2, {}, TokenType::QuoteWords, "qw\n(a b)"},
      {"s {a}{b}", 0, 1, {}, TokenType::Substitution, "s {a}{b}"},
      {"y = 5;", 0, 1, {}, TokenType::Identifier, "y"},
      {"y=5;", 0, 1, {}, TokenType::Error, "y=5;"},
      // Not an operator: the word becomes an identifier.
      {"q", 0, 1, {}, TokenType::Identifier, "q"},
      {"q   ", 0, 1, {}, TokenType::Identifier, "q"},
      {"q => 1", 0, 1, {}, TokenType::Identifier, "q"},
      {"q=>1", 0, 1, {}, TokenType::Identifier, "q"},
      {"s => 1", 0, 1, {}, TokenType::Identifier, "s"},
      {"q ,x,", 0, 1, {}, TokenType::Identifier, "q"},
      {"q #x#", 0, 1, {}, TokenType::Identifier, "q"},
      {"s /a/b/", 0, 1, {}, TokenType::Identifier, "s"},
      {"s 'a'b'", 0, 1, {}, TokenType::Identifier, "s"},
      {"s = 5;", 0, 1, {}, TokenType::Identifier, "s"},
      {"-s $f", 1, 1, {}, TokenType::Identifier, "s"},
      {"q1", 0, 1, {}, TokenType::Identifier, "q"},
      {"q\xC2\xBD" "b\xC2\xBD", 0, 1, {}, TokenType::Identifier, "q"},
      // Inside a subscript a word alone before `}` is a key; before `,` it
      // takes commas for delimiters, as perl reads it.
      {"$h{qw,a,}", 3, 2, subscript, TokenType::QuoteWords, "qw,a,"},
      {"$h{q}", 3, 1, subscript, TokenType::Identifier, "q"},
      {"$h{qq/a/}", 3, 2, subscript, TokenType::QuoteDouble, "qq/a/"},
      {"$h{ q{a} }", 4, 1, subscript, TokenType::QuoteSingle, "q{a}"},
      {"$h{s}", 3, 1, subscript, std::nullopt, ""},
      // An operator with its delimiters is one inside a subscript too.
      {"$h{m/x/}", 3, 1, subscript, TokenType::RegexMatch, "m/x/"},
      {"$h{y}", 3, 1, subscript, std::nullopt, ""},
      // Blocked routes: the word goes on as a keyword.
      {"$x->q", 4, 1, arrow, std::nullopt, ""},
      {"$obj->s(1)", 6, 1, arrow, std::nullopt, ""},
      {"sub q {}", 4, 1, sub_name, std::nullopt, ""},
      {"&q(1)", 1, 1, {}, std::nullopt, ""},
      {"*qq{CODE}", 1, 2, {}, std::nullopt, ""},
      {"foo", 0, 3, {}, std::nullopt, ""},
      // "-" blocks only `s`.
      {"-q{a}", 1, 1, {}, TokenType::QuoteSingle, "q{a}"},
      {"-m/x/", 1, 1, {}, TokenType::RegexMatch, "m/x/"},
  };
  for (const auto& c : cases) {
    PerlLexer lx = lexer_at_word(c);
    const auto t = lx.try_quote_operator_word(lx.input_.substr(c.word_start, c.word_len), c.word_start);
    expect_route(c, t);
    // The look past white space must be undone: for `q   ` the cursor returns to 1 rather than 4,
    // so the next token starts from a known place. No pending operator may remain either.
    if (t && t->token_type == TokenType::Identifier) {
      EXPECT_EQ(lx.position_, c.word_start + c.word_len) << c.text;
      EXPECT_EQ(lx.mode_, LexerMode::ExpectOperator) << c.text;
      EXPECT_FALSE(lx.pending_quote_op_) << c.text;
    }
    // With no token, the cursor must be untouched so that the word can still be handled as a
    // keyword.
    if (!t) {
      EXPECT_EQ(lx.position_, c.word_start + c.word_len) << c.text;
    }
  }
}

TEST(QuoteLike, RouteThreeUnicodeWhiteSpaceBeforeOpener) {
  // The no-break space takes 2 bytes and becomes part of the token text, just as an ordinary space
  // does in `q 'x'`.
  const RouteCase c{"q\xC2\xA0{a}", 0, 1, {}, TokenType::QuoteSingle, "q\xC2\xA0{a}"};
  PerlLexer lx = lexer_at_word(c);
  expect_route(c, lx.try_quote_operator_word("q", 0));
}

TEST(QuoteLike, RouteThreeUnclosedFormIsAnError) {
  PerlLexer lx("qq{x");
  lx.position_ = 2;
  const auto t = lx.try_quote_operator_word("qq", 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->token_type, TokenType::Error);
  EXPECT_EQ(t->message, "unclosed qq delimiter '{'");
  EXPECT_EQ(t->text, "qq{x");
  // The error takes all input up to the end, and the mode still moves on as if a term had been
  // read. The delimiter stays recorded afterwards, unlike the pending word.
  EXPECT_EQ(lx.position_, 4u);
  EXPECT_EQ(lx.mode_, LexerMode::ExpectOperator);
  EXPECT_EQ(lx.quote_delimiter_, U'{');
}

// `try_substitution_word` handles `s`, `tr` and `y` and answers with nothing where route three
// might give an identifier. `tr` and `y` may have white space before the delimiter, but `s` may
// not: `s {a}{b}` is declined here, although route three accepts it. A leading `-` blocks `s` and
// leaves `y` alone.
TEST(QuoteLike, RouteTwoSubstitutionWords) {
  const WordState arrow{true, 0, false};
  const WordState subscript{false, 1, false};
  const WordState sub_name{false, 0, true};
  const std::vector<RouteCase> cases = {
      {"s/a/b/g;", 0, 1, {}, TokenType::Substitution, "s/a/b/g"},
      {"s{a} {b}", 0, 1, {}, TokenType::Substitution, "s{a} {b}"},
      {"tr/a-z/A-Z/", 0, 2, {}, TokenType::Transliteration, "tr/a-z/A-Z/"},
      {"y  [a] [b]", 0, 1, {}, TokenType::Transliteration, "y  [a] [b]"},
      {"tr\n/a/b/", 0, 2, {}, TokenType::Transliteration, "tr\n/a/b/"},
      {"-y/a/b/", 1, 1, {}, TokenType::Transliteration, "y/a/b/"},
      // Does not apply.
      {"s", 0, 1, {}, std::nullopt, ""},
      {"y ", 0, 1, {}, std::nullopt, ""},
      {"s {a}{b}", 0, 1, {}, std::nullopt, ""},
      {"s => 1", 0, 1, {}, std::nullopt, ""},
      {"y=>2", 0, 1, {}, std::nullopt, ""},
      {"-s $f", 1, 1, {}, std::nullopt, ""},
      {"-s{a}{b}", 1, 1, {}, std::nullopt, ""},
      {"s1", 0, 1, {}, std::nullopt, ""},
      {"y a", 0, 1, {}, std::nullopt, ""},
      {"$x->s/a/b/", 4, 1, arrow, std::nullopt, ""},
      {"$h{s}", 3, 1, subscript, std::nullopt, ""},
      {"$h{y}", 3, 1, subscript, std::nullopt, ""},
      {"sub s {}", 4, 1, sub_name, std::nullopt, ""},
      {"@s/a/", 1, 1, {}, std::nullopt, ""},
      {"q/a/", 0, 1, {}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    PerlLexer lx = lexer_at_word(c);
    const auto t = lx.try_substitution_word(lx.input_.substr(c.word_start, c.word_len), c.word_start);
    expect_route(c, t);
    if (!t) {
      EXPECT_EQ(lx.position_, c.word_start + c.word_len) << c.text;
    }
  }
}

// This route looks at the raw text before any word is read, since Perl also allows an apostrophe
// inside a name and a word scanner could take `s'a` as one identifier. The word must be exactly
// the operator, so `sa'b` is declined. An expected signature does not block it: `sub s'a'b'` still
// gives a substitution, unlike `sub s {}` in route two.
TEST(QuoteLike, RouteOneApostropheForms) {
  const WordState arrow{true, 0, false};
  const WordState subscript{false, 1, false};
  const WordState sub_name{false, 0, true};
  const std::vector<RouteCase> cases = {
      {"s'a'b'", 0, 0, {}, TokenType::Substitution, "s'a'b'"},
      {"y'a'b'", 0, 0, {}, TokenType::Transliteration, "y'a'b'"},
      {"tr'a'b'c", 0, 0, {}, TokenType::Transliteration, "tr'a'b'c"},
      {"sub s'a'b'", 4, 0, sub_name, TokenType::Substitution, "s'a'b'"},
      {"s'a", 0, 0, {}, TokenType::Error, "s'a"},
      {"sa'b", 0, 0, {}, std::nullopt, ""},
      {"t'a'", 0, 0, {}, std::nullopt, ""},
      {"s", 0, 0, {}, std::nullopt, ""},
      {"$x->s'a'b'", 4, 0, arrow, std::nullopt, ""},
      {"$h{s'a'b'}", 3, 0, subscript, std::nullopt, ""},
      {"$s'a'b'", 1, 0, {}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    PerlLexer lx = lexer_at_word(c);
    expect_route(c, lx.try_apostrophe_quote_form(c.word_start));
  }
}

// The apostrophe must lie within the configured lookahead, counted from the first letter of the
// word. For `y'` it is 1 character ahead, so a limit of 1 is enough; for `tr'` it is 2 ahead, so
// the same limit declines it and leaves the cursor at 0.
TEST(QuoteLike, RouteOneNeedsLookahead) {
  LexerConfig none;
  none.max_lookahead = 0;
  PerlLexer a("s'a'b'", none);
  EXPECT_FALSE(a.try_apostrophe_quote_form(0));
  LexerConfig one;
  one.max_lookahead = 1;
  PerlLexer b("y'a'b'", one);
  EXPECT_TRUE(b.try_apostrophe_quote_form(0));
  PerlLexer c("tr'a'b'", one);
  EXPECT_FALSE(c.try_apostrophe_quote_form(0));
  EXPECT_EQ(c.position_, 0u);
}

// ---- Through `next_token` ----

struct LexCase {
  std::string text;
  // The complete expected sequence without the closing `Eof`, which `lex_tokens` leaves out. One
  // token too many fails the row just as a wrong one does.
  std::vector<std::pair<TokenType, std::string>> tokens;
};

void expect_lexes(const std::vector<LexCase>& cases) {
  for (const auto& c : cases) {
    const auto toks = lex_tokens(c.text);
    std::vector<std::pair<TokenType, std::string>> got;
    for (const auto& t : toks) got.emplace_back(t.token_type, std::string(t.text));
    EXPECT_EQ(got, c.tokens) << c.text;
  }
}

// Variables come out under this type as well, sigil included: `$x` is expected as an `Identifier`
// with the text `$x`.
constexpr auto Id = TokenType::Identifier;
constexpr auto Kw = TokenType::Keyword;
constexpr auto Op = TokenType::Operator;

TEST(QuoteLikeLexing, EveryFormAndDelimiter) {
  // Skips this one test; without the main dispatch its expected token lists could not be produced.
  if (!quote_dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  expect_lexes({
      {"q(a(b)c)", {{TokenType::QuoteSingle, "q(a(b)c)"}}},
      {"q[a[b]c]", {{TokenType::QuoteSingle, "q[a[b]c]"}}},
      {"q{a{b}c}", {{TokenType::QuoteSingle, "q{a{b}c}"}}},
      {"q<a<b>c>", {{TokenType::QuoteSingle, "q<a<b>c>"}}},
      {"q/a\\/b/", {{TokenType::QuoteSingle, "q/a\\/b/"}}},
      {"q|a|", {{TokenType::QuoteSingle, "q|a|"}}},
      {"q#x#", {{TokenType::QuoteSingle, "q#x#"}}},
      {"q'x'", {{TokenType::QuoteSingle, "q'x'"}}},
      {"q\xE2\x86\x92" "b\xE2\x86\x92", {{TokenType::QuoteSingle, "q\xE2\x86\x92" "b\xE2\x86\x92"}}},
      {"qq\xC2\xAB" "a\xC2\xAB", {{TokenType::QuoteDouble, "qq\xC2\xAB" "a\xC2\xAB"}}},
      {"qq{a $x}", {{TokenType::QuoteDouble, "qq{a $x}"}}},
      {"qw/a b/ ", {{TokenType::QuoteWords, "qw/a b/"}}},
      {"qx(ls)", {{TokenType::QuoteCommand, "qx(ls)"}}},
      {"qr/a/i", {{TokenType::QuoteRegex, "qr/a/i"}}},
      {"m{a}x", {{TokenType::RegexMatch, "m{a}x"}}},
      {"m /a/", {{TokenType::RegexMatch, "m /a/"}}},
      {"q 'x'", {{TokenType::QuoteSingle, "q 'x'"}}},
      {"q\n{x}", {{TokenType::QuoteSingle, "q\n{x}"}}},
      {"q{a\\}b}", {{TokenType::QuoteSingle, "q{a\\}b}"}}},
      {"q(a)b)", {{TokenType::QuoteSingle, "q(a)"}, {Id, "b"}, {TokenType::RightParen, ")"}}},
  });
}

// What a slash means depends on the token before it. After `qw(a)` the lexer expects an operator
// and reads a division; after `=`, `(` or `split` it expects a term and reads a pattern. In
// `q/x/gix` the trailing letters are no modifiers of `q` and become a word of their own.
TEST(QuoteLikeLexing, ModeAfterFormsAndPatterns) {
  if (!quote_dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  expect_lexes({
      {"q/x/gix", {{TokenType::QuoteSingle, "q/x/"}, {Id, "gix"}}},
      {"qw(a) / 2", {{TokenType::QuoteWords, "qw(a)"}, {TokenType::Division, "/"}, {TokenType::Number, "2"}}},
      {"$x = /a[/]b/i;",
       {{TokenType::Identifier, "$x"}, {Op, "="}, {TokenType::RegexMatch, "/a[/]b/i"}, {TokenType::Semicolon, ";"}}},
      {"(/a\\/b/)", {{TokenType::LeftParen, "("}, {TokenType::RegexMatch, "/a\\/b/"}, {TokenType::RightParen, ")"}}},
      {"split /,/, $x",
       {{Kw, "split"}, {TokenType::RegexMatch, "/,/"}, {TokenType::Comma, ","}, {TokenType::Identifier, "$x"}}},
  });
}

// In `q #x#` the space turns `#` into the start of a comment, so the rest of that line vanishes
// and the next token is the `1` on the following line. Without the space, `q#x#` is a quote.
TEST(QuoteLikeLexing, WordsThatAreNotOperators) {
  if (!quote_dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  expect_lexes({
      {"q => 1", {{Id, "q"}, {Op, "=>"}, {TokenType::Number, "1"}}},
      {"q=>1", {{Id, "q"}, {Op, "=>"}, {TokenType::Number, "1"}}},
      {"s => 1", {{Id, "s"}, {Op, "=>"}, {TokenType::Number, "1"}}},
      {"y => 2", {{Id, "y"}, {Op, "=>"}, {TokenType::Number, "2"}}},
      {"q #x#\n1", {{Id, "q"}, {TokenType::Number, "1"}}},
      {"q ,x,", {{Id, "q"}, {TokenType::Comma, ","}, {Id, "x"}, {TokenType::Comma, ","}}},
      {"sub q {}", {{Kw, "sub"}, {Kw, "q"}, {TokenType::LeftBrace, "{"}, {TokenType::RightBrace, "}"}}},
      // "½" is Numeric, so it is never a delimiter.
      {"q\xC2\xBD;", {{Id, "q"}, {TokenType::Error, "\xC2\xBD"}, {TokenType::Semicolon, ";"}}},
  });
}

TEST(QuoteLikeLexing, ArrowsAndSubscriptsBlockOperators) {
  if (!quote_dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  auto types = [](const std::string& text) {
    std::vector<std::pair<TokenType, std::string>> out;
    for (const auto& t : lex_tokens(text)) out.emplace_back(t.token_type, std::string(t.text));
    return out;
  };
  // Looks for the token anywhere in the text, so these checks say nothing about the tokens around
  // it.
  auto has = [&](const std::string& text, TokenType type, const std::string& tok) {
    for (const auto& [ty, tx] : types(text)) {
      if (ty == type && tx == tok) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("$obj->s(1)", Kw, "s"));
  EXPECT_TRUE(has("$obj->q", Kw, "q"));
  EXPECT_TRUE(has("$x->{y}", Kw, "y"));
  EXPECT_TRUE(has("$x->[s/a/b/]", Kw, "s"));
  EXPECT_TRUE(has("$h{s}", Kw, "s"));
  EXPECT_TRUE(has("$h{y}", Kw, "y"));
  EXPECT_TRUE(has("$h{m/x/}", TokenType::RegexMatch, "m/x/"));
  // A block nested in a subscript is code again, so `y` works as an operator there, while `$h{y}`
  // above is a key.
  EXPECT_TRUE(has("@h{map { y/_/-/; $_ } @k}", TokenType::Transliteration, "y/_/-/"));
  EXPECT_TRUE(has("$h{q}", Id, "q"));
  EXPECT_TRUE(has("$h{qw,a b,}", TokenType::QuoteWords, "qw,a b,"));
  EXPECT_TRUE(has("$x->{-y}", Kw, "y"));
  EXPECT_TRUE(has("$h{ q{a} }", TokenType::QuoteSingle, "q{a}"));
  EXPECT_TRUE(has("$h{qq/a/}", TokenType::QuoteDouble, "qq/a/"));
  // The block set by an arrow covers the member after it and does not linger: once `foo` or the
  // call `(1)` is past, `q{a}` is a quote again.
  EXPECT_TRUE(has("$x->foo + q{a}", TokenType::QuoteSingle, "q{a}"));
  EXPECT_TRUE(has("$x->(1) q{a}", TokenType::QuoteSingle, "q{a}"));
  EXPECT_TRUE(has("$self->$m(qq(a $m b))", TokenType::QuoteDouble, "qq(a $m b)"));
  EXPECT_TRUE(has("$code->(qq(x))", TokenType::QuoteDouble, "qq(x)"));
  EXPECT_TRUE(has("$obj->$m->q", Kw, "q"));
  EXPECT_TRUE(has("&s(1)", Kw, "s"));
  EXPECT_TRUE(has("&q", Kw, "q"));
  // In Perl `-s` is the file size test, so `s` after a minus stays a word even before `{a}{b}`.
  // The other operators keep their meaning after a minus, as the next checks show.
  EXPECT_TRUE(has("-s $file", Id, "s"));
  EXPECT_TRUE(has("-s($file)", Id, "s"));
  EXPECT_TRUE(has("-s{a}{b}", Id, "s"));
  EXPECT_TRUE(has("-y/a/b/", TokenType::Transliteration, "y/a/b/"));
  EXPECT_TRUE(has("-q{a}", TokenType::QuoteSingle, "q{a}"));
  EXPECT_TRUE(has("-m/x/", TokenType::RegexMatch, "m/x/"));
}

// One-part operators and the two-part `s`, `tr` and `y` word their messages differently. For the
// latter the first delimiter is named even when the second part is the one missing: `y{a}` reports
// `{`.
TEST(QuoteLikeLexing, UnclosedFormsAreErrorsToTheEnd) {
  if (!quote_dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  struct Case {
    std::string text;
    std::string token;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"foo(qq{x", "qq{x", "unclosed qq delimiter '{'"},
      {"q(a(b)", "q(a(b)", "unclosed q delimiter '('"},
      {"qw[a b", "qw[a b", "unclosed qw delimiter '['"},
      {"qx<ls", "qx<ls", "unclosed qx delimiter '<'"},
      {"qr/a", "qr/a", "unclosed qr delimiter '/'"},
      {"m#a", "m#a", "unclosed m delimiter '#'"},
      {"q\xE2\x86\x92" "ab", "q\xE2\x86\x92" "ab", "unclosed q delimiter '\xE2\x86\x92'"},
      {"s/x/y", "s/x/y", "unclosed quote-like operator 's' delimiter '/'"},
      {"y{a}", "y{a}", "unclosed quote-like operator 'y' delimiter '{'"},
      {"tr[a", "tr[a", "unclosed quote-like operator 'tr' delimiter '['"},
  };
  for (const auto& c : cases) {
    const auto toks = testing::lex_all(c.text);
    // Must stop the test on failure, because `size() - 2` below would wrap around for a shorter
    // list.
    ASSERT_GE(toks.size(), 2u) << c.text;
    // `lex_all` keeps the final `Eof`, so the error is the last token but one, whatever valid
    // tokens such as `foo` and `(` come first.
    const Token& err = toks[toks.size() - 2];
    EXPECT_EQ(err.token_type, TokenType::Error) << c.text;
    EXPECT_EQ(err.text, c.token) << c.text;
    EXPECT_EQ(err.message, c.message) << c.text;
    EXPECT_EQ(err.end, c.text.size()) << c.text;
    EXPECT_EQ(toks.back().token_type, TokenType::Eof) << c.text;
  }
}

// The give-up token swallows everything after the slash, including the newline and the valid `1;`
// on the next line, so that only `Eof` is left.
TEST(QuoteLikeLexing, LongBarePatternGivesUpAsUnknownRest) {
  if (!quote_dispatch_available()) GTEST_SKIP() << "main dispatch not built yet";
  const std::string text = "$x = /" + std::string(40000, 'a') + "\n1;";
  const auto toks = testing::lex_all(text);
  ASSERT_GE(toks.size(), 2u);
  const Token& rest = toks[toks.size() - 2];
  EXPECT_EQ(rest.token_type, TokenType::UnknownRest);
  EXPECT_TRUE(rest.text.empty());
  // The slash sits at offset 5, after the 5 bytes of `$x = `; the tokens before it are unaffected.
  EXPECT_EQ(rest.start, 5u);
  EXPECT_EQ(rest.end, text.size());
}

} // namespace
} // namespace vandrel::lexer
