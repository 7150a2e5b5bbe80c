// Semantic tokens on plain data: the legend, overlap removal and encoding,
// the classification of documents (lexical pass and tree walk), the range
// filter and the receipt's token-class chain.
#include "ide/tokens/classify.hpp"
#include "ide/tokens/legend.hpp"
#include "ide/tokens/traces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "base/rope.hpp"

namespace vandrel::ide::tokens {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in RawToken's own
// namespace; inside the unnamed namespace below it would not be found. The fields print in the
// order in which the rows of this file write them.
void PrintTo(const RawToken& t, std::ostream* os) {
  *os << "(" << t.line << "," << t.start << "," << t.length << "," << t.type << "," << t.modifiers << ")";
}

namespace {

// Runs the parser and the classifier on one text and gives absolute tokens. The rope, line cache
// and tree are locals that last until the classifier has returned; it takes the tree by pointer.
std::vector<RawToken> classify(const std::string& text) {
  const base::Rope rope(text);
  const base::LineStartsCache lines(rope);
  const parser::ParseOutcome parsed = parser::parse(text);
  return classify_document(text, lines, &parsed.tree);
}

// Lays the tokens out as five numbers each, so an expected answer can be written as one plain list
// of integers.
std::vector<std::uint32_t> flat(const std::vector<EncodedToken>& encoded) {
  std::vector<std::uint32_t> out;
  for (const auto& e : encoded) out.insert(out.end(), {e.delta_line, e.delta_start, e.length, e.type, e.modifiers});
  return out;
}

// Like classify, but through the entry point that also encodes, so positions come back as deltas
// from the token before.
std::vector<EncodedToken> encoded_of(const std::string& text) {
  const base::Rope rope(text);
  const base::LineStartsCache lines(rope);
  const parser::ParseOutcome parsed = parser::parse(text);
  return collect_semantic_tokens(text, lines, &parsed.tree);
}

// A type goes over the wire as its index in this list and a modifier as the bit of its index, so
// moving a name changes the meaning of every number after it. Modifiers 10, 11 and 12 are the bits
// 1024, 2048 and 4096 used in the rows below.
TEST(SemanticTokenLegend, NamesInWireOrder) {
  const TokensLegend l = legend();
  ASSERT_EQ(l.token_types.size(), 24u);
  ASSERT_EQ(l.token_modifiers.size(), 13u);
  EXPECT_EQ(l.token_types[0], "namespace");
  EXPECT_EQ(l.token_types[7], "function");
  EXPECT_EQ(l.token_types[19], "operator");
  EXPECT_EQ((std::vector<std::string_view>(l.token_types.begin() + 20, l.token_types.end())),
            (std::vector<std::string_view>{"sql_string", "sql_heredoc_keyword", "json_heredoc_key", "label"}));
  EXPECT_EQ((std::vector<std::string_view>(l.token_modifiers.begin() + 10, l.token_modifiers.end())),
            (std::vector<std::string_view>{"scalarVariable", "arrayVariable", "hashVariable"}));
  EXPECT_EQ(l.token_modifiers[9], "defaultLibrary");
  EXPECT_EQ(l.index_of("label"), 23u);
  // A name that is not in the legend gives 0, which is also the index of "namespace", so the
  // result alone cannot show a miss.
  EXPECT_EQ(l.index_of("nonsense"), 0u);
}

// Tokens are sorted by line and start, then each is compared with the last one kept: the longer
// wins, and a tie keeps the earlier. In "a longer one replaces", columns 0 to 3 and 2 to 12 share
// column 2, so length 10 drops length 3. Touching ends, such as 0 to 3 followed by 3 to 5, are no
// overlap.
TEST(SemanticTokenLegend, OverlapRemoval) {
  struct Case {
    const char* name;
    std::vector<RawToken> in;
    std::vector<RawToken> out;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"inside a longer earlier token", {{0, 0, 10, 1, 0}, {0, 2, 3, 2, 0}}, {{0, 0, 10, 1, 0}}},
      {"a longer one replaces", {{0, 0, 3, 1, 0}, {0, 2, 10, 2, 0}}, {{0, 2, 10, 2, 0}}},
      {"equal: the first in input order", {{0, 0, 4, 1, 0}, {0, 0, 4, 2, 0}}, {{0, 0, 4, 1, 0}}},
      {"compared with the last kept only", {{0, 0, 10, 1, 0}, {0, 2, 3, 2, 0}, {0, 6, 2, 3, 0}}, {{0, 0, 10, 1, 0}}},
      {"lines apart never touch", {{1, 0, 10, 1, 0}, {0, 2, 30, 2, 0}}, {{0, 2, 30, 2, 0}, {1, 0, 10, 1, 0}}},
      {"adjacent both kept", {{0, 3, 2, 1, 0}, {0, 0, 3, 2, 0}}, {{0, 0, 3, 2, 0}, {0, 3, 2, 1, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_overlapping_tokens(c.in), c.out) << c.name;
}

// The input is out of order on purpose, since the encoder sorts it first. On the same line the
// start is a difference, 10 - 4 = 6; on a new line it is absolute again, so the token at 2:1
// becomes a line delta of 2 and a start of 1.
TEST(SemanticTokenLegend, RelativeEncodingAndBack) {
  const std::vector<RawToken> raw = {{2, 1, 5, 3, 4}, {0, 4, 3, 1, 0}, {0, 10, 2, 2, 1}};
  const auto encoded = encode_raw_tokens_to_deltas(raw);
  EXPECT_EQ(flat(encoded), (std::vector<std::uint32_t>{0, 4, 3, 1, 0, 0, 6, 2, 2, 1, 2, 1, 5, 3, 4}));
  EXPECT_EQ(flat(encode_raw_tokens_to_deltas({{0, 7, 1, 0, 0}})), (std::vector<std::uint32_t>{0, 7, 1, 0, 0}));
  EXPECT_TRUE(encode_raw_tokens_to_deltas({}).empty());
  // Decoding gives the tokens in the encoder's order, not in that of the input, so the comparison
  // needs a sorted copy.
  std::vector<RawToken> sorted = raw;
  std::sort(sorted.begin(), sorted.end(),
            [](const RawToken& a, const RawToken& b) { return a.line != b.line ? a.line < b.line : a.start < b.start; });
  EXPECT_EQ(decode_tokens(encoded), sorted);
  // Sums saturate instead of wrapping.
  const auto far = decode_tokens({{0xFFFFFFFFu, 3, 1, 0, 0}, {5, 1, 1, 0, 0}});
  EXPECT_EQ(far[1].line, 0xFFFFFFFFu);
}

// The text has 6 bytes: a, b, the line break, two for é, and x. Empty, reversed and overlong
// ranges give no span, nor does one that cuts a character in half. Offsets 1 to 6 become 0:1 to
// 1:2, because é is two bytes but one UTF-16 unit.
TEST(SemanticTokenLegend, ShadowSpans) {
  const std::string text = "ab\n\xC3\xA9x";
  EXPECT_FALSE(SemanticTokenShadowSpan::from_byte_offsets(text, 1, 1).present);
  EXPECT_FALSE(SemanticTokenShadowSpan::from_byte_offsets(text, 2, 1).present);
  EXPECT_FALSE(SemanticTokenShadowSpan::from_byte_offsets(text, 0, 7).present);
  EXPECT_FALSE(SemanticTokenShadowSpan::from_byte_offsets(text, 4, 6).present); // inside é
  const auto across = SemanticTokenShadowSpan::from_byte_offsets(text, 1, 6);
  EXPECT_EQ(across, (SemanticTokenShadowSpan{true, 0, 1, 1, 2}));
  EXPECT_TRUE(SemanticTokenShadowSpan::from_byte_offsets(text, 3, 5).present);
}

// Types by name, for readable rows.
constexpr std::uint32_t kNamespace = 0, kFunction = 7, kMethod = 8, kMacro = 10, kVariable = 11, kKeyword = 13,
                        kComment = 15, kString = 16, kNumber = 17, kRegexp = 18, kOperator = 19, kSqlString = 20,
                        kSqlKeyword = 21, kJsonKey = 22, kLabel = 23, kClass = 2;

// Rows are compared for full equality, so an extra token fails as much as a lacking one. That also
// pins what gets no token at all: brackets, commas and semicolons.
TEST(SemanticTokenClassification, WholeDocuments) {
  struct Case {
    const char* text;
    std::vector<RawToken> expected; // the whole answer
  };
  // Modifiers are sums of legend bits: 1025 is a scalar (1024) with bit 0 for a declaration, 128
  // marks the assigned $x, and 512 is defaultLibrary. @ARGV and %ENV carry 512 but $ENVIRONMENT
  // does not, so builtin variables are matched by their whole name. Variables inside a string have
  // modifiers 0.
  const Case cases[] = {
      {"my $x = 1;\n", {{0, 0, 2, kKeyword, 0}, {0, 3, 2, kVariable, 1025}, {0, 6, 1, kOperator, 0},
                        {0, 8, 1, kNumber, 0}}},
      // `our` declares; only Readonly and const make a variable readonly.
      {"our $y;\n", {{0, 0, 3, kKeyword, 0}, {0, 4, 2, kVariable, 1025}}},
      // A call's token covers its name, so its arguments keep theirs.
      {"foo(1, 'a');\n", {{0, 0, 3, kFunction, 0}, {0, 4, 1, kNumber, 0}, {0, 7, 3, kString, 0}}},
      {"$x = 2;\n", {{0, 0, 2, kVariable, 1024 + 128}, {0, 3, 1, kOperator, 0}, {0, 5, 1, kNumber, 0}}},
      {"sub foo {\n  1;\n}\n", {{0, 0, 3, kKeyword, 0}, {0, 4, 3, kFunction, 3}, {1, 2, 1, kNumber, 0}}},
      {"next OUTER if $done;\n", {{0, 0, 4, kKeyword, 0}, {0, 5, 5, kLabel, 0}, {0, 11, 2, kKeyword, 0},
                                  {0, 14, 5, kVariable, 1024}}},
      {"OUTER: for (@ARGV) { last OUTER }\n",
       {{0, 0, 5, kLabel, 1}, {0, 5, 1, kOperator, 0}, {0, 7, 3, kKeyword, 0}, {0, 12, 5, kVariable, 2048 + 512}, {0, 21, 4, kKeyword, 0},
        {0, 26, 5, kLabel, 0}}},
      {"package Foo::Bar;\nBEGIN { }\n",
       {{0, 0, 7, kKeyword, 0}, {0, 8, 8, kNamespace, 1}, {1, 0, 5, kMacro, 0}}},
      {"$obj->name(1);\n", {{0, 0, 4, kVariable, 1024}, {0, 4, 2, kOperator, 0}, {0, 6, 4, kMethod, 0},
                            {0, 11, 1, kNumber, 0}}},
      // White space around the arrow: the name is still found.
      {"$o -> run;\n", {{0, 0, 2, kVariable, 1024}, {0, 3, 2, kOperator, 0}, {0, 6, 3, kMethod, 0}}},
      {"class Foo { field $n; method m { } }\n",
       {{0, 0, 5, kKeyword, 0}, {0, 6, 3, kClass, 1}, {0, 18, 2, kVariable, 1025}, {0, 22, 6, kKeyword, 0},
        {0, 29, 1, kMethod, 3}}},
      // Interpolation: the literal text and the variables, not the quotes.
      {"print \"Hi $name\";\n", {{0, 0, 5, kFunction, 0}, {0, 7, 3, kString, 0}, {0, 10, 5, kVariable, 0}}},
      {"%ENV; $ENVIRONMENT;\n", {{0, 0, 4, kVariable, 4096 + 512}, {0, 6, 12, kVariable, 1024}}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.text), c.expected) << c.text;
}

// Rows the answer must hold (other tokens may stand beside them).
TEST(SemanticTokenClassification, HoldsTokens) {
  struct Case {
    const char* text;
    std::vector<RawToken> held;
    // Defaults to empty, so that a row names unwanted tokens only where a wrong reading is likely.
    std::vector<RawToken> absent = {};
  };
  // A JSON key's token runs up to the colon, blanks included: "key" with its quotes is 5 wide and
  // the space makes 6, so the rest of the line starts at column 8. Readonly makes a variable
  // readonly only after use Readonly; without it the word is an ordinary function call and the 4
  // is missing from the modifiers.
  const Case cases[] = {
      {"$dbh->do(\"SELECT 1\");\n", {{0, 6, 2, kMethod, 0}, {0, 9, 10, kSqlString, 0}}},
      {"my $j = <<'JSON';\n{\n  \"key\" : 1\n}\nJSON\n",
       {{0, 8, 8, kString, 0}, {1, 0, 1, kString, 0}, {1 + 1, 2, 6, kJsonKey, 0}, {2, 8, 3, kString, 0},
        {3, 0, 1, kString, 0}}},
      {"my $q = <<SQL;\nselect id from t\nSQL\n",
       {{1, 0, 6, kSqlKeyword, 0}, {1, 6, 4, kString, 0}, {1, 10, 4, kSqlKeyword, 0}, {1, 14, 2, kString, 0}}},
      // A space before the quote: no language.
      {"my $q = << \"SQL\";\nselect 1\nSQL\n", {{1, 0, 8, kString, 0}}, {{1, 0, 6, kSqlKeyword, 0}}},
      // Two heredocs on one line keep their languages in order.
      {"f(<<A, <<JSON);\nx\nA\n\"k\": 1\nJSON\n", {{1, 0, 1, kString, 0}, {3, 0, 3, kJsonKey, 0}}},
      // Multi-line strings, POD and regular expressions: a token per line.
      {"my $s = 'one\ntwo';\n", {{0, 8, 4, kString, 0}, {1, 0, 4, kString, 0}}},
      {"my $s = \"a $b\nc\";\n", {{0, 9, 2, kString, 0}, {0, 11, 2, kVariable, 0}, {1, 0, 1, kString, 0}}},
      {"1;\n\n=head1 NAME\n\nFoo - bar\n\n=cut\n",
       {{2, 0, 11, kComment, 0}, {4, 0, 9, kComment, 0}, {6, 0, 4, kComment, 0}}},
      {"$x =~ m{a\n  b}x;\n", {{0, 6, 3, kRegexp, 0}, {1, 0, 5, kRegexp, 0}}},
      {"use Readonly; Readonly my $PI => 3.14;\n", {{0, 26, 3, kVariable, 1024 + 4 + 1}},
       {{0, 14, 8, kFunction, 0}}},
      {"Readonly my $PI => 3.14;\n", {{0, 0, 8, kFunction, 0}, {0, 12, 3, kVariable, 1025}}},
      {"use Const::Fast; const my @A => (1);\n", {{0, 26, 2, kVariable, 2048 + 4 + 1}}},
      // UTF-16 columns after a character outside the BMP.
      {"my $s = '\xF0\x9F\x98\x80'; $s;\n", {{0, 8, 4, kString, 0}, {0, 14, 2, kVariable, 1024}}},
      // A comment after code, and CR LF line ends.
      {"1; # note\r\nfoo();\r\n", {{0, 3, 6, kComment, 0}, {1, 0, 3, kFunction, 0}}},
      // A heredoc's terminator line is not taken for a comment or POD.
      {"print <<'#';\nx\n#\n# real\n", {{1, 0, 1, kString, 0}, {3, 0, 6, kComment, 0}}, {{2, 0, 1, kComment, 0}}},
      // POD after __END__ is still POD; the data before it is not.
      {"1;\n__END__\ndata\n=head1 X\n\n=cut\n", {{3, 0, 8, kComment, 0}, {5, 0, 4, kComment, 0}},
       {{2, 0, 4, kComment, 0}}},
  };
  for (const auto& c : cases) {
    const auto got = classify(c.text);
    // The search compares all five fields, so a token at the right place with another type or
    // modifier counts as lacking. PrintToString goes through the PrintTo above.
    for (const auto& t : c.held) EXPECT_NE(std::find(got.begin(), got.end(), t), got.end()) << c.text << " lacks "
                                                                                            << ::testing::PrintToString(t);
    for (const auto& t : c.absent) EXPECT_EQ(std::find(got.begin(), got.end(), t), got.end()) << c.text;
  }
}

// Every answer is sorted, disjoint, on its line and inside the legend.
TEST(SemanticTokenClassification, WellFormedOnDamagedText) {
  // Unclosed blocks, strings, heredocs and POD, and bytes that are not UTF-8. No particular tokens
  // are expected; an empty answer passes, so what counts is that classification returns and that
  // whatever it returns is well formed.
  const char* texts[] = {"", "sub {", "my $x = \"unterminated\n", "<<EOF\n", "s/a/", "=pod\n", "\xff\xfe my $\x80;",
                         "foo(1,\n2);\n", "sub f {\n", "q{\n\n\n"};
  for (const char* text : texts) {
    const std::string s = text;
    const auto got = classify(s);
    const base::Rope rope(s);
    const base::LineStartsCache lines(rope);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_GT(got[i].length, 0u) << s;
      EXPECT_LT(got[i].type, 24u) << s;
      EXPECT_LT(got[i].line, lines.line_count()) << s;
      // The first token has no predecessor, and the checks below read element i - 1.
      if (i == 0) continue;
      EXPECT_GE(got[i].line, got[i - 1].line) << s;
      if (got[i].line == got[i - 1].line) {
        // Equality is allowed: a token may start right where the one before it ends.
        EXPECT_GE(got[i].start, got[i - 1].start + got[i - 1].length) << s;
      }
    }
  }
}

// Traces the encoding of the first row of WholeDocuments: starts 0, 3, 6 and 8 on one line become
// the deltas 0, 3, 3 and 2.
TEST(SemanticTokenClassification, EncodedAnswer) {
  EXPECT_EQ(flat(encoded_of("my $x = 1;\n")),
            (std::vector<std::uint32_t>{0, 0, 2, 13, 0, 0, 3, 2, 11, 1025, 0, 3, 1, 19, 0, 0, 2, 1, 17, 0}));
  EXPECT_EQ(flat(encoded_of("")), std::vector<std::uint32_t>{});
}

// The language comes from the heredoc's tag, bare or in single or double quotes, with ~ allowed
// before it. Backticks, a space after <<, an empty tag and a tag with no known language all give
// nothing; Postgres and mysql both map to sql.
TEST(SemanticTokenClassification, HeredocLanguages) {
  struct Case {
    const char* introducer;
    std::optional<std::string_view> language;
  };
  const Case cases[] = {{"<<SQL", "sql"},       {"<<\"Postgres\"", "sql"}, {"<<~'mysql'", "sql"}, {"<<JSON", "json"},
                        {"<<~", std::nullopt},  {"<<`SQL`", std::nullopt}, {"<< \"SQL\"", std::nullopt},
                        {"<<", std::nullopt},   {"<<HTML", std::nullopt},  {"<<''", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(heredoc_injection_language(c.introducer), c.language) << c.introducer;
}

// The results are half-open byte ranges, and a label must stand as a whole word. Blanks may come
// before the colon, so OUTER at 8 to 13 is found. After next, OUTERX at 27 is passed over and the
// match is the OUTER at 34 to 39.
TEST(SemanticTokenClassification, SpanSearches) {
  const std::string text = "xOUTER: OUTER : for; next  OUTERX OUTER;";
  EXPECT_EQ(statement_label_offsets(text, 0, 7, "OUTER"), std::nullopt); // preceded by a word character
  EXPECT_EQ(statement_label_offsets(text, 8, 20, "OUTER"), (ByteRange{8, 13}));
  // The range must begin with the given keyword: the same range searched for last finds nothing.
  EXPECT_EQ(loop_control_label_offsets(text, 21, text.size(), "next", "OUTER"), (ByteRange{34, 39}));
  EXPECT_EQ(loop_control_label_offsets(text, 21, text.size(), "last", "OUTER"), std::nullopt);
  const std::string method = "method  run ($x) { }";
  EXPECT_EQ(method_declaration_name_offsets(method, 0, method.size(), "run"), (ByteRange{8, 11}));
  EXPECT_EQ(method_declaration_name_offsets(method, 0, method.size(), "walk"), std::nullopt);
}

// A token belongs to the range that holds its start, with the end left out: 2:0 is kept for 2:0 to
// 4:0 and 4:0 is not. Neighbouring ranges thus share no token and lose none.
TEST(SemanticTokenRange, FiltersByStart) {
  const std::vector<RawToken> raw = {{1, 0, 2, 1, 0}, {2, 0, 1, 1, 0}, {3, 8, 5, 2, 0}, {3, 19, 6, 3, 0},
                                     {4, 0, 1, 4, 0}, {5, 4, 2, 5, 0}};
  const auto encoded = encode_raw_tokens_to_deltas(raw);
  EXPECT_EQ(decode_tokens(tokens_in_range(encoded, {2, 0}, {4, 0})),
            (std::vector<RawToken>{{2, 0, 1, 1, 0}, {3, 8, 5, 2, 0}, {3, 19, 6, 3, 0}}));
  // The token at 3:8 reaches column 13, inside the range, but starts before it and is left out;
  // the one at 3:19 is kept although it runs on to column 25.
  EXPECT_EQ(decode_tokens(tokens_in_range(encoded, {3, 10}, {3, 20})), (std::vector<RawToken>{{3, 19, 6, 3, 0}}));
  EXPECT_TRUE(tokens_in_range(encoded, {4, 0}, {2, 0}).empty());
  // The first kept token carries its absolute place.
  EXPECT_EQ(flat(tokens_in_range(encoded, {5, 0}, {9, 0})), (std::vector<std::uint32_t>{5, 4, 2, 5, 0}));
}

// The index picks a token class by its place in the descriptor table, so reordering that table
// breaks these rows. Each candidate is sought in the text alone, without a parse, and the rows
// show how strict that is: "sub  foo" with two blanks gives none, while package allows several.
TEST(SemanticTokenTraces, CandidatesOfTheClasses) {
  struct Case {
    const char* text;
    std::size_t index;
    std::optional<SemanticTokenShadowSpan> span;
  };
  // Builds a span on a single line, which is what each found candidate here has.
  const auto at = [](std::uint32_t line, std::uint32_t from, std::uint32_t to) {
    return SemanticTokenShadowSpan{true, line, from, line, to};
  };
  const Case cases[] = {
      {"sub foo { }", 0, at(0, 4, 7)},
      {"sub  foo", 0, std::nullopt},
      {"package   Foo::Bar;", 5, at(0, 10, 18)},
      {"  my $x = 1;", 7, at(0, 5, 7)},
      {"dummy my $x = 1;\nmy $y;", 7, std::nullopt},
      {"my $x; $xy; $x", 8, at(0, 12, 14)},
      {"BEGIN_HOOK(); END { }", 2, at(0, 14, 17)},
      {"$self->{name}", 4, std::nullopt},
      {"$self-> run()", 4, at(0, 8, 11)},
      {"$c->render", 3, at(0, 4, 10)},
      {"field $count;", 6, at(0, 6, 12)},
      {"field count;", 6, std::nullopt},
      {"x; our $a;\nour $b;", 9, at(1, 4, 6)},
      {"  state %seen;", 10, at(0, 8, 13)},
      {"", 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(token_class_candidate(c.text, c.index), c.span) << c.text;
}

// The trace looks for a class whose candidate span also occurs in the live answer with the
// expected type. Here the name foo at 0:4 to 0:7 fits, so the class is reported along with the
// answer's size.
TEST(SemanticTokenTraces, Chain) {
  const std::string sub = "sub foo { }";
  const auto answer = encoded_of(sub);
  const TokenTrace acted = semantic_tokens_provider_trace(sub, answer);
  ASSERT_TRUE(acted.matched_class.has_value());
  EXPECT_EQ(token_class_descriptors()[*acted.matched_class].compiler_token_class, "subroutine_declaration");
  EXPECT_EQ(acted.token_count, answer.size());

  // A candidate whose span the answer holds with another type.
  const std::vector<EncodedToken> wrong_type = {{0, 4, 3, 8, 0}};
  // The span is right, but type 8 is method where function, 7, is expected. That is reported as a
  // span that is not live, and so kept apart from the empty text below, which has no candidate at
  // all.
  EXPECT_EQ(semantic_tokens_provider_trace(sub, wrong_type).reason, "compiler_token_span_not_live");
  const TokenTrace empty = semantic_tokens_provider_trace("", {});
  EXPECT_EQ(empty.reason, "no_compiler_token_class");
  EXPECT_EQ(empty.token_count, 0u);
  EXPECT_FALSE(empty.matched_class.has_value());
}

} // namespace
} // namespace vandrel::ide::tokens
