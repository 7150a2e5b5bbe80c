// The line scan behind the outline, workspace search and lenses of a
// document without a tree: one match per kind per line, anchored at the
// line's start, byte spans within the line.
#include "ide/symbols/text_matches.hpp"

#include <gtest/gtest.h>

namespace vandrel::ide::symbols {
namespace {

using K = TextMatchKind;

TEST(TextMatches, FindsDeclarationsAtLineStarts) {
  struct Case {
    const char* text;
    std::vector<TextMatch> expected;
  };
  const Case cases[] = {
      {"package Foo::Bar 1.02;\n", {{"Foo::Bar", 0, 8, 16, K::Package}}},
      {"  package   Foo;\n", {{"Foo", 0, 12, 15, K::Package}}},
      {"sub parse {\n", {{"parse", 0, 4, 9, K::Subroutine}}},
      // perl defines Foo::bar, not Foo
      {"sub Foo::bar {\n", {{"Foo::bar", 0, 4, 12, K::Subroutine}}},
      {"our %opts = ();\n", {{"%opts", 0, 4, 9, K::Variable}}},
      {"my ($x, $y);\n", {}},
      {"use constant PI => 3.14;\n", {{"PI", 0, 13, 15, K::Constant}}},
      {"use constant pi => 3;\n", {}},
      // anchored: the second statement on a line is not seen
      {"package X; our $VERSION = 1;\n", {{"X", 0, 8, 9, K::Package}}},
      {"# sub not_code {}\nprint 'sub x';\n", {}},
      // line numbers count line feeds; a CR before one is not part of the line
      {"\r\n\nsub a {}\r\nmy $b;", {{"a", 2, 4, 5, K::Subroutine}, {"$b", 3, 3, 5, K::Variable}}},
      // Unicode word characters
      {"sub caf\xc3\xa9 {}\n", {{"caf\xc3\xa9", 0, 4, 9, K::Subroutine}}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect_text_matches(c.text), c.expected) << c.text;
}

TEST(TextMatches, MalformedBytesKeepOffsets) {
  const auto found = collect_text_matches("\xff sub x\nsub y { \xfe }\n");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (TextMatch{"y", 1, 4, 5, K::Subroutine}));
}

} // namespace
} // namespace vandrel::ide::symbols
