/*
 * Checks that a half-open byte range takes its identity from both ends in order, in equality, in
 * hashing and when printed.
 */
#include "base/byte_span.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <unordered_map>

namespace vandrel::base {
namespace {

TEST(ByteSpan, ComparesHashesAndPrintsByBothEnds) {
  const ByteSpan a{3, 7};
  EXPECT_EQ(a, (ByteSpan{3, 7}));
  EXPECT_NE(a, (ByteSpan{3, 8}));
  EXPECT_NE(a, (ByteSpan{7, 3}));
  EXPECT_EQ(a.len(), 4u);
  EXPECT_TRUE(a.contains(3));
  EXPECT_FALSE(a.contains(7)); // half-open
  EXPECT_TRUE((ByteSpan{5, 5}).empty());

  // Swapped ends must not collide as a key.
  std::unordered_map<ByteSpan, int> table;
  table[{3, 7}] = 1;
  table[{7, 3}] = 2;
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at({3, 7}), 1);
  // The map would keep unequal keys apart even with equal hashes, so the order sensitivity of the
  // hash needs this direct check.
  EXPECT_NE(std::hash<ByteSpan>{}({3, 7}), std::hash<ByteSpan>{}({7, 3}));

  std::ostringstream os;
  os << a;
  EXPECT_EQ(os.str(), "ByteSpan { start: 3, end: 7 }");
}

} // namespace
} // namespace vandrel::base
