// Regular-expression bodies: the code-block and nested-quantifier scans (pure
// functions of the internal regex_scan.hpp), the complexity limits of the
// tree's body analysis (white-box: the internal `Parser` entry, whose limits
// a whole parse does not single out), and, through the public entry point,
// where its warnings point in the source.
#include "parser/grammar/parser.hpp"
#include "parser/grammar/regex_scan.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser {
namespace {

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(RegexScan, CodeExecution) {
  struct Case {
    std::string_view body;
    std::optional<CodeExecution> expected;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"a(?{ 1 })b", CodeExecution{101, CodeExecutionKind::CodeBlock}},
      {"(??{ $re })", CodeExecution{100, CodeExecutionKind::PostponedBlock}},
      {"(?{", CodeExecution{100, CodeExecutionKind::CodeBlock}},
      {"[(?{]", std::nullopt},
      {"[](?{)]", CodeExecution{102, CodeExecutionKind::CodeBlock}}, // "]" right after "[" closes the class
      {"\\(?{", std::nullopt},
      {"\\Qx(?{1})", std::nullopt}, // unterminated quoted span
      {"\\Qx\\E(?{1})", CodeExecution{105, CodeExecutionKind::CodeBlock}},
      {"\\Q", std::nullopt},
      {"(?", std::nullopt},
      {"(??", std::nullopt},
      {"(?:x)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_code_execution(c.body, 100), c.expected) << c.body;
}

TEST(RegexScan, NestedQuantifier) {
  struct Case {
    std::string_view body;
    std::optional<std::size_t> expected; // offset from the base
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"(a+)+", 4},
      {"(a+)*", 4},
      {"(a*){2,}", 4},
      {"(a+){2}", 4},
      {"((a+)b)*", 7},
      {"((ab)*)*", 7},       // a quantified group marks its parent
      {"(a+?)+", 5},
      {"(a{,5})+", 7},       // `{,5}` is a quantifier
      {"(?#a+)*", 6},        // comment groups are scanned as text
      {"((a+)?)+", 7},       // the optional inner group still repeats inside the outer one
      {"(a+)b*", std::nullopt},
      {"(a|b)*", std::nullopt},
      {"(?>a+)*", std::nullopt},
      {"((?>ab)*)*", std::nullopt},
      {"(a+)*+", std::nullopt}, // possessive outer quantifier
      {"(a{})+", std::nullopt},
      {"(a{x})+", std::nullopt},
      {"(a{1,2,3})+", std::nullopt},
      {"\\(a+\\)+", std::nullopt},
      {"[(a+)]+", std::nullopt},
      {"\\Q(a+)+", std::nullopt},
      {")+(", std::nullopt},
      // A code block is code, no quantifier of the pattern's (SelfLoader's
      // `(?: ... | (??{ $nested }) )*`, which perl compiles silently).
      {"(?:a|(??{ $n }))*", std::nullopt},
      {"(?:a|(?{ $x *= 2; $y{1} }))+", std::nullopt},
      {"(?:(??{ 1 })b+)*", 15},
      {"(?:a|(?{ {", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = find_nested_quantifier(c.body, 1000);
    if (c.expected) EXPECT_EQ(found, 1000 + *c.expected) << c.body;
    else EXPECT_EQ(found, std::nullopt) << c.body;
  }
}

// An outer quantifier that matches at most once adds no backtracking.
TEST(RegexScan, OptionalOuterQuantifierIsNotNested) {
  for (std::string_view body : {"(\\d+)?", "(a+)?", "(a+)??", "(a*){0,1}", "(a+){1}", "(a+){,1}", "(a+){0}",
                                "^(\\d+)?(\\.\\d+)?$", "(?:\\s*,\\s*)?"})
    EXPECT_EQ(find_nested_quantifier(body, 0), std::nullopt) << body;
  for (std::string_view body : {"(a+){1,}", "(a+){0,2}", "(a+){2}"})
    EXPECT_NE(find_nested_quantifier(body, 0), std::nullopt) << body;
}

// ---- The tree's body analysis ----

struct Analysis {
  bool ok = false;
  bool has_code = false;
  std::string error;                 // display text of a returned failure
  std::vector<std::string> recorded; // display texts of recorded warnings
};

Analysis analyze(std::string_view body, std::size_t start = 0) {
  Parser p("");
  auto r = p.analyze_regex_body_for_ast(body, start);
  Analysis out;
  out.ok = r.has_value();
  if (r) out.has_code = r.value();
  else out.error = r.error().display();
  for (const auto& e : p.errors_) out.recorded.push_back(e.display());
  return out;
}

TEST(RegexBodies, CodeAndNestedQuantifiers) {
  Analysis a = analyze("(?{ 1 })" + repeat("\\p{L}", 60));
  EXPECT_TRUE(a.ok && a.has_code); // code skips the limits
  EXPECT_TRUE(a.recorded.empty());

  a = analyze("(a+)+", 10);
  EXPECT_TRUE(a.ok);
  EXPECT_FALSE(a.has_code);
  EXPECT_EQ(a.recorded,
            std::vector<std::string>{"Invalid syntax at position 14: Nested quantifiers detected (possible backtracking risk)"});

  a = analyze("(a+)+(?{ 1 })");
  EXPECT_TRUE(a.ok && a.has_code);
  EXPECT_EQ(a.recorded.size(), 1u);

  // The warning skips the limits walk too.
  a = analyze("(a+)+" + repeat("\\p{L}", 60));
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.recorded.size(), 1u);
}

TEST(RegexBodies, UnicodePropertyLimit) {
  EXPECT_TRUE(analyze(repeat("\\p{L}", 50)).ok);
  EXPECT_TRUE(analyze(repeat("\\pL", 60)).ok);
  EXPECT_TRUE(analyze("\\Q" + repeat("\\p{L}", 60) + "\\E").ok);
  EXPECT_TRUE(analyze("[" + repeat("\\p{L}", 60) + "]").ok);
  const Analysis a = analyze(repeat("\\P{L}", 51), 7);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Invalid syntax at position 257: Too many Unicode properties in regex (max 50)");
}

TEST(RegexBodies, BranchResetLimits) {
  EXPECT_TRUE(analyze("(?|a" + repeat("|a", 49) + ")").ok);
  const std::string too_many = "(?|a" + repeat("|a", 50) + ")";
  Analysis a = analyze(too_many);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error, "Invalid syntax at position " + std::to_string(too_many.rfind('|')) +
                         ": Too many branches in branch reset group (max 50)");
  // Alternatives of a nested plain group do not count for the outer reset group.
  EXPECT_TRUE(analyze("(?|a" + repeat("|(a|b|c)", 40) + ")").ok);

  EXPECT_TRUE(analyze(repeat("(?|", 10) + "a" + repeat(")", 10)).ok);
  a = analyze(repeat("(?|", 11));
  EXPECT_EQ(a.error, "Invalid syntax at position 32: Regex branch reset nesting too deep");
}

TEST(RegexBodies, LookbehindLimits) {
  EXPECT_TRUE(analyze(repeat("(?<=", 10) + "a" + repeat(")", 10)).ok);
  EXPECT_TRUE(analyze(repeat("(?<=a)", 20)).ok);
  EXPECT_TRUE(analyze(repeat("(?<!a", 5) + repeat("(?<name>x", 10) + repeat("(?<=a", 5)).ok);
  const Analysis a = analyze(repeat("(?<!", 11), 100);
  EXPECT_EQ(a.error, "Invalid syntax at position 143: Regex lookbehind nesting too deep");
  // An unmatched ")" is ignored; "[(]" opens no group.
  EXPECT_TRUE(analyze(")))" + repeat("[(]", 20) + repeat("(?<=a)", 11)).ok);
}

// ---- Warnings point into the source ----

// The errors a whole parse of `text` (one term as a statement) records.
std::vector<std::string> recorded_after_term(std::string_view text) {
  const ParseOutcome outcome = parse(text);
  const auto& statements = outcome.tree.kind.get_if<kinds::Program>()->statements;
  EXPECT_EQ(statements.size(), 1u) << text << ": " << outcome.tree.to_sexp();
  std::vector<std::string> out;
  for (const auto& e : outcome.errors) out.push_back(e.display());
  return out;
}

TEST(RegexBodies, WarningPositionIsTheOuterQuantifierInTheSource) {
  const std::string warning = ": Nested quantifiers detected (possible backtracking risk)";
  EXPECT_EQ(recorded_after_term("  m/(a+)+/"), std::vector<std::string>{"Invalid syntax at position 8" + warning});
  EXPECT_EQ(recorded_after_term("qr {(a+)+}x"), std::vector<std::string>{"Invalid syntax at position 8" + warning});
  EXPECT_EQ(recorded_after_term("/(a+)+/"), std::vector<std::string>{"Invalid syntax at position 5" + warning});
  EXPECT_EQ(recorded_after_term("s{(a+)*} {x}"), std::vector<std::string>{"Invalid syntax at position 6" + warning});
  EXPECT_TRUE(recorded_after_term("/^(\\d+)?(\\.\\d+)?$/").empty());
}

} // namespace
} // namespace vandrel::parser
