// The public entry point and statement-level recovery, through whole
// parses: cancellation, the nesting limit, error nodes, resynchronisation (no
// silent end of the program, no closing brace of an enclosing block taken),
// the heredocs of a failed statement, and the outcome of a fatal parse.
// `synchronize` and the other recovery steps on their own are white-box tests
// in recovery_internals_test.cpp.
#include "face_helpers.hpp"
#include "parser/syntax/span_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vandrel::parser {
namespace {

using lexer::TokenKind;
using testing::displays;

const kinds::Program& program_of(const Node& node) { return *node.kind.get_if<kinds::Program>(); }

std::size_t count_kind(const Node& root, std::string_view name) {
  std::size_t n = 0;
  std::vector<const Node*> stack{&root};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    if (node->kind.kind_name() == name) ++n;
    for (const Node* c : node->children()) stack.push_back(c);
  }
  return n;
}

// ---- Cancellation ----

TEST(RecoveryTest, FlagSetBeforeTheParseCancelsIt) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  const ParseOutcome out = parse("my $x = 1;", ParseOptions{flag});
  ASSERT_TRUE(out.fatal);
  EXPECT_TRUE(out.cancelled());
  EXPECT_EQ(out.fatal->display(), ParseError::cancelled().display());
  EXPECT_EQ(out.tree, Node(base::ByteSpan{0, 0}, kinds::Program{}));
  EXPECT_EQ(displays(out.errors), (std::vector<std::string>{"Parsing cancelled"}));
}

// ---- Entry points ----

TEST(RecoveryTest, EmptyAndCommentOnlySourcesGiveAnEmptyProgramInsideTheSource) {
  for (std::string_view src : {"", "# just a comment\n\n"}) {
    const ParseOutcome out = parse(src);
    ASSERT_FALSE(out.fatal);
    EXPECT_TRUE(out.errors.empty());
    EXPECT_TRUE(program_of(out.tree).statements.empty());
    EXPECT_LE(out.tree.location.start, out.tree.location.end);
    EXPECT_LE(out.tree.location.end, src.size());
  }
}

TEST(RecoveryTest, FatalParseGivesAnEmptyProgramTheRecordedErrorsAndTheFatalOnceLast) {
  // A repair is recorded, then the nesting limit ends the parse.
  const std::string src = "$x = ;\n" + std::string(200, '(') + "1";
  const ParseOutcome out = parse(src);
  EXPECT_EQ(out.tree, Node(base::ByteSpan{0, 0}, kinds::Program{}));
  ASSERT_TRUE(out.fatal);
  EXPECT_TRUE(out.fatal->is<ParseError::NestingTooDeep>()) << *out.fatal;
  ASSERT_EQ(out.errors.size(), 2u) << ::testing::PrintToString(displays(out.errors));
  EXPECT_EQ(out.errors[0].display(), "Expected an operand after '='");
  EXPECT_EQ(out.errors[0].location(), 3u);
  EXPECT_EQ(out.errors[1], *out.fatal);
  const auto profile = RecoverySalvageProfile::from_parse(out);
  EXPECT_EQ(profile.error_count, 2u);
  EXPECT_EQ(profile.recovered_count, 1u);
  EXPECT_TRUE(profile.terminated_early);
}

TEST(RecoveryTest, NestingLimitAllowsSixtyFourBareBlocksAndRefusesSixtyFive) {
  // The parser borrows its source: keep the texts alive.
  const std::string ok = std::string(64, '{') + std::string(64, '}');
  const std::string too_deep = std::string(65, '{') + std::string(65, '}');
  {
    const ParseOutcome out = parse(ok);
    ASSERT_FALSE(out.fatal) << *out.fatal;
  }
  {
    const ParseOutcome out = parse(too_deep);
    ASSERT_TRUE(out.fatal);
    EXPECT_EQ(out.fatal->display(), "Nesting depth limit exceeded: 129 > 128");
    EXPECT_EQ(out.tree, Node(base::ByteSpan{0, 0}, kinds::Program{}));
    ASSERT_FALSE(out.errors.empty());
    EXPECT_EQ((out.errors.back()).display(), ParseError::nesting_too_deep(129, 128).display());
  }
}

TEST(RecoveryTest, DeepInputNeverOverflowsTheStack) {
  for (const std::string& src :
       {std::string(100000, '{'), std::string(100000, '(') + "1", std::string("1").append(50000, '+').append("1"),
        std::string(100000, '['), "my $x = " + std::string(50000, '\\') + "1;"}) {
    const ParseOutcome out = parse(src);
    EXPECT_FALSE(out.errors.empty());
  }
}

// ---- Recovery in the file-level loop ----

TEST(RecoveryTest, StrayClosingBraceAtFileLevelIsRecordedAndSkipped) {
  const std::string src = "}\n1;\n";
  const ParseOutcome out = parse(src);
  const auto& statements = program_of(out.tree).statements;
  ASSERT_EQ(statements.size(), 2u);
  const auto* error = statements[0].kind.get_if<kinds::Error>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(statements[0].location, (base::ByteSpan{0, 0}));
  ASSERT_TRUE(error->found.has_value());
  EXPECT_EQ(error->found->kind, TokenKind::RightBrace);
  ASSERT_EQ(out.errors.size(), 2u);
  EXPECT_EQ(out.errors[1].display(), "expected statement, found '}' at position 0");
  EXPECT_EQ(error->cause, out.errors[0]);
  EXPECT_EQ(statements[1].kind.kind_name(), "ExpressionStatement");
}

TEST(RecoveryTest, LongRunWithoutAStoppingTokenDoesNotEndTheProgram) {
  // 150 tokens without a statement boundary after the error, then more code.
  std::string src = "}\n";
  for (int i = 0; i < 150; ++i) src += "x ";
  src += ";\nmy $after = 1;\nsub later { 1 }\n";
  const ParseOutcome out = parse(src);
  const auto& statements = program_of(out.tree).statements;
  ASSERT_GE(statements.size(), 3u);
  EXPECT_EQ(statements.back().kind.kind_name(), "Subroutine");
  EXPECT_EQ(count_kind(out.tree, "VariableDeclaration"), 1u);
  EXPECT_EQ(out.tree.location.end, src.size() - 1);
}

TEST(RecoveryTest, FailedLastStatementOfASubDoesNotSwallowTheFollowingSubs) {
  // The failing statement stops before the "}" or takes it as its wrong token.
  for (std::string_view last : {"return $x ?", "my", "$x = 1 ? 2", "@{", "foo(1,;\n  $x +"}) {
    const std::string src = "sub a {\n  1;\n  " + std::string(last) + "\n}\nsub b { 2 }\nsub c { 3 }\n";
    SCOPED_TRACE(src);
    const ParseOutcome out = parse(src);
    const auto& statements = program_of(out.tree).statements;
    ASSERT_EQ(statements.size(), 3u) << out.tree.to_sexp();
    for (const auto& s : statements) EXPECT_EQ(s.kind.kind_name(), "Subroutine") << out.tree.to_sexp();
    EXPECT_GE(count_kind(statements[0], "Error"), 1u);
    EXPECT_EQ(count_kind(statements[1], "Error") + count_kind(statements[2], "Error"), 0u);
    EXPECT_EQ(statements[0].location.end, src.find("}\nsub b") + 1);
  }
}

TEST(RecoveryTest, BracketsSkippedDuringRecoveryAreSkippedWithTheirClosers) {
  // The failed statement's hash braces must not read as the block's end.
  const std::string src = "sub a {\n  foo(1 + , { x => [1] }, (2));\n  2;\n}\nsub b { 3 }\n";
  const ParseOutcome out = parse(src);
  const auto& statements = program_of(out.tree).statements;
  ASSERT_EQ(statements.size(), 2u) << out.tree.to_sexp();
  EXPECT_EQ(statements[1].kind.kind_name(), "Subroutine");
}

// ---- Heredocs of a failed statement ----

TEST(RecoveryTest, FailedStatementWithAHeredocLeavesTheNextStatementsBodyAlone) {
  const std::string src = "my $x = <<A . ,;\nbody a\nA\nprint <<B;\nbody b\nB\nprint 2;\n";
  const ParseOutcome out = parse(src);
  for (const auto& e : out.errors) EXPECT_EQ(e.display().find("Unterminated heredoc"), std::string::npos) << e;
  const std::string sexp = out.tree.to_sexp();
  EXPECT_NE(sexp.find("body b"), std::string::npos) << sexp;
  EXPECT_EQ(sexp.find("body a"), std::string::npos) << sexp;
  EXPECT_EQ(program_of(out.tree).statements.back().kind.kind_name(), "ExpressionStatement") << sexp;
}

TEST(RecoveryTest, UnknownRestEndsTheProgram) {
  // The lexer gives up on an unterminated heredoc body.
  const std::string src = "print <<EOT;\nno terminator\n";
  const ParseOutcome out = parse(src);
  const auto& statements = program_of(out.tree).statements;
  ASSERT_FALSE(statements.empty());
  EXPECT_EQ(statements.back().kind.kind_name(), "UnknownRest") << out.tree.to_sexp();
}

// ---- Spans of constructs closed by recovery ----

TEST(RecoveryTest, InsertedClosersNeverInvertSpans) {
  // Each input leaves a bracket open; the construct it opens still ends at
  // or after its opener, and every node lies within the source.
  const struct {
    std::string_view input;
    std::string_view kind;
    base::ByteSpan span;
  } cases[] = {
      {"my $n = push [12;", "ArrayLiteral", {13, 16}},
      {"push [1", "ArrayLiteral", {5, 7}},
      {"my $x = (1, [2", "ArrayLiteral", {12, 14}},
      {"print {", "Block", {6, 7}},
      {"({", "Block", {1, 2}},
      {"pos [", "ArrayLiteral", {4, 5}},
  };
  for (const auto& c : cases) {
    const ParseOutcome out = parse(c.input);
    bool found = false;
    std::vector<const Node*> stack{&out.tree};
    while (!stack.empty()) {
      const Node* node = stack.back();
      stack.pop_back();
      EXPECT_LE(node->location.start, node->location.end) << c.input << ": " << node->kind.kind_name();
      EXPECT_LE(node->location.end, c.input.size()) << c.input << ": " << node->kind.kind_name();
      if (node->kind.kind_name() == c.kind && node->location == c.span) found = true;
      for (const Node* child : node->children()) stack.push_back(child);
    }
    EXPECT_TRUE(found) << c.input << ": no " << c.kind << " at " << c.span.start << ".." << c.span.end;
  }
}

TEST(RecoveryTest, ConstructsOpenAtTheEndOfInputKeepEveryNodeInsideItsParent) {
  // A file as it looks while its last lines are typed: a block, list, call,
  // subscript or string left open, followed by blanks or by nothing. The
  // statement that fails at the end of input leaves an `Error` at the end of
  // the last token taken, inside the block it failed in.
  const struct {
    std::string_view input;
    base::ByteSpan error_node;  // {0, 0}: the parse leaves no Error node
  } cases[] = {
      {"sub f {\n  my @t = (1,\n ", {21, 21}},
      {"sub f {\n  my @t = (1,", {21, 21}},
      {"if (1) {\n  { a => \n\n", {0, 0}},
      {"sub f {\n  foo(1,\n ", {0, 0}},
      {"sub f { my %h = (a => [1, {b =>  \n", {0, 0}},
      {"sub f { if ($x) { $y = \n\n", {0, 0}},
      {"sub f {\n my $x = \"ab\n\n", {0, 0}},
      {"sub f { my $x = q{ab\n\n", {0, 0}},
      {"sub f { $x ? \n", {12, 12}},
      {"sub f { $x->{  \n", {0, 0}},
      {"sub f { sub g { [ \t\n", {0, 0}},
      {"sub f { methods:\n\n=over\n\ntext\n", {0, 0}},
      {"{ L: \n\n=pod\n\nxx\n", {0, 0}},
  };
  for (const auto& c : cases) {
    const ParseOutcome out = parse(c.input);
    EXPECT_FALSE(out.errors.empty()) << c.input;
    EXPECT_TRUE(spans_outside_parent(out.tree).empty()) << c.input;
    std::vector<const Node*> stack{&out.tree};
    const Node* error = nullptr;
    while (!stack.empty()) {
      const Node* node = stack.back();
      stack.pop_back();
      EXPECT_LE(node->location.end, c.input.size()) << c.input << ": " << node->kind.kind_name();
      if (node->kind.kind_name() == "Error") error = node;
      for (const Node* child : node->children()) stack.push_back(child);
    }
    if (c.error_node == base::ByteSpan{0, 0}) continue;
    ASSERT_NE(error, nullptr) << c.input;
    EXPECT_EQ(error->location, c.error_node) << c.input;
  }
}

TEST(RecoveryTest, NodesOfRecoveredStatementsStayInsideTheirParents) {
  // Found by fuzzing: a forward declaration with a blank before its ";",
  // and a statement that failed on the "}" closing its block, with more
  // code after the block.
  for (std::string_view input : {
           "sub foo ;\n my $x = 1;",
           "sub  shift ;\n\n  my ($d) = 1;",
           "sub new\n{\n my $l;\n if( ref $p }\n\n if (1) { $s = 1 }\n",
           "sub f {\n  return $x ?\n}\nsub g { 1 }\n",
       }) {
    const ParseOutcome out = parse(input);
    EXPECT_TRUE(spans_outside_parent(out.tree).empty()) << input;
  }
}

} // namespace
} // namespace vandrel::parser
