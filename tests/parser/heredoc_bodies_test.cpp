// Heredoc bodies read after a statement: line splitting, terminator rules
// (indented or not), indentation removal, several bodies in one statement,
// bodies that start on the line after their introducer, nested statements,
// unterminated and timed-out heredocs, and attaching to the right node.
// White-box: it queues declarations and reads the parser's heredoc state
// directly, which parser/parse.hpp does not expose.
#include "parser/grammar/parser.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vandrel::parser {
namespace {

struct Decl {
  std::string terminator;
  bool indented = false;
};

// A parser over `source` whose current statement declared the heredocs
// `decls`, one per "<<" introducer in `source` (in order), and a statement
// node holding their `Heredoc` nodes.
struct Fixture {
  std::string source;
  Parser parser;
  Node statement;

  Fixture(std::string text, const std::vector<Decl>& decls) : source(std::move(text)), parser(source) {
    std::vector<Node> args;
    std::size_t from = 0;
    for (const auto& d : decls) {
      const std::size_t start = source.find("<<", from);
      const std::size_t end = start + 2 + (d.indented ? 1 : 0) + d.terminator.size();
      from = end;
      args.emplace_back(base::ByteSpan{start, end}, kinds::Heredoc{.delimiter = d.terminator,
                                                                  .content = "",
                                                                  .interpolated = true,
                                                                  .indented = d.indented,
                                                                  .command = false,
                                                                  .body_span = std::nullopt});
      parser.pending_heredocs_.push_back(PendingHeredoc{start, end, d.terminator, d.indented});
      parser.heredoc_cursor_ = end;
    }
    const std::size_t semi = source.find(';', from);
    if (semi != std::string::npos) parser.heredoc_cursor_ = semi + 1;
    statement = Node(base::ByteSpan{0, semi == std::string::npos ? from : semi},
                     kinds::FunctionCall{.name = "print", .args = std::move(args)});
  }

  const kinds::Heredoc& heredoc(std::size_t i) const {
    return *statement.kind.get_if<kinds::FunctionCall>()->args.at(i).kind.get_if<kinds::Heredoc>();
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& e : parser.errors_) out.push_back(e.display());
    return out;
  }
};

TEST(HeredocBodiesTest, TwoBodiesInDeclarationOrder) {
  Fixture f("print <<A, <<B;\na\nA\nb\nB\nrest\n", {{"A"}, {"B"}});
  f.parser.drain_pending_heredocs(f.statement);
  EXPECT_EQ(f.heredoc(0).content, "a");
  EXPECT_EQ(f.heredoc(1).content, "b");
  EXPECT_EQ(f.heredoc(0).body_span, (base::ByteSpan{16, 17}));
  EXPECT_EQ(f.parser.heredoc_cursor_, f.source.find("rest"));
  EXPECT_TRUE(f.parser.pending_heredocs_.empty());
  EXPECT_EQ(f.parser.heredoc_bytes_scanned_, f.source.find("rest") - f.source.find("a\n"));
  EXPECT_TRUE(f.errors().empty());
}

TEST(HeredocBodiesTest, ContentJoinsLinesWithoutFinalBreak) {
  Fixture f("print <<EOT;\nx\ny\nEOT\n", {{"EOT"}});
  f.parser.drain_pending_heredocs(f.statement);
  EXPECT_EQ(f.heredoc(0).content, "x\ny");
  EXPECT_EQ(f.heredoc(0).body_span, (base::ByteSpan{13, 16}));
}

TEST(HeredocBodiesTest, TerminatorOnTheNextLineGivesEmptyBodyWithoutSpan) {
  Fixture f("print <<EOT;\nEOT\n", {{"EOT"}});
  f.parser.drain_pending_heredocs(f.statement);
  EXPECT_EQ(f.heredoc(0).content, "");
  EXPECT_FALSE(f.heredoc(0).body_span.has_value());
  EXPECT_EQ(f.parser.heredoc_cursor_, f.source.size());
}

TEST(HeredocBodiesTest, IndentedHeredocRemovesTheTerminatorsIndentation) {
  Fixture f("print <<~EOT;\n    a\n  b\n\tc\n      d\n    EOT\n", {{"EOT", true}});
  f.parser.drain_pending_heredocs(f.statement);
  EXPECT_EQ(f.heredoc(0).content, "a\nb\n\tc\n  d");
  EXPECT_TRUE(f.errors().empty());
}

TEST(HeredocBodiesTest, PlainHeredocNeedsTheTerminatorAtTheLineStart) {
  // Only "<<~" allows an indented terminator; "  EOT" is a body line here.
  Fixture f("print <<EOT;\n  a\n  EOT\nEOT\nrest\n", {{"EOT"}});
  f.parser.drain_pending_heredocs(f.statement);
  EXPECT_EQ(f.heredoc(0).content, "  a\n  EOT");
  EXPECT_EQ(f.parser.heredoc_cursor_, f.source.find("rest"));
  EXPECT_TRUE(f.errors().empty());
}

TEST(HeredocBodiesTest, TrailingBlanksDoNotMakeATerminator) {
  Fixture f("print <<EOT;\nEOT \nEOT\n", {{"EOT"}});
  f.parser.drain_pending_heredocs(f.statement);
  EXPECT_EQ(f.heredoc(0).content, "EOT ");
}

TEST(HeredocBodiesTest, CarriageReturnLineFeedEndsLines) {
  Fixture f("print <<EOT;\r\na\r\nb\r\nEOT\r\nrest", {{"EOT"}});
  f.parser.drain_pending_heredocs(f.statement);
  EXPECT_EQ(f.heredoc(0).content, "a\nb");
  EXPECT_EQ(f.parser.heredoc_cursor_, f.source.find("rest"));
}

TEST(HeredocBodiesTest, MissingTerminatorTakesTheRestAndReportsEachHeredoc) {
  Fixture f("print <<EOT, <<X;\nline\n  more", {{"EOT"}, {"X"}});
  f.parser.drain_pending_heredocs(f.statement);
  EXPECT_EQ(f.heredoc(0).content, "line\n  more");
  EXPECT_EQ(f.heredoc(1).content, "");
  // Each at its introducer.
  EXPECT_EQ(f.errors(), (std::vector<std::string>{"Invalid syntax at position 6: Unterminated heredoc: EOT",
                                                  "Invalid syntax at position 13: Unterminated heredoc: X"}));
  EXPECT_EQ(f.parser.heredoc_cursor_, f.source.size());
}

TEST(HeredocBodiesTest, EmptyTerminatorEndsAtTheFirstEmptyLine) {
  Fixture ended("print <<\"\";\na\n\nrest\n", {{""}});
  // The introducer's text is `<<""`; the fixture only needs its start.
  ended.parser.drain_pending_heredocs(ended.statement);
  EXPECT_EQ(ended.heredoc(0).content, "a");
  EXPECT_TRUE(ended.errors().empty());

  Fixture open("print <<\"\";\na\nb", {{""}});
  open.parser.drain_pending_heredocs(open.statement);
  EXPECT_EQ(open.heredoc(0).content, "a\nb");
  ASSERT_EQ(open.errors().size(), 1u);
  EXPECT_NE(open.errors()[0].find("Unterminated heredoc: <empty>"), std::string::npos);
}

TEST(HeredocBodiesTest, BodyStartsOnTheLineAfterItsIntroducerEvenWhenTheStatementGoesOn) {
  // Perl reads the body right after the introducer's line; the call's
  // remaining arguments follow the terminator.
  Fixture f("ok(<<EOT,\nbody\nEOT\n  'name');\nnext;\n", {{"EOT"}});
  f.parser.drain_pending_heredocs(f.statement);
  EXPECT_EQ(f.heredoc(0).content, "body");
  EXPECT_TRUE(f.errors().empty());
}

TEST(HeredocBodiesTest, BodiesOfIntroducersOnDifferentLinesOfOneStatement) {
  Fixture f("f(<<A,\na\nA\n  <<B);\nb\nB\n", {{"A"}, {"B"}});
  f.parser.drain_pending_heredocs(f.statement);
  EXPECT_EQ(f.heredoc(0).content, "a");
  EXPECT_EQ(f.heredoc(1).content, "b");
}

TEST(HeredocBodiesTest, SecondStatementOnTheSameLineReadsAfterTheFirstBody) {
  const std::string src = "print <<A; print <<B;\na\nA\nb\nB\n";
  Parser parser(src);
  auto decl = [&](std::size_t start, std::string term) {
    parser.pending_heredocs_.push_back(PendingHeredoc{start, start + 3, std::move(term), false});
    return Node(base::ByteSpan{start, start + 3}, kinds::Heredoc{.delimiter = "", .content = "",
                                                                  .interpolated = true, .indented = false,
                                                                  .command = false, .body_span = std::nullopt});
  };
  Node first = decl(6, "A");
  parser.heredoc_cursor_ = 10;
  parser.drain_pending_heredocs(first);
  Node second = decl(17, "B");
  parser.heredoc_cursor_ = 21; // the second ";" lies before the first body
  parser.drain_pending_heredocs(second);
  EXPECT_EQ(first.kind.get_if<kinds::Heredoc>()->content, "a");
  EXPECT_EQ(second.kind.get_if<kinds::Heredoc>()->content, "b");
  EXPECT_TRUE(parser.errors_.empty());
}

TEST(HeredocBodiesTest, NestedStatementLeavesTheEnclosingStatementsHeredocsQueued) {
  // f(<<A, sub { g(<<B); }); — the inner statement starts after <<A.
  Fixture f("f(<<A, sub { g(<<B); });\na\nA\nb\nB\n", {{"A"}, {"B"}});
  f.parser.recursion_depth_ = 3; // a statement inside a block
  Node inner = f.statement.kind.get_if<kinds::FunctionCall>()->args.at(1);
  inner.location = base::ByteSpan{13, 19};
  f.parser.drain_pending_heredocs(inner);
  // Nothing declared inside the inner statement comes first in the queue, so
  // both wait for the enclosing statement, whose drain reads them in order.
  ASSERT_EQ(f.parser.pending_heredocs_.size(), 2u);
  f.parser.recursion_depth_ = 1;
  f.parser.drain_pending_heredocs(f.statement);
  EXPECT_EQ(f.heredoc(0).content, "a");
  EXPECT_EQ(f.heredoc(1).content, "b");
}

TEST(HeredocBodiesTest, NestedStatementDrainsItsOwnHeredocs) {
  Fixture f("f(sub { g(<<B); }, 1);\nb\nB\n", {{"B"}});
  f.parser.recursion_depth_ = 3;
  f.parser.drain_pending_heredocs(f.statement); // statement starts at 0, before <<B
  EXPECT_EQ(f.heredoc(0).content, "b");
  EXPECT_TRUE(f.parser.pending_heredocs_.empty());
}

TEST(HeredocBodiesTest, SpentBudgetReadsNothing) {
  Fixture f("print <<EOT;\nbody\nEOT\n", {{"EOT"}});
  f.parser.heredoc_bytes_scanned_ = kHeredocBodyByteBudget + 1;
  f.parser.drain_pending_heredocs(f.statement);
  EXPECT_EQ(f.heredoc(0).content, "");
  EXPECT_FALSE(f.heredoc(0).body_span.has_value());
  EXPECT_TRUE(f.parser.pending_heredocs_.empty());
  EXPECT_EQ(f.errors(),
            (std::vector<std::string>{"Invalid syntax at position 12: Heredoc parsing budget exceeded (> 64 MiB of bodies)"}));
}

TEST(HeredocBodiesTest, BudgetReachedExactlyStillReads) {
  Fixture f("print <<EOT;\nbody\nEOT\n", {{"EOT"}});
  f.parser.heredoc_bytes_scanned_ = kHeredocBodyByteBudget;
  f.parser.drain_pending_heredocs(f.statement);
  EXPECT_EQ(f.heredoc(0).content, "body");
}

TEST(HeredocBodiesTest, BodyGoesToTheNextUnfilledHeredocWhenNoLocationMatches) {
  Fixture f("print <<EOT;\nbody\nEOT\n", {{"EOT"}});
  f.parser.pending_heredocs_.front().declaration_end += 1; // no node spans this
  f.parser.drain_pending_heredocs(f.statement);
  EXPECT_EQ(f.heredoc(0).content, "body");
}

TEST(HeredocBodiesTest, BodyOfAnySizeEndsAtItsTerminator) {
  // perl reads a body of any size (the library's unicore/Name.pl holds one of
  // a megabyte); the statement after it is code, not an unknown rest.
  std::string src = "my $x = <<'END';\n";
  const std::string line(63, 'a');
  for (int i = 0; i < 8192; ++i) src += line + "\n";
  src += "END\nprint 1;\n";
  const ParseOutcome out = parse(src);
  EXPECT_TRUE(out.errors.empty());
  EXPECT_FALSE(out.fatal);
  const auto& statements = out.tree.kind.get_if<kinds::Program>()->statements;
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(statements[1].to_sexp(), "(expression_statement (call print ((number 1))))");
}

} // namespace
} // namespace vandrel::parser
