// Parse entry points and statement-level recovery: cancellation, the nesting
// limit, error nodes, resynchronisation (no silent end of the program, no
// closing brace of an enclosing block taken, no spinning in place), the
// heredocs of a failed statement, and the recovering entry point's output.
#include "parser/grammar/parser.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vandrel::parser {
namespace {

using lexer::TokenKind;

std::vector<std::string> displays(const std::vector<ParseError>& errors) {
  std::vector<std::string> out;
  for (const auto& e : errors) out.push_back(e.display());
  return out;
}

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

TEST(RecoveryTest, FlagSetBeforeTheParseCancelsWithoutReadingAToken) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  Parser parser("my $x = 1;", flag);
  auto result = parser.parse();
  ASSERT_FALSE(result);
  EXPECT_EQ((result.error()).display(), ParseError::cancelled().display());
  EXPECT_FALSE(parser.tokens_.slot_filled(0));
  EXPECT_EQ(parser.tokens_.lexer_.position(), 0u);
}

TEST(RecoveryTest, PollNoticesTheFlagOnlyOnEverySixtyFourthStatement) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  Parser parser("", flag);
  for (int i = 1; i < 10; ++i) ASSERT_TRUE(parser.poll_cancellation());
  flag->store(true);
  for (int i = 10; i < 64; ++i) ASSERT_TRUE(parser.poll_cancellation()) << i;
  auto polled = parser.poll_cancellation();
  ASSERT_FALSE(polled);
  EXPECT_EQ((polled.error()).display(), ParseError::cancelled().display());
  EXPECT_EQ(parser.statement_count_, 64u);
  EXPECT_TRUE(Parser("").poll_cancellation()); // no flag at all
}

// ---- Entry points ----

TEST(RecoveryTest, EmptyAndCommentOnlySourcesGiveAnEmptyProgramInsideTheSource) {
  for (std::string_view src : {"", "# just a comment\n\n"}) {
    Parser parser(src);
    auto result = parser.parse();
    ASSERT_TRUE(result);
    EXPECT_TRUE(program_of(result.value()).statements.empty());
    EXPECT_LE(result.value().location.start, result.value().location.end);
    EXPECT_LE(result.value().location.end, src.size());
  }
}

TEST(RecoveryTest, RecoveringParseAfterAFatalErrorGivesAnEmptyProgramAndTheError) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  Parser parser("1;", flag);
  parser.record_error(ParseError::recovered(RecoveryKind::InsertedCloser, RecoverySite::ArgList, 0));
  const ParseOutput out = parser.parse_with_recovery();
  EXPECT_EQ(out.ast, Node(base::ByteSpan{0, 0}, kinds::Program{}));
  EXPECT_EQ(displays(out.errors), (std::vector<std::string>{"Recovered from InsertedCloser at ArgList (position 0)",
                                                            "Parsing cancelled"}));
  EXPECT_EQ(out.error_count, 2u);
  EXPECT_EQ(out.recovered_count, 1u);
  EXPECT_FALSE(out.terminated_early);
}

TEST(RecoveryTest, FatalErrorAlreadyRecordedIsNotRepeated) {
  auto flag = std::make_shared<std::atomic<bool>>(true);
  Parser parser("1;", flag);
  parser.record_error(ParseError::cancelled());
  const ParseOutput out = parser.parse_with_recovery();
  EXPECT_EQ(displays(out.errors), (std::vector<std::string>{"Parsing cancelled"}));
}

TEST(RecoveryTest, NestingLimitAllowsSixtyFourBareBlocksAndRefusesSixtyFive) {
  // The parser borrows its source: keep the texts alive.
  const std::string ok = std::string(64, '{') + std::string(64, '}');
  const std::string too_deep = std::string(65, '{') + std::string(65, '}');
  {
    Parser parser(ok);
    auto result = parser.parse();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(parser.recursion_depth_, 0u);
  }
  {
    Parser parser(too_deep);
    auto result = parser.parse();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "Nesting depth limit exceeded: 129 > 128");
    Parser again(too_deep);
    const ParseOutput out = again.parse_with_recovery();
    EXPECT_EQ(out.ast, Node(base::ByteSpan{0, 0}, kinds::Program{}));
    ASSERT_FALSE(out.errors.empty());
    EXPECT_EQ((out.errors.back()).display(), ParseError::nesting_too_deep(129, 128).display());
  }
}

TEST(RecoveryTest, DeepInputNeverOverflowsTheStack) {
  for (const std::string& src :
       {std::string(100000, '{'), std::string(100000, '(') + "1", std::string("1").append(50000, '+').append("1"),
        std::string(100000, '['), "my $x = " + std::string(50000, '\\') + "1;"}) {
    Parser parser(src);
    const ParseOutput out = parser.parse_with_recovery();
    EXPECT_FALSE(out.errors.empty());
  }
}

// ---- Recovery in the file-level loop ----

TEST(RecoveryTest, StrayClosingBraceAtFileLevelIsRecordedAndSkipped) {
  const std::string src = "}\n1;\n";
  Parser parser(src);
  const ParseOutput out = parser.parse_with_recovery();
  const auto& statements = program_of(out.ast).statements;
  ASSERT_EQ(statements.size(), 2u);
  const auto* error = statements[0].kind.get_if<kinds::Error>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(statements[0].location, (base::ByteSpan{0, 0}));
  ASSERT_TRUE(error->found.has_value());
  EXPECT_EQ(error->found->kind, TokenKind::RightBrace);
  ASSERT_EQ(out.errors.size(), 2u);
  EXPECT_EQ(out.errors[1].display(), "expected statement, found '}' at position 0");
  EXPECT_EQ(error->message, out.errors[0].display());
  EXPECT_EQ(statements[1].kind.kind_name(), "ExpressionStatement");
}

TEST(RecoveryTest, LongRunWithoutAStoppingTokenDoesNotEndTheProgram) {
  // 150 tokens without a statement boundary after the error, then more code.
  std::string src = "}\n";
  for (int i = 0; i < 150; ++i) src += "x ";
  src += ";\nmy $after = 1;\nsub later { 1 }\n";
  Parser parser(src);
  const ParseOutput out = parser.parse_with_recovery();
  const auto& statements = program_of(out.ast).statements;
  ASSERT_GE(statements.size(), 3u);
  EXPECT_EQ(statements.back().kind.kind_name(), "Subroutine");
  EXPECT_EQ(count_kind(out.ast, "VariableDeclaration"), 1u);
  EXPECT_EQ(out.ast.location.end, src.size() - 1);
}

TEST(RecoveryTest, FailedLastStatementOfASubDoesNotSwallowTheFollowingSubs) {
  // The failing statement stops before the "}" or takes it as its wrong token.
  for (std::string_view last : {"return $x ?", "my", "$x = 1 ? 2", "@{", "foo(1,;\n  $x +"}) {
    const std::string src = "sub a {\n  1;\n  " + std::string(last) + "\n}\nsub b { 2 }\nsub c { 3 }\n";
    SCOPED_TRACE(src);
    Parser parser(src);
    const ParseOutput out = parser.parse_with_recovery();
    const auto& statements = program_of(out.ast).statements;
    ASSERT_EQ(statements.size(), 3u) << out.ast.to_sexp();
    for (const auto& s : statements) EXPECT_EQ(s.kind.kind_name(), "Subroutine") << out.ast.to_sexp();
    EXPECT_GE(count_kind(statements[0], "Error"), 1u);
    EXPECT_EQ(count_kind(statements[1], "Error") + count_kind(statements[2], "Error"), 0u);
    EXPECT_EQ(statements[0].location.end, src.find("}\nsub b") + 1);
  }
}

TEST(RecoveryTest, BracketsSkippedDuringRecoveryAreSkippedWithTheirClosers) {
  // The failed statement's hash braces must not read as the block's end.
  const std::string src = "sub a {\n  foo(1 + , { x => [1] }, (2));\n  2;\n}\nsub b { 3 }\n";
  Parser parser(src);
  const ParseOutput out = parser.parse_with_recovery();
  const auto& statements = program_of(out.ast).statements;
  ASSERT_EQ(statements.size(), 2u) << out.ast.to_sexp();
  EXPECT_EQ(statements[1].kind.kind_name(), "Subroutine");
}

// ---- synchronize on its own ----

struct SyncCase {
  std::string_view source;
  std::size_t depth;     // 0: file level; above: inside a block
  bool result;
  std::optional<TokenKind> next; // the token left next
  std::size_t last_end;
};

TEST(RecoveryTest, SynchronizeStopsAtStatementBoundaries) {
  const std::vector<SyncCase> cases = {
      {"a b ; c", 0, true, TokenKind::Identifier, 5},        // ";" is taken
      {"a b my $x", 0, true, TokenKind::My, 3},              // keywords stay
      {"a return no { b } ) c", 0, true, TokenKind::Identifier, 19}, // `{` `}` skipped together
      {"a } c", 0, true, TokenKind::Identifier, 3},          // stray "}" at file level is taken
      {"a } c", 1, true, TokenKind::RightBrace, 1},          // the enclosing block's "}" stays
      {"a { b } } c", 1, true, TokenKind::RightBrace, 7},
      {"a ) c", 1, true, TokenKind::Identifier, 3},          // no block ends at ")"
      {"a b c", 0, false, TokenKind::Eof, 5},
      {"", 0, false, TokenKind::Eof, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " depth " + std::to_string(c.depth));
    Parser parser(c.source);
    parser.recursion_depth_ = c.depth;
    EXPECT_EQ(parser.synchronize(), c.result);
    EXPECT_EQ(parser.peek_kind(), c.next);
    EXPECT_EQ(parser.last_end_, c.last_end);
  }
}

TEST(RecoveryTest, SynchronizeHasNoTokenCap) {
  std::string src;
  for (int i = 0; i < 1000; ++i) src += "x ";
  src += "; tail";
  Parser parser(src);
  EXPECT_TRUE(parser.synchronize());
  EXPECT_EQ(parser.current_position(), src.find("tail"));
}

TEST(RecoveryTest, SynchronizeStepsOverABoundaryWhereNothingWasConsumed) {
  Parser parser("my my ; z");
  ASSERT_TRUE(parser.synchronize());
  EXPECT_EQ(parser.current_position(), 0u); // stopped before the first `my`
  // A statement failed there again without consuming: step over it.
  ASSERT_TRUE(parser.synchronize());
  EXPECT_EQ(parser.current_position(), 3u);
  ASSERT_TRUE(parser.synchronize());
  EXPECT_EQ(parser.current_position(), 8u);
}

TEST(RecoveryTest, SynchronizeEndsWhenTheStreamFails) {
  Parser parser("x");
  ASSERT_TRUE(parser.consume_token());
  ASSERT_TRUE(parser.consume_token());
  parser.tokens_.lookahead_[0] = TokenStream::empty_slot();
  EXPECT_FALSE(parser.synchronize());
}

TEST(RecoveryTest, RecoverFromErrorRecordsAndBuildsAnEmptyErrorNode) {
  Parser parser("  ) x");
  const Node node = parser.recover_from_error("boom", "statement", "')'", 2);
  EXPECT_EQ(node.location, (base::ByteSpan{2, 2}));
  const auto* error = node.kind.get_if<kinds::Error>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message, "boom");
  EXPECT_TRUE(error->expected.empty());
  ASSERT_TRUE(error->found.has_value());
  EXPECT_EQ(error->found->text_view(), ")");
  EXPECT_EQ(error->partial, nullptr);
  EXPECT_EQ(displays(parser.errors_), (std::vector<std::string>{"expected statement, found ')' at position 2"}));
}

// ---- Heredocs of a failed statement ----

TEST(RecoveryTest, SynchronizeReadsTheHeredocBodiesOfTheFailedStatement) {
  const std::string src = "f(<<A, ;\nbody a\nA\ng(<<B);\nbody b\nB\n";
  Parser parser(src);
  parser.pending_heredocs_.push_back(PendingHeredoc{2, 5, "A", false});
  ASSERT_TRUE(parser.synchronize());
  EXPECT_TRUE(parser.pending_heredocs_.empty());
  EXPECT_EQ(parser.heredoc_bodies_end_, src.find("g(<<B)"));
  EXPECT_TRUE(parser.errors_.empty());
}

TEST(RecoveryTest, FailedStatementWithAHeredocLeavesTheNextStatementsBodyAlone) {
  const std::string src = "my $x = <<A . ,;\nbody a\nA\nprint <<B;\nbody b\nB\nprint 2;\n";
  Parser parser(src);
  const ParseOutput out = parser.parse_with_recovery();
  for (const auto& e : out.errors) EXPECT_EQ(e.display().find("Unterminated heredoc"), std::string::npos) << e;
  const std::string sexp = out.ast.to_sexp();
  EXPECT_NE(sexp.find("body b"), std::string::npos) << sexp;
  EXPECT_EQ(sexp.find("body a"), std::string::npos) << sexp;
  EXPECT_EQ(program_of(out.ast).statements.back().kind.kind_name(), "ExpressionStatement") << sexp;
}

TEST(RecoveryTest, UnknownRestEndsTheProgram) {
  // The lexer gives up on an unterminated heredoc body.
  const std::string src = "print <<EOT;\nno terminator\n";
  Parser parser(src);
  const ParseOutput out = parser.parse_with_recovery();
  const auto& statements = program_of(out.ast).statements;
  ASSERT_FALSE(statements.empty());
  EXPECT_EQ(statements.back().kind.kind_name(), "UnknownRest") << out.ast.to_sexp();
}

} // namespace
} // namespace vandrel::parser

namespace vandrel::parser {
namespace {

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
    Parser parser(c.input);
    const ParseOutput out = parser.parse_with_recovery();
    bool found = false;
    std::vector<const Node*> stack{&out.ast};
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

} // namespace
} // namespace vandrel::parser
