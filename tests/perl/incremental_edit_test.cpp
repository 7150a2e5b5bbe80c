// Tests of edit batches: in-order application, the changed region they sum
// up to, and each edit's range on the text before the batch.
#include "perl/incremental/incremental_edit.hpp"

#include <gtest/gtest.h>

#include "perl/incremental_cases.hpp"

#include <string>
#include <vector>

namespace vandrel::perl {
namespace {

using incremental_testing::edit_at;

TEST(IncrementalEdit, BatchesSumUpToOneChangedRegion) {
  struct Case : incremental_testing::EditBatchCase<Edit> {
    TextChange change;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
  };
  const Case cases[] = {
      {{"one insertion", "abcdef", {edit_at(2, 2, "XY")}, "abXYcdef"}, {2, 2, 4}, {{2, 2}}},
      {{"one deletion", "abcdef", {edit_at(1, 4, "")}, "aef"}, {1, 4, 1}, {{1, 4}}},
      {{"two apart", "abcdef", {edit_at(0, 1, "A"), edit_at(5, 6, "F")}, "AbcdeF"}, {0, 6, 6}, {{0, 1}, {5, 6}}},
      // The second edit lands inside the text the first inserted.
      {{"inside inserted text", "abcdef", {edit_at(2, 2, "XYZ"), edit_at(3, 4, "")}, "abXZcdef"}, {2, 2, 4}, {{2, 2}, {2, 2}}},
      // The second edit's range covers the first's; mapped back it spans both.
      {{"covering", "abcdef", {edit_at(2, 3, "Q"), edit_at(1, 4, "")}, "aef"}, {1, 4, 1}, {{2, 3}, {1, 4}}},
      {{"undone", "abc", {edit_at(1, 1, "x"), edit_at(1, 2, "")}, "abc"}, {1, 1, 1}, {{1, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto batch = apply_batch(c.text, c.edits);
    ASSERT_TRUE(batch) << batch.error().message;
    EXPECT_EQ(batch.value().text, c.expected);
    EXPECT_EQ(batch.value().change, c.change);
    ASSERT_EQ(batch.value().original_ranges.size(), c.ranges.size());
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
      EXPECT_EQ(batch.value().original_ranges[i].start, c.ranges[i].first) << i;
      EXPECT_EQ(batch.value().original_ranges[i].end, c.ranges[i].second) << i;
    }
  }
}

TEST(IncrementalEdit, ReportsWhichEditDidNotFit) {
  BatchFailure failure;
  auto batch = apply_batch("abc", std::vector<Edit>{edit_at(0, 3, ""), edit_at(0, 1, "")}, &failure);
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().message, "edit 2 of 2: edit range 0..1 does not fit a text of 0 bytes");
  EXPECT_EQ(failure.index, 1u);
  EXPECT_EQ(failure.text_len, 0u);
}

TEST(IncrementalEdit, CharacterBoundaries) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC"; // a, é, €
  const bool expected[] = {true, true, false, true, false, false, true, true};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(is_char_boundary(text, i), expected[i]) << i;
  EXPECT_TRUE(apply_edit(text, 1, 3, "e"));
  EXPECT_FALSE(apply_edit(text, 2, 3, "e"));
}

} // namespace
} // namespace vandrel::perl
