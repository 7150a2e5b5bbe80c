// Choosing the node for a code action by byte range.
#include "parser/syntax/node_at_range.hpp"

#include "parser/syntax/node.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vandrel::parser {
namespace {

std::string kind_at(std::string_view source, std::size_t start, std::size_t end) {
  ParseOutcome parsed = parse(source);
  if (parsed.fatal) return "parse failed";
  const Node* node = find_node_at_range(parsed.tree, start, end);
  if (!node) return "none";
  return std::string(node->kind.kind_name()) + " " + std::to_string(node->location.start) + ".." +
         std::to_string(node->location.end);
}

TEST(FindNodeAtRange, DescendsOnlyThroughStatementsBinariesAndIfs) {
  const struct {
    std::string_view source;
    std::size_t start, end;
    std::string_view expected;
  } cases[] = {
      // Statements of the program; an expression statement is not entered.
      {"my $a = 1;\nmy $b = 2;\n", 11, 13, "VariableDeclaration 11..20"},
      {"$x = $a + foo($b);", 5, 7, "ExpressionStatement 0..17"},
      // Both sides of a binary operator that stands as a statement (an
      // indirect call with `or`); the call on the right is not entered.
      {"print $fh 1 or warn(2);", 0, 5, "IndirectCall 0..11"},
      {"print $fh 1 or warn(2);", 20, 21, "FunctionCall 15..22"},
      // An if: condition, branches with their statements, elsif parts, else.
      {"if ($a) { f(); } elsif ($b) { g(); } else { h(); }", 4, 6, "Variable 4..6"},
      {"if ($a) { f(); } elsif ($b) { g(); } else { h(); }", 24, 26, "Variable 24..26"},
      {"if ($a) { f(); } elsif ($b) { g(); } else { h(); }", 30, 33, "ExpressionStatement 30..33"},
      {"if ($a) { f(); } elsif ($b) { g(); } else { h(); }", 44, 47, "ExpressionStatement 44..47"},
      {"if ($a) { f(); } elsif ($b) { g(); } else { h(); }", 8, 16, "Block 8..16"},
      // Never into a subroutine or a loop.
      {"sub f {\n  my $x = 1;\n}\n", 12, 14, "Subroutine 0..22"},
      {"foreach my $i (1..3) { print $i; }", 23, 28, "Foreach 0..34"},
      // Equal bounds are held; a range outside gives nothing.
      {"f();", 0, 3, "ExpressionStatement 0..3"},
      {"f();", 3, 9, "none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kind_at(c.source, c.start, c.end), c.expected) << c.source << " @" << c.start << ".." << c.end;
}

TEST(FindNodeAtRange, DeepOperatorChainsNeedNoStack) {
  // A statement-level binary chain (indirect calls joined by `or`).
  std::string source = "print $fh 1";
  for (int i = 0; i < 100000; ++i) source += " or print $fh 1";
  source += ";";
  ParseOutcome parsed = parse(source);
  ASSERT_FALSE(parsed.fatal);
  const Node* node = find_node_at_range(parsed.tree, 0, 5);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->kind.kind_name(), "IndirectCall");
}

} // namespace
} // namespace vandrel::parser
