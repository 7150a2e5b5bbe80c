// The span-nesting check: it finds a child that leaves its parent, however
// deep, and passes children that touch their parent's ends.
#include "parser/syntax/span_check.hpp"

#include <gtest/gtest.h>

namespace vandrel::parser {
namespace {

Node number(std::size_t start, std::size_t end) { return Node({start, end}, kinds::Number{"1"}); }

Node statement(std::size_t start, std::size_t end, Node child) {
  return Node({start, end}, kinds::ExpressionStatement{box(std::move(child))});
}

TEST(SpanCheck, FindsChildrenOutsideTheirParent) {
  struct Case {
    base::ByteSpan parent, child;
    bool breach;
  };
  for (const Case& c : {Case{{0, 5}, {0, 5}, false}, Case{{0, 5}, {2, 3}, false}, Case{{0, 5}, {3, 6}, true},
                        Case{{2, 5}, {1, 4}, true}, Case{{2, 2}, {2, 2}, false}}) {
    const Node tree = statement(c.parent.start, c.parent.end, number(c.child.start, c.child.end));
    const auto breaches = spans_outside_parent(tree);
    EXPECT_EQ(breaches.size(), c.breach ? 1u : 0u) << c.child.start << ".." << c.child.end;
  }
}

TEST(SpanCheck, LooksAtEveryDepth) {
  // The breach sits three levels down, under parents that nest.
  const Node tree = statement(0, 10, statement(0, 8, statement(1, 4, number(3, 5))));
  const auto breaches = spans_outside_parent(tree);
  ASSERT_EQ(breaches.size(), 1u);
  EXPECT_EQ(breaches[0].child->location, (base::ByteSpan{3, 5}));
  EXPECT_EQ(breaches[0].parent->location, (base::ByteSpan{1, 4}));
}

} // namespace
} // namespace vandrel::parser
