// Literal and quote-like terms (numbers, strings, word lists, patterns,
// substitutions, transliterations) parsed as whole statements through the
// public entry point: the term's tree, its span and the errors recorded.
#include "face_helpers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser {
namespace {

using testing::displays;
using testing::expression_of;
using testing::parse_text;
using testing::Parsed;

// What a whole parse of a text made of its one term: the term's
// S-expression and the recorded errors, or "<error: ...>" with the first
// error when the statement failed (nothing was recorded before it then).
struct Term {
  std::string sexp;
  std::vector<std::string> recorded; // display texts
  std::optional<Node> node;
};

Term term(std::string_view text) {
  const Parsed p = parse_text(std::string(text));
  Term out;
  if (p.statements().size() == 1 && !p.statements().front().kind.is<kinds::Error>()) {
    out.node = expression_of(p.statements().front());
    out.sexp = out.node->to_sexp();
    out.recorded = displays(p.errors());
  } else if (!p.errors().empty()) {
    out.sexp = "<error: " + p.errors().front().display() + ">";
  } else {
    out.sexp = "<" + std::to_string(p.statements().size()) + " statements: " + p.sexp() + ">";
  }
  return out;
}

struct TermCase {
  std::string_view text;
  std::string_view sexp;
  std::vector<std::string> recorded = {};
};

// Texts run to the end of input (no ";" is added): unclosed delimiters stay
// unclosed.
void expect_terms(const std::vector<TermCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const Term t = term(c.text);
    EXPECT_EQ(t.sexp, c.sexp);
    EXPECT_EQ(t.recorded, c.recorded);
  }
}

TEST(LiteralTerms, StringsNumbersAndWordLists) {
  const std::string unclosed_qw =
      "Invalid syntax at position 0: Unclosed qw() delimiter: missing closing delimiter before end of file";
  expect_terms({
      {"42", "(number 42)"},
      {"'a b'", "(string \"'a b'\")"},
      {"\"a $x\"", "(string_interpolated \"\\\"a $x\\\"\")"},
      {"q{x}", "(string \"q{x}\")"},
      {"qq{x}", "(string_interpolated \"qq{x}\")"},
      {"`ls`", "(string_interpolated \"`ls`\")"},
      {"qx(ls)", "(string_interpolated \"qx(ls)\")"},
      {"v1.2.3", "(string \"v1.2.3\")"},
      {"qw(a b # c\n d)", "(array (string \"a\") (string \"b\") (string \"#\") (string \"c\") (string \"d\"))"},
      {"qw/a  b/", "(array (string \"a\") (string \"b\"))"},
      {"qw<>", "(array )"},
      {"qw(a b", "(array (string \"a\") (string \"b\"))", {unclosed_qw}},
      {"qw(", "(array )", {unclosed_qw}},
      {"qw/a b", "(array (string \"a\") (string \"b\"))", {unclosed_qw}},
  });
  // Every word of a list carries the whole token's span.
  const Term t = term("qw( a bb );");
  ASSERT_TRUE(t.node);
  for (const Node* w : t.node->children()) EXPECT_EQ(w->location, (base::ByteSpan{0, 10}));
}


TEST(LiteralTerms, UnclosedDelimitersAreRecorded) {
  const auto interp = [](char open) {
    return std::vector<std::string>{std::string("Invalid syntax at position 0: Unclosed ") + open +
                                    " delimiter in interpolated string before closing quote"};
  };
  expect_terms({
      {"\"a ${name\"", "(string_interpolated \"\\\"a ${name\\\"\")", interp('{')},
      {"\"$h{a\"", "(string_interpolated \"\\\"$h{a\\\"\")", interp('{')},
      {"\"$a->[1\"", "(string_interpolated \"\\\"$a->[1\\\"\")", interp('[')},
      {"\"\\$h{a\"", "(string_interpolated \"\\\"\\\\$h{a\\\"\")"},
      {"\"$h{a}[0] ${x} $\"", "(string_interpolated \"\\\"$h{a}[0] ${x} $\\\"\")"},
      {"q(a", "(string \"q(a\")",
       {"Invalid syntax at position 0: Unclosed ( delimiter in string operator before end of file"}},
      {"qq<a", "(string_interpolated \"qq<a\")",
       {"Invalid syntax at position 0: Unclosed < delimiter in string operator before end of file"}},
      {"q(a(b)c)", "(string \"q(a(b)c)\")"},
  });
}


TEST(LiteralTerms, PatternsSubstitutionsTransliterations) {
  expect_terms({
      {"m{a{b}c}x", "(regex \"{a{b}c}\" None \"x\")"},
      {"/x/i", "(regex \"/x/\" None \"i\")"},
      {"qr/(?{ 1 })/", "(regex \"/(?{ 1 })/\" None \"\" (risk:code))"},
      {"s/a/b/g", "(substitution (identifier $_) \"a\" \"b\" \"g\")"},
      {"s/a/b/e", "(substitution (identifier $_) \"a\" \"b\" \"e\" (risk:code))"},
      {"s{a} # c\n{b}", "(substitution (identifier $_) \"a\" \"b\" \"\")"},
      {"tr/a-z/A-Z/", "(transliteration (identifier $_) \"a-z\" \"A-Z\" \"\")"},
      {"y/a//d", "(transliteration (identifier $_) \"a\" \"\" \"d\")"},
      {"s/a/b/q", "<error: Invalid syntax at position 0: Invalid substitution modifier 'q'. Valid modifiers are: g, "
                  "i, m, s, x, o, e, r>"},
      {"s{a}", "<error: Invalid syntax at position 0: Missing replacement in substitution>"},
      {"s{a}{b", "<error: Invalid syntax at position 0: Missing closing delimiter in substitution>"},
      {"tr/a/b/x", "<error: Invalid syntax at position 0: Invalid transliteration modifier 'x'. Valid modifiers "
                   "are: c, d, s, r>"},
      {"y/a/", "<error: Invalid syntax at position 0: Missing replacement list in transliteration>"},
      {"m/" + std::string(60 * 5, 'x') + "/", "(regex \"/" + std::string(300, 'x') + "/\" None \"\")"},
  });
  // The implicit `$_` is an empty span at the operator.
  const Term t = term("s/a/b/;");
  ASSERT_TRUE(t.node);
  EXPECT_EQ(t.node->location, (base::ByteSpan{0, 6}));
  EXPECT_EQ(t.node->children().front()->location, (base::ByteSpan{0, 0}));
}

} // namespace
} // namespace vandrel::parser
