// The whole-word text search of open documents.
#include "ide/references/text_search.hpp"
#include "ide/navigation/navigation_test_support.hpp"
#include "workspace/extract/cursor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vandrel::ide::references {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> search(const std::vector<navigation::OpenDocumentText>& docs, std::string_view token,
                                std::optional<std::size_t> cap = std::nullopt) {
  return nav_test::describe_all(search_document_texts_for_references(docs, token, cap), "file:///a.pl");
}

TEST(ReferencesTextSearch, WholeWords) {
  const navigation::OpenDocumentText a{"file:///a.pl", "x = x + 1;\nmy $foo = $foobar;\nFoo::bar(); bar();\r\n"};
  EXPECT_THAT(search({a}, "x"), ElementsAre("0:0-0:1", "0:4-0:5"));
  EXPECT_THAT(search({a}, "$foo"), ElementsAre("1:3-1:7"));
  // The bar of Foo::bar at column 5 is no match: a package qualifier makes it part of a longer
  // name.
  EXPECT_THAT(search({a}, "bar"), ElementsAre("2:12-2:15"));
  // A cap of zero means no results, unlike an absent cap.
  EXPECT_THAT(search({a}, "bar", 0), IsEmpty());
  const navigation::OpenDocumentText wide{"file:///b.pl", "my $s = '\xF0\x9F\x98\x80'; $s;\n"};
  // Columns count UTF-16 units: the four-byte emoji takes two, so the second $s starts at 14, not
  // 16.
  EXPECT_THAT(search({wide}, "$s"), ElementsAre("file:///b.pl@0:3-0:5", "file:///b.pl@0:14-0:16"));
  // The first document has no x and the second has two, so the cap cuts the result to one.
  EXPECT_THAT(search({wide, a}, "x", 1), ::testing::SizeIs(1));
}

// The text-only entry: the token under the cursor, searched everywhere.
TEST(ReferencesTextSearch, TokenUnderCursor) {
  const std::string text = "my $foo = $foobar;\nprint $foo;\n";
  // Column 8 is inside $foo, and the token taken includes its sigil, so $foobar stays unmatched.
  const auto token = workspace::token_under_cursor(text, 1, 8);
  ASSERT_TRUE(token);
  EXPECT_THAT(search({{"file:///a.pl", text}}, *token), ElementsAre("0:3-0:7", "1:6-1:10"));
}

} // namespace
} // namespace vandrel::ide::references
