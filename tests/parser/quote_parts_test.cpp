// Quote-like texts: splitting whole match, substitution and transliteration
// token texts, heredoc introducers, qw bodies and the balanced-closer scan
// (pure functions of the parser's internal quote_parts.hpp); then, white-box,
// the heredoc queue and the quote-operator terms rebuilt from tokens, driven
// through the internal `Parser` entries on short texts. Literal terms parsed
// as whole statements are in literal_terms_test.cpp.
#include "parser/grammar/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::parser {
namespace {

using Kind = QuotePartsError::Kind;

// ---- Regex texts ----

TEST(QuoteParts, RegexParts) {
  // `body_offset` is the byte index of `body` inside `text`, so it counts the operator word, any
  // blanks and the whole opener. In "m {foo}x" the `{` is byte 2 and the body starts at 3; a
  // two-byte delimiter straight after `m` also gives 3.
  struct Case {
    std::string_view text, pattern, body, modifiers;
    std::size_t body_offset;
  };
  // `pattern` keeps both delimiters while `body` drops them. It is not always a slice of the text:
  // the unclosed "/a" still gives "/a/", and "mx/a/" gains a closing `m`, so callers that need
  // positions must use `body_offset`.
  const Case cases[] = {
      {"m/a/i", "/a/", "a", "i", 2},
      {"/x/", "/x/", "x", "", 1},
      {"qr{x}", "{x}", "x", "", 3},
      {"mx/a/", "mx/a/m", "x/a/", "", 1}, // a letter after `m`: the `m` is the delimiter
      {"/a", "/a/", "a", "", 1},       // unclosed: closer appended, no modifiers
      {"m{a{b}c}x", "{a{b}c}", "a{b}c", "x", 2},
      {"m/a\\/b/", "/a\\/b/", "a\\/b", "", 2},
      {"m(a\\)b)g", "(a\\)b)", "a\\)b", "g", 2},
      {"m {foo}x", "{foo}", "foo", "x", 3}, // blanks between word and delimiter
      {"qr /x/i", "/x/", "x", "i", 4},
      {"m#x#", "#x#", "x", "", 2},
      {"m\xC2\xABx\xC2\xAB", "\xC2\xABx\xC2\xAB", "x", "", 3}, // a multi-byte delimiter closes itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const RegexParts parts = extract_regex_parts(c.text);
    EXPECT_EQ(parts.pattern, c.pattern);
    EXPECT_EQ(parts.body, c.body);
    EXPECT_EQ(parts.modifiers, c.modifiers);
    EXPECT_EQ(parts.body_offset, c.body_offset);
  }
  // With nothing after the operator word except blanks there is no delimiter to split on, and the
  // result is a default-constructed `RegexParts`, not an error.
  for (std::string_view empty : {"qr", "", "m  ", "qr\t"}) EXPECT_EQ(extract_regex_parts(empty), RegexParts{}) << empty;
}

TEST(QuoteParts, DelimitedContent) {
  // Paired delimiters are counted. The depth runs 1, 2, 1, 0 here, so the first `)` only closes
  // the inner pair and the second one ends the content; `rest` begins just after it.
  EXPECT_EQ(extract_delimited_content_strict("(a(b)c)rest", '(', ')'), (DelimitedContent{"a(b)c", "rest", true}));
  EXPECT_EQ(extract_delimited_content_strict("/a\\/b/x", '/', '/'), (DelimitedContent{"a\\/b", "x", true}));
  // A text that does not start with the opener is handed back whole in `rest` with empty content,
  // which sets it apart from the unclosed texts below, where the content runs to the end and
  // `rest` is empty.
  EXPECT_EQ(extract_delimited_content_strict("x/a/", '/', '/'), (DelimitedContent{"", "x/a/", false}));
  EXPECT_EQ(extract_delimited_content_strict("{a{b}", '{', '}'), (DelimitedContent{"a{b}", "", false}));
  // The closing backslash has nothing left to escape and is kept as content.
  EXPECT_EQ(extract_delimited_content_strict("/abc\\", '/', '/'), (DelimitedContent{"abc\\", "", false}));
}

TEST(QuoteParts, PairedReplacementGap) {
  // A `#` starts a comment only when a blank comes before it, and a carriage return ends that
  // comment just as a line feed does. The gap may hold several comments in a row; if nothing
  // follows them the result is empty.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{b}", "{b}"},
      {"#b#", "#b#"}, // no gap: `#` is the delimiter
      {"  {b}", "{b}"},
      {" # note\n  {b}", "{b}"},
      {" # one\r# two\n{b}", "{b}"},
      {" # only a comment", ""},
      {"", ""},
  };
  for (const auto& [text, rest] : cases) EXPECT_EQ(skip_paired_replacement_gap(text), rest) << text;
}

TEST(QuoteParts, UnpairedBodyKeepsQuotedStrings) {
  // `text` starts after the opening delimiter, since that has already been consumed when an
  // unpaired replacement is read. `close` is the one character that ends the body.
  struct Case {
    std::string_view text;
    char32_t close;
    std::string_view content, rest;
    bool found;
  };
  // In "'a/b'/e" the quotes at bytes 0 and 4 enclose the `/` at byte 2, so the scan passes over it
  // and stops at byte 5. If the look-ahead finds no second quote, as in "'a/b", the same `/` ends
  // the body at once.
  const Case cases[] = {
      {"'a/b'/e", '/', "'a/b'", "e", true},  // the quoted segment hides the closer
      {"don't/", '/', "don't", "", true},    // apostrophe after a letter
      {"'ab'/g", '/', "'ab'", "g", true},    // a quote without a closer inside is ordinary
      {"'a/b", '/', "'a", "b", true},        // no matching quote: ordinary
      {"\"a\nb/c\"/", '/', "\"a\nb", "c\"/", true}, // line feed ends the look-ahead
      {"a\\/b/", '/', "a\\/b", "", true},
      {"''/x", '/', "''", "x", true},       // second quote follows the same quote
      {"ab'", '/', "ab'", "", false},       // last character
      {"a'b'c'", '\'', "a", "b'c'", true}, // the closer itself never opens a string
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const DelimitedContent d = extract_unpaired_body_skip_strings(c.text, c.close);
    EXPECT_EQ(d.content, c.content);
    EXPECT_EQ(d.rest, c.rest);
    EXPECT_EQ(d.found, c.found);
  }
}

TEST(QuoteParts, Substitution) {
  struct Case {
    std::string_view text, pattern, replacement, modifiers;
  };
  // Unpaired delimiters share the middle one between both halves, whereas a paired pattern lets
  // the replacement choose its own, as in "s(a)[b]". A `;` after the modifiers ends them quietly;
  // letters and digits that are not modifiers are errors, which `SubstitutionErrors` covers.
  const Case cases[] = {
      {"s/a/b/g", "a", "b", "g"},
      {"s{a} {b}g", "a", "b", "g"},
      {"s{a} # note\n{b}", "a", "b", ""},
      {"s{a}#b#", "a", "b", ""},
      {"s(a)[b]", "a", "b", ""},
      {"s/x/'a/b'/e", "x", "'a/b'", "e"},
      {"s/x/don't/", "x", "don't", ""},
      {"s/a/b/u", "a", "b", "u"},
      {"s/a/b/g;", "a", "b", "g"},
      {"s/a/b/", "a", "b", ""},
      {"s {a}{b}", "a", "b", ""},
      {"s/a\\/b/c/", "a\\/b", "c", ""},
      {"s{a{b}}{c}xms", "a{b}", "c", "xms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto parts = extract_substitution_parts_strict(c.text);
    // This has to be an ASSERT: the lines below dereference `parts`, which holds no value after a
    // failure.
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->pattern, c.pattern);
    EXPECT_EQ(parts->replacement, c.replacement);
    EXPECT_EQ(parts->modifiers, c.modifiers);
  }
  // The offset points at the first byte of the pattern, past the opener. The blank in "s {a}{b}"
  // moves it from 2 to 3.
  EXPECT_EQ(extract_substitution_parts_strict("s/a/b/")->pattern_offset, 2u);
  EXPECT_EQ(extract_substitution_parts_strict("s {a}{b}")->pattern_offset, 3u);
}

TEST(QuoteParts, SubstitutionErrors) {
  struct Case {
    std::string_view text;
    QuotePartsError error;
  };
  // "s/a/" has a closed pattern and nothing after it, so the replacement is missing; "s/a/b" has
  // begun one and lacks only its closer. The second error field carries the offending character
  // for `InvalidModifier` and is 0 for the other kinds here. In "s/a/b/g1" the valid `g` is passed
  // over and `1` is reported.
  const Case cases[] = {
      {"s", {Kind::MissingDelimiter, 0}},
      {"s   ", {Kind::MissingDelimiter, 0}},
      {"s/a", {Kind::MissingClosingDelimiter, 0}},
      {"s/a/", {Kind::MissingReplacement, 0}},
      {"s/a/b", {Kind::MissingClosingDelimiter, 0}},
      {"s{a}", {Kind::MissingReplacement, 0}},
      {"s{a} ", {Kind::MissingReplacement, 0}},
      {"s{a}{b", {Kind::MissingClosingDelimiter, 0}},
      {"s/a/b/q", {Kind::InvalidModifier, 'q'}},
      {"s/a/b/G", {Kind::InvalidModifier, 'G'}},
      {"s/a/b/g1", {Kind::InvalidModifier, '1'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto parts = extract_substitution_parts_strict(c.text);
    ASSERT_FALSE(parts);
    EXPECT_EQ(parts.error(), c.error);
  }
}

TEST(QuoteParts, Transliteration) {
  struct Case {
    std::string_view text, search, replace, modifiers;
  };
  // An empty replacement is valid as long as its closer is there: "tr/a-z//" succeeds, while
  // "tr/a/" in the error cases fails with `MissingReplacement`. A `;` or a blank ends the
  // modifiers without an error.
  const Case cases[] = {
      {"tr/a-z/A-Z/", "a-z", "A-Z", ""},
      {"y/a/b/", "a", "b", ""},
      {"tr/a-z//", "a-z", "", ""},
      {"tr/a/b/cd;", "a", "b", "cd"},
      {"tr{a} {b}", "a", "b", ""},
      {"tr{a}\n# why\n[b]r", "a", "b", "r"},
      {"tr/\\//x/", "\\/", "x", ""},
      {"tr/a/b/s ", "a", "b", "s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto parts = extract_transliteration_parts_strict(c.text);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->search, c.search);
    EXPECT_EQ(parts->replace, c.replace);
    EXPECT_EQ(parts->modifiers, c.modifiers);
  }
}

TEST(QuoteParts, TransliterationErrors) {
  struct Case {
    std::string_view text;
    QuotePartsError error;
  };
  // Letters and digits are refused as delimiters, unlike in `extract_regex_parts`, where "mx/a/"
  // falls back to `m`. The check is made again for the second half after a paired search list, so
  // "tr{a}b" reports `b`.
  const Case cases[] = {
      {"tr", {Kind::MissingDelimiter, 0}},
      {"y ", {Kind::MissingDelimiter, 0}},
      {"tr 1a1b1", {Kind::InvalidDelimiter, '1'}},
      {"trxaxbx", {Kind::InvalidDelimiter, 'x'}},
      {"tr{a}b", {Kind::InvalidDelimiter, 'b'}},
      {"tr/a", {Kind::MissingClosingDelimiter, 0}},
      {"tr/a/", {Kind::MissingReplacement, 0}},
      {"tr{a}", {Kind::MissingReplacement, 0}},
      {"tr/a/b", {Kind::MissingClosingDelimiter, 0}},
      {"tr{a}{b", {Kind::MissingClosingDelimiter, 0}},
      {"tr/a/b/x", {Kind::InvalidModifier, 'x'}},
      {"tr/a/b/c9", {Kind::InvalidModifier, '9'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto parts = extract_transliteration_parts_strict(c.text);
    ASSERT_FALSE(parts);
    EXPECT_EQ(parts.error(), c.error);
  }
}

// Truncated and odd texts never read past their end.
TEST(QuoteParts, TruncatedTextsAreSafe) {
  // The text packs the awkward spots together: an escaped closer, a comment in the gap, a
  // multi-byte character, a quoted slash and a run of backslashes.
  const std::string full = "s{a\\}b}\n # c\n {\xE2\x82\xAC'x/y'}egr tr/\\\\/\xC3\xA9/cd";
  // Prefixes are cut at every byte from the empty text to the full one, so some end right after a
  // backslash, inside the comment or in the middle of a UTF-8 sequence. Nothing is compared; the
  // calls only have to return.
  for (std::size_t n = 0; n <= full.size(); ++n) {
    const std::string_view t(full.data(), n);
    (void)extract_regex_parts(t);
    (void)extract_substitution_parts_strict(t);
    (void)extract_transliteration_parts_strict(t.substr(t.size() > 20 ? 20 : t.size()));
    (void)extract_unpaired_body_skip_strings(t, '/');
    (void)skip_paired_replacement_gap(t);
  }
}

// ---- Heredoc introducers ----

TEST(HeredocIntroducer, Delimiter) {
  struct Case {
    std::string_view text;
    HeredocDelimiter expected;
    HeredocQuoteKind quote_kind;
  };
  // After the label, the flags of `HeredocDelimiter` are set by interpolation, by the `~` indent
  // mark and by backticks, in that order. An opening quote without its closer is no quote at all:
  // "<<\"EOF" becomes a bare label that keeps the quote character.
  const Case cases[] = {
      {"<<\"EOF\"", {"EOF", true, false, false}, HeredocQuoteKind::Double},
      {"<<'EOF'", {"EOF", false, false, false}, HeredocQuoteKind::Single},
      {"<<\\EOF", {"EOF", false, false, false}, HeredocQuoteKind::Single},
      {"<<EOF", {"EOF", true, false, false}, HeredocQuoteKind::Bare},
      {"<<~EOF", {"EOF", true, true, false}, HeredocQuoteKind::Bare},
      {"<<~'EOT'", {"EOT", false, true, false}, HeredocQuoteKind::Single},
      {"<< \"EOF\"", {"EOF", true, false, false}, HeredocQuoteKind::Double},
      {"<<`cmd`", {"cmd", true, false, true}, HeredocQuoteKind::Command},
      {"<<\"A\\\"B\"", {"A\"B", true, false, false}, HeredocQuoteKind::Double},
      {"<<\"A\\xB\"", {"A\\xB", true, false, false}, HeredocQuoteKind::Double},
      {"<<;", {"", true, false, false}, HeredocQuoteKind::Bare},
      {"<<", {"", true, false, false}, HeredocQuoteKind::Bare},
      {"<<\"EOF", {"\"EOF", true, false, false}, HeredocQuoteKind::Bare},
      {"<<\"", {"\"", true, false, false}, HeredocQuoteKind::Double}, // a lone quote closes itself for the kind only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // Label and quote kind come from two separate calls on the same text, and they may disagree:
    // for a lone quote the label is the quote itself, as for a bare word, while the kind is
    // `Double`.
    EXPECT_EQ(parse_heredoc_delimiter(c.text), c.expected);
    EXPECT_EQ(map_heredoc_quote_kind(c.text), c.quote_kind);
  }
}

// As perl reads a quoted label (`perl -e 'print <<"A\tB";'` ends at the
// line `A\tB`): only a backslash before the quote itself is an escape.
TEST(HeredocIntroducer, QuotedLabel) {
  // Of the five escapes only `\"` loses its backslash, because `"` is the quote passed in. A
  // doubled backslash stays doubled, so a label must not be run through ordinary string unescaping
  // before it is matched with its terminator line.
  EXPECT_EQ(heredoc_label("a\\\"b\\$c\\'d\\@e\\\\f", '"'), "a\"b\\$c\\'d\\@e\\\\f");
  EXPECT_EQ(heredoc_label("a\\'b\\\"c", '\''), "a'b\\\"c");
  EXPECT_EQ(heredoc_label("\\n\\r\\t", '"'), "\\n\\r\\t");
  // A backslash at the very end has no character after it and is copied as it stands.
  EXPECT_EQ(heredoc_label("\\x\\", '`'), "\\x\\");
  EXPECT_EQ(heredoc_label("\\\xC3\xA9", '"'), "\\\xC3\xA9");
}

TEST(HeredocIntroducer, QueueLimit) {
  Parser p("");
  p.push_heredoc_decl("A", true, HeredocQuoteKind::Single, 3, 8);
  ASSERT_EQ(p.pending_heredocs_.size(), 1u);
  // `PendingHeredoc` lists the span first, while `push_heredoc_decl` takes it last; mixing up the
  // two orders would exchange positions and label data.
  EXPECT_EQ(p.pending_heredocs_.front(), (PendingHeredoc{3, 8, "A", true, HeredocQuoteKind::Single}));
  // Together with the first declaration these 99 fill the queue to exactly 100, which is still
  // accepted without an error.
  for (int i = 1; i < 100; ++i) p.push_heredoc_decl("X", false, HeredocQuoteKind::Bare, 10, 15);
  EXPECT_TRUE(p.errors_.empty());
  // Declarations over the limit are dropped and each records its own error at its start position;
  // the parser is not stopped, so a second one is reported too.
  p.push_heredoc_decl("B", false, HeredocQuoteKind::Bare, 40, 45);
  p.push_heredoc_decl("C", false, HeredocQuoteKind::Bare, 50, 55);
  EXPECT_EQ(p.pending_heredocs_.size(), 100u);
  ASSERT_EQ(p.errors_.size(), 2u);
  EXPECT_EQ(p.errors_[0].display(), "Invalid syntax at position 40: Heredoc depth limit exceeded (max 100)");
  EXPECT_EQ(p.errors_[1].display(), "Invalid syntax at position 50: Heredoc depth limit exceeded (max 100)");
}

// ---- qw bodies and the balanced-closer scan ----

TEST(QwText, BalancedInInterpolatedString) {
  // The opener is at byte 1. The depth rises to 2 at byte 3 and falls back to 1 at byte 5; the
  // escaped `}` at byte 7 does not count, so the match is at byte 9 and a limit of 9, being
  // exclusive, misses it.
  const std::string_view t = "x{a{b}\\}c}y";
  EXPECT_TRUE(consume_balanced_in_interpolated_string(t, 1, '{', '}', t.size()));
  EXPECT_FALSE(consume_balanced_in_interpolated_string(t, 1, '{', '}', 9)); // closer at 9 is beyond the limit
  EXPECT_FALSE(consume_balanced_in_interpolated_string("[a\\]", 0, '[', ']', 4));
  EXPECT_TRUE(consume_balanced_in_interpolated_string("[a]", 0, '[', ']', 100)); // a limit past the end is clamped
}

// ---- Terms built from quote-like tokens ----

// What one parse made of a text: the node's S-expression or the failure,
// the recorded errors, and where the parse stopped.
struct QuoteTerm {
  std::string sexp;                  // "<error: ...>" on failure
  std::vector<std::string> recorded; // display texts
  std::optional<Node> node;
  std::string rest; // display name of the next token
};

// Parses one primary term; with `after_arrow`, first consumes a leading `->`
// so that a quote-operator word arrives alone, as the lexer gives it there.
QuoteTerm term(std::string_view text, bool after_arrow = false) {
  Parser p(text);
  QuoteTerm out;
  if (after_arrow) {
    // An EXPECT, because gtest's fatal ASSERT macros return without a value and cannot be used in
    // a function that returns one.
    EXPECT_TRUE(p.consume_token());
  }
  auto r = after_arrow ? p.parse_quote_operator() : p.parse_primary_inner();
  if (r) {
    // The S-expression must be taken before the next line moves the node out of `r`.
    out.sexp = r->to_sexp();
    out.node = std::move(r).value();
  } else {
    out.sexp = "<error: " + r.error().display() + ">";
  }
  for (const auto& e : p.errors_) out.recorded.push_back(e.display());
  const auto next = p.peek_kind();
  out.rest = next ? std::string(lexer::token_kind::display_name(*next)) : "none";
  return out;
}

struct QuoteTermCase {
  std::string_view text;
  std::string_view sexp;
  // Left out in a case, this is empty, and `expect_terms` then demands that the parse recorded no
  // errors.
  std::vector<std::string> recorded = {};
};

void expect_terms(const std::vector<QuoteTermCase>& cases, bool after_arrow = false) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const QuoteTerm t = term(c.text, after_arrow);
    EXPECT_EQ(t.sexp, c.sexp);
    EXPECT_EQ(t.recorded, c.recorded);
  }
}

TEST(LiteralTerms, HeredocIntroducer) {
  Parser p("print <<~'EOT', <<\"X\";\nbody\nEOT\nX\n");
  ASSERT_TRUE(p.consume_token()); // print
  auto first = p.parse_primary_inner();
  ASSERT_TRUE(first);
  // The body is still empty because only the introducer has been parsed. The text between the line
  // end and the terminator is read later, through the entries in `pending_heredocs_`.
  EXPECT_EQ(first->to_sexp(), "(heredoc_indented \"EOT\" \"\")");
  EXPECT_EQ(first->location, (base::ByteSpan{6, 14}));
  EXPECT_EQ(p.heredoc_cursor_, 14u);
  ASSERT_TRUE(p.consume_token()); // ,
  auto second = p.parse_primary_inner();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->to_sexp(), "(heredoc_interpolated \"X\" \"\")");
  EXPECT_EQ(p.heredoc_cursor_, 21u);
  // The queue keeps source order, which matters because heredoc bodies follow one another in the
  // order of their introducers.
  ASSERT_EQ(p.pending_heredocs_.size(), 2u);
  EXPECT_EQ(p.pending_heredocs_[0], (PendingHeredoc{6, 14, "EOT", true, HeredocQuoteKind::Single}));
  EXPECT_EQ(p.pending_heredocs_[1], (PendingHeredoc{16, 21, "X", false, HeredocQuoteKind::Double}));
}

// ---- Quote operators rebuilt from tokens ----

TEST(QuoteOperators, RebuiltFromTokens) {
  // The original spacing is lost when the text is rebuilt. In `q` and `qq` a blank follows each
  // word, not each bracket: `a (b) c` becomes `a `, `(`, `b `, `)`, `c `. Regex bodies are joined
  // without blanks, so `m(a b)` gives `(ab)`.
  expect_terms(
      {
          {"-> q(a (b) c)", "(string \"'a (b )c '\")"},
          {"-> qq{a $x}", "(string_interpolated \"\\\"a $x \\\"\")"},
          {"-> qw(a b)", "(array (string \"'a'\") (string \"'b'\"))"},
          {"-> m(a b)", "(regex \"(ab)\" None \"\")"},
          {"-> qr(x)i", "(regex \"(x)\" None \"i\")"},
          {"-> m(x)g", "(regex \"(x)\" None \"g\")"},
          {"-> qr(x)ix", "(regex \"(x)\" None \"\")"},
          {"-> q(a", "(string \"'a'\")"},
          {"-> m(a+)", "(regex \"(a+)\" None \"\")"},
      },
      true);
  // The empty modifiers in the `ix` case do not mean the word was swallowed: it is still the next
  // token.
  EXPECT_EQ(term("-> qr(x)ix", true).rest, "identifier");
}

TEST(QuoteOperators, Errors) {
  expect_terms(
      {
          {"-> q", "<error: Invalid syntax at position 4: Expected delimiter after quote operator>"},
          {"-> tr(a)", "<error: Invalid syntax at position 3: Unknown quote operator: tr>"},
      },
      true);
  // The first parenthesis is at byte 4, so the 51st is at byte 54 and the error is placed just
  // after it, at 55.
  const std::string deep = "-> q" + std::string(51, '(') + "x";
  EXPECT_EQ(term(deep, true).sexp,
            "<error: Invalid syntax at position 55: Quote delimiter nesting too deep (exceeded 50)>");
  // Fifty levels are the most allowed. The outermost pair is the delimiter itself, which is why 49
  // remain on each side in the value.
  const std::string ok = "-> q" + std::string(50, '(') + "x" + std::string(50, ')');
  EXPECT_EQ(term(ok, true).sexp, "(string \"'" + std::string(49, '(') + "x " + std::string(49, ')') + "'\")");
}

TEST(QuoteOperators, SubstitutionPieces) {
  {
    Parser p("-> b/ g");
    ASSERT_TRUE(p.consume_token());
    auto r = p.parse_quote_operator_substitution_replacement('/', '/');
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), "b");
    // This works only after the replacement call, which has consumed the closing `/` and left `g`
    // as the next token.
    auto m = p.parse_quote_operator_substitution_modifiers();
    ASSERT_TRUE(m);
    EXPECT_EQ(m.value(), "g");
  }
  {
    Parser p("x");
    auto r = p.parse_quote_operator_substitution_replacement('{', '}');
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "Invalid syntax at position 0: Paired-delimiter substitution should be handled by TokenKind::Substitution");
  }
  // `u` is refused here although `extract_substitution_parts_strict` accepts it in "s/a/b/u"; the
  // two paths keep different modifier sets.
  for (std::string_view text : {"u", "q"}) {
    Parser p(text);
    auto m = p.parse_quote_operator_substitution_modifiers();
    ASSERT_FALSE(m) << text;
    EXPECT_EQ(m.error().display(), "Invalid syntax at position 0: Invalid substitution modifier '" + std::string(text) +
                                       "'. Valid modifiers are: g, i, m, s, x, o, e, r");
  }
}

TEST(QuoteOperators, QwWords) {
  const auto words = [](std::string_view text) {
    Parser p(text);
    auto r = p.parse_qw_words();
    EXPECT_TRUE(r) << text;
    // The EXPECT above does not stop the lambda, so a failed result must not have its value read.
    return r ? r.value() : std::vector<std::string>{};
  };
  // Quotes around a word are stripped, and in the next case a number token counts as a word while
  // `y`, beyond the closer, is left out.
  EXPECT_EQ(words("( a b 'c' )"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(words("[ x 1 ] y"), (std::vector<std::string>{"x", "1"}));
  EXPECT_EQ(words("( a"), (std::vector<std::string>{"a"})); // runs to the end
}

} // namespace
} // namespace vandrel::parser
