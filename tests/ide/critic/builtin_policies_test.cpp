// The five built-in policies over small texts.
#include <gtest/gtest.h>

#include "ide/critic/builtin_policies.hpp"

namespace {

using vandrel::ide::critic::BuiltInAnalyzer;
using vandrel::ide::critic::Violation;

// Keeps order and repeats, so comparing the result checks the sequence in which policies are
// reported and how often, not just which ones fired.
std::vector<std::string> policies(const std::vector<Violation>& vs) {
  std::vector<std::string> out;
  for (const auto& v : vs) out.push_back(v.policy);
  return out;
}

const std::string kRequireUseStrict = "TestingAndDebugging::RequireUseStrict";
const std::string kWarnings = "TestingAndDebugging::RequireUseWarnings";
const std::string kBareword = "InputOutput::ProhibitBarewordFileHandles";
const std::string kTwoArg = "InputOutput::ProhibitTwoArgOpen";
const std::string kEval = "BuiltinFunctions::ProhibitStringyEval";

TEST(BuiltInPolicies, WhichPoliciesFire) {
  struct Row {
    std::string text;
    std::vector<std::string> want;
  };
  const std::string pragmas = "use strict;\nuse warnings;\n";
  // Two string evals in one text still give a single entry. The comma in `die 'x, y'` lies outside
  // the call's parentheses and does not turn the open into a three-argument one, and `evaluate` or
  // `evaleval` does not count as `eval`.
  const std::vector<Row> rows = {
      {"", {kRequireUseStrict, kWarnings}},
      {"use strict;\n", {kWarnings}},
      {"  use strict qw(vars);\nuse warnings ;\n", {}},
      {"# use strict;\nuse warnings;\n", {kRequireUseStrict}},
      {"use strict;use warnings;\n", {kRequireUseStrict, kWarnings}}, // one word "strict;use"
      {"BEGIN { use strict }\nuse warnings;\n", {kRequireUseStrict}},
      {pragmas + "eval \"a\";\neval \"b\";\n", {kEval}},
      {pragmas + "eval { 1 };\nevaluate($x);\neval q{1};\n", {}},
      {pragmas + "eval $code;\n", {kEval}},
      {pragmas + "evaleval $x\n", {}},
      {pragmas + "open(FH, $path);\n", {kBareword, kTwoArg}},
      {pragmas + "open FH, $path;\n", {kTwoArg}},
      {pragmas + "open(my $fh, '<', $path);\n", {}},
      {pragmas + "reopen(FH, $x); open(G, $y);\n", {kBareword}},
      {pragmas + "reopen(FH, $x);\nopen(G, $y);\n", {kBareword, kTwoArg}},
      {pragmas + "open(FH, '<' . $file) or die 'x, y';\n", {kBareword, kTwoArg}},
      {pragmas + "open (LOG , '>log');\n", {kBareword, kTwoArg}},
      {pragmas + "open(Fh, $x, $y);\nopen(STDOUT);\n", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(policies(BuiltInAnalyzer::analyze(row.text)), row.want) << row.text;
}

TEST(BuiltInPolicies, RangesCountCharacters) {
  const auto vs = BuiltInAnalyzer::analyze("use strict;\nuse warnings;\n\xc3\xa9 open(F, $x)\n");
  // Ends the test on a mismatch, because the lines below index both entries.
  ASSERT_EQ(policies(vs), (std::vector<std::string>{kBareword, kTwoArg}));
  EXPECT_EQ(vs[1].range.start.line, 2u);
  // Counted from zero, é is column 0 and the space column 1, so `open` covers columns 2 to 5 and
  // the end, 6, is exclusive.
  EXPECT_EQ(vs[1].range.start.column, 2u);
  EXPECT_EQ(vs[1].range.end.column, 6u);
  EXPECT_EQ(vs[1].range.start.byte, 29u);
  EXPECT_EQ(vs[1].severity, 3);
  EXPECT_EQ(vs[0].range.start.column, 7u);
  EXPECT_EQ(vs[0].range.end.column, 8u);
  const auto missing = BuiltInAnalyzer::analyze("");
  EXPECT_EQ(missing[0].description, "Code does not use strict");
  EXPECT_EQ(missing[1].description, "Code does not use warnings");
  EXPECT_EQ(missing[0].range, vandrel::ide::critic::CriticRange{});
  EXPECT_EQ(missing[0].file, "");
}

} // namespace
