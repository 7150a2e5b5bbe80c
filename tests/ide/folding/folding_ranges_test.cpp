// Folds of a parsed document (data section, heredocs, region markers, tree
// constructs, POD) and the line heuristic without a tree.
#include "ide/folding/folding_ranges.hpp"

#include <gtest/gtest.h>

#include <string>

#include "parser/parse.hpp"

namespace vandrel::ide::folding {
namespace {

using K = FoldKind;

std::vector<FoldingRange> folds_of(const std::string& text) {
  const auto parsed = parser::parse(text);
  return folding_ranges(text, &parsed.tree);
}

TEST(FoldingRanges, ParsedDocuments) {
  struct Case {
    const char* text;
    std::vector<FoldingRange> expected;
  };
  const Case cases[] = {
      {"use strict;\nuse warnings;\nuse Foo;\n# region Setup\nsub f {\n  1;\n}\n# endregion\n",
       {{3, 7, K::Region}, {0, 1, K::Imports}, {4, 5, K::Plain}, {4, 5, K::Plain}}},
      // a single use, or uses inside a block, are no import run
      {"use strict;\nif (1) {\n  use A;\n  use B;\n}\n", {{1, 3, K::Plain}, {1, 3, K::Plain}}},
      // CR LF line ends; an unmatched endregion closes nothing
      {"# endregion\r\n#region\r\n1;\r\n#  endregion -- done\r\n", {{1, 3, K::Region}}},
      // markers must be whole words
      {"# regions\n1;\n# endregions\n", {}},
      // the data section folds from the line after its marker to the last
      {"1;\n__END__\na\nb\nc\n", {{2, 4, K::Comment}}},
      // POD folds from its first command to =cut, or to the end
      {"=head1 NAME\n\nx\n\n=cut\n1;\n=pod\n\ny\n", {{0, 4, K::Comment}, {6, 8, K::Comment}}},
      // a heredoc body of several lines; an anonymous sub in a call argument
      {"print <<EOT;\na\nb\nEOT\n", {{1, 2, K::Region}}},
      {"f(sub {\n  1;\n});\n", {{0, 1, K::Plain}, {0, 1, K::Plain}}},
  };
  for (const auto& c : cases) EXPECT_EQ(folds_of(c.text), c.expected) << c.text;
}

TEST(FoldingRanges, TextHeuristic) {
  const std::string text =
      "=head1 NAME\n\nx\n\n=cut\n\nsub g {\n  'a{' . $x\n  my $s = '}';\n  print 1; # }\n}\nsub h { 1 }\n";
  EXPECT_EQ(folding_ranges_from_text(text, 1000),
            (std::vector<FoldingRange>{{0, 4, K::Comment}, {6, 10, K::Region}}));
  // without a tree the normal answer is the heuristic
  EXPECT_EQ(folding_ranges(text, nullptr), folding_ranges_from_text(text, 1000));
  std::string many;
  for (int i = 0; i < 200; ++i) many += "sub s" + std::to_string(i) + " {\n  1;\n}\n";
  const auto capped = folding_ranges_from_text(many, kTextOnlyCap);
  ASSERT_EQ(capped.size(), 128u);
  for (const auto& r : capped) EXPECT_EQ(r.kind, K::Region);
  // nothing foldable in the tree: the heuristic answers (here nothing)
  EXPECT_TRUE(folds_of("1;\n").empty());
}

TEST(FoldingRanges, EveryRangeIsMultiLine) {
  const std::string text = "sub f { 1 }\nmy %h = (a => 1);\nprint <<A;\nx\nA\n__DATA__\n";
  for (const auto& r : folds_of(text)) EXPECT_LT(r.start_line, r.end_line);
}

} // namespace
} // namespace vandrel::ide::folding
