// The shared pre-order walk: the order a recursive walk gives, skip and stop,
// and a tree deeper than the machine stack.
#include "parser/syntax/walk.hpp"

#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel::parser {
namespace {

// Gives the reference order: a node goes in before its children, and one child's whole subtree is
// done before the next sibling starts. It uses a stack frame per level, so keep it to shallow
// trees.
void recursive_preorder(const Node& node, std::vector<const Node*>& out) {
  out.push_back(&node);
  node.for_each_child([&out](const Node& child) { recursive_preorder(child, out); });
}

TEST(Walk, VisitsInTheOrderOfARecursivePreorder) {
  const auto outcome = parse("my ($a, $b) = (1, [2, 3]);\nsub f { if ($a) { g($b, 4) } else { h() } }\nprint f();\n");
  std::vector<const Node*> expected;
  recursive_preorder(outcome.tree, expected);
  std::vector<const Node*> seen;
  EXPECT_TRUE(walk(outcome.tree, [&](const Node& n) { seen.push_back(&n); }));
  // The lists hold addresses, so both walks must run over the same tree. The size check below
  // keeps two nearly empty lists from passing as equal.
  EXPECT_EQ(seen, expected);
  EXPECT_GT(seen.size(), 20u);
}

TEST(Walk, SkipLeavesOutTheSubtreeAndStopEndsTheWalk) {
  const auto outcome = parse("sub f { 1; 2 }\n3;\nsub g { 4 }\n5;\n");
  std::vector<std::string> numbers;
  walk(outcome.tree, [&](const Node& n) {
    // Skipping a Subroutine hides 1, 2 and 4, yet the walk goes on with the next sibling, which is
    // why 3 and 5 are still found.
    if (n.kind.is<kinds::Subroutine>()) return Walk::Skip;
    if (const auto* number = n.kind.get_if<kinds::Number>()) numbers.push_back(number->value);
    return Walk::Continue;
  });
  EXPECT_EQ(numbers, (std::vector<std::string>{"3", "5"}));

  numbers.clear();
  const bool finished = walk(outcome.tree, [&](const Node& n) {
    if (const auto* number = n.kind.get_if<kinds::Number>()) {
      numbers.push_back(number->value);
      // The push comes before the stop, so "2" is in the list while 3, 4 and 5 are never reached.
      if (number->value == "2") return Walk::Stop;
    }
    return Walk::Continue;
  });
  EXPECT_FALSE(finished);
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2"}));
}

TEST(Walk, MutableWalkSeesChildrenAfterTheVisitChangesThem) {
  auto outcome = parse("f(1, 2);\n");
  std::vector<std::string> numbers;
  walk_mutable(outcome.tree, [&](Node& n) {
    if (auto* number = n.kind.get_if<kinds::Number>()) {
      number->value += "0";
      numbers.push_back(number->value);
    }
  });
  EXPECT_EQ(numbers, (std::vector<std::string>{"10", "20"}));
}

TEST(Walk, ADeepTreeDoesNotExhaustTheStack) {
  // Built by hand: the parser itself stops at its nesting limit.
  Node tree({0, 1}, kinds::Number{"0"});
  // Each round moves the old tree into a new parent: 200000 statements plus the number make 200001
  // nodes. Destroying the tree at the end of the test must cope with the same depth.
  for (int i = 0; i < 200000; ++i) tree = Node({0, 1}, kinds::ExpressionStatement{box(std::move(tree))});
  std::size_t count = 0;
  walk(tree, [&](const Node&) { ++count; });
  EXPECT_EQ(count, 200001u);
}

} // namespace
} // namespace vandrel::parser
