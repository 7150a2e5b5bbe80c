// Selection ranges, linked editing, on-type indentation and inline values:
// the text scans behind the editor's small aids.
#include <gtest/gtest.h>

#include "ide/editing/inline_values.hpp"
#include "ide/editing/line_positions.hpp"
#include "ide/editing/linked_editing.hpp"
#include "ide/editing/on_type.hpp"
#include "ide/editing/selection_ranges.hpp"

namespace vandrel::ide::editing {
namespace {

std::vector<std::string> texts(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
  std::vector<std::string> out;
  for (const auto& [s, e] : ranges) out.emplace_back(text.substr(s, e - s));
  return out;
}

TEST(SelectionRanges, ChainsGrowOutwards) {
  const struct {
    std::string text;
    std::string at;
    std::size_t shift;
    std::vector<std::string> chain;
  } cases[] = {
      {"my $x = $h{key};\n", "key", 1, {"key", "{key}", "$h{key}", "my $x = $h{key};", "my $x = $h{key};\n"}},
      {"my $v = $ref->{key};\n", "key", 0, {"key", "{key}", "$ref->{key}", "my $v = $ref->{key};", "my $v = $ref->{key};\n"}},
      {"say \"a \\\"b\\\" c\";\n", "c\"", 0,
       {"c", "a \\\"b\\\" c", "\"a \\\"b\\\" c\"", "say \"a \\\"b\\\" c\";", "say \"a \\\"b\\\" c\";\n"}},
      {"sub add ($x, $y) {\n  $x + $y;\n}\n", "$y)", 1,
       // The word takes its sigil in; then the line, the sub (the statement
       // the signature is in ends with the sub's `}`).
       {"$y", "($x, $y)", "add ($x, $y)", "sub add ($x, $y) {", "sub add ($x, $y) {\n  $x + $y;\n}",
        "sub add ($x, $y) {\n  $x + $y;\n}\n"}},
      // The statement stays in its block: a sub without a `;` in it is not
      // run on into the next sub's body.
      {"sub a { f(1) }\nsub b {\n  my $y = 2;\n}\n", "1)", 0,
       {"1", "(1)", "f(1)", " f(1) ", "{ f(1) }", "a { f(1) }", "sub a { f(1) }", "sub a { f(1) }\nsub b {\n  my $y = 2;\n}\n"}},
      // A block statement ends with its last block, `else` going on from it.
      {"if ($x) {\n  g();\n}\nelse {\n  h();\n}\nmy $z;\n", "if", 0,
       {"if", "if ($x) {", "if ($x) {\n  g();\n}\nelse {\n  h();\n}",
        "if ($x) {\n  g();\n}\nelse {\n  h();\n}\nmy $z;\n"}},
      {"", "", 0, {""}},
  };
  for (const auto& c : cases) {
    const std::size_t offset = c.text.find(c.at) + c.shift;
    EXPECT_EQ(texts(c.text, selection_chain(c.text, offset)), c.chain) << c.text;
  }
}

TEST(SelectionRanges, EveryRangeHoldsTheOneBefore) {
  const std::string text = "package A;\nsub f {\n  my %h = (a => [1, 2]);\n  return $h{a}[0];\n}\n1;\n";
  for (std::size_t o = 0; o <= text.size(); ++o) {
    const auto chain = selection_chain(text, o);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.back(), (std::pair<std::size_t, std::size_t>{0, text.size()}));
    for (std::size_t i = 0; i < chain.size(); ++i) {
      EXPECT_LE(chain[i].first, o);
      EXPECT_GE(chain[i].second, o);
      if (i > 0) {
        EXPECT_TRUE(chain[i].first <= chain[i - 1].first && chain[i].second >= chain[i - 1].second);
        EXPECT_NE(chain[i], chain[i - 1]);
      }
    }
  }
}

// A line's range ends before its CRLF: no position past the line's last
// character, which an editor would place on the next line or reject.
TEST(SelectionRanges, LinesEndingInCrLfEndAtTheirLastCharacter) {
  const std::string text = "use strict;\r\nmy $x = 1;\r\n";
  const LinePositions lines(text);
  for (std::size_t o = 0; o <= text.size(); ++o) {
    const auto chain = selection_chain(text, o);
    for (const auto& [s, e] : chain) {
      const auto r = lines.range(s, e);
      for (const auto& p : {r.start, r.end}) {
        if (p.line + 1 < lines.line_count()) {
          EXPECT_LE(p.character, lines.line_text(p.line).size()) << o;
        }
      }
    }
  }
  EXPECT_EQ(lines.position(11).character, 11u);  // the carriage return
  EXPECT_EQ(lines.position(12).character, 11u);  // between it and the line feed
  EXPECT_EQ(lines.position(13).line, 1u);
  EXPECT_EQ(lines.position(13).character, 0u);
}

TEST(LinkedEditing, OnlyPlacesThatMustHoldTheSameText) {
  const struct {
    std::string text;
    std::size_t offset;
    std::vector<std::string> linked; // the text of each range, with its offset
    std::vector<std::size_t> starts;
  } cases[] = {
      {"s/foo/bar/;\n", 1, {"/", "/", "/"}, {1, 5, 9}},
      {"s/foo/bar/;\n", 9, {"/", "/", "/"}, {1, 5, 9}},
      {"tr|a-z|A-Z|;\n", 6, {"|", "|", "|"}, {2, 6, 10}},
      {"my @w = qw|a b|;\n", 10, {"|", "|"}, {10, 14}},
      {"$x = m!a\\!b!;\n", 6, {"!", "!"}, {6, 11}},
      {"print <<\"EOT\";\nhello\nEOT\n", 9, {"EOT", "EOT"}, {9, 21}},
      {"print <<~EOT;\n  hi\n  EOT\n", 7, {"EOT", "EOT"}, {9, 21}},
      // Not the same text: brackets, angle brackets, quotes of two strings.
      {"foo(bar(1), 2);\n", 3, {}, {}},
      {"m{a}g;\n", 1, {}, {}},
      {"my @l = <$fh>;\n", 8, {}, {}},
      {"print \"a\", \"b\";\n", 8, {}, {}},
      {"is/x/;\n", 2, {}, {}},
      // Without `~` perl wants the terminator at the line's start.
      {"print <<EOT;\n  EOT\nEOT\n", 8, {"EOT", "EOT"}, {8, 19}},
      {"$x = s/a/b;\n", 6, {}, {}},
      {"my $x = 1;\n", 3, {}, {}},
  };
  for (const auto& c : cases) {
    const auto ranges = linked_editing_ranges(c.text, c.offset);
    EXPECT_EQ(texts(c.text, ranges), c.linked) << c.text;
    std::vector<std::size_t> starts;
    for (const auto& r : ranges) starts.push_back(r.first);
    EXPECT_EQ(starts, c.starts) << c.text;
  }
}

TEST(OnType, IndentationFollowsTheLinesAbove) {
  const IndentOptions four{4, true};
  const IndentOptions tabs{4, false};
  const struct {
    std::string text;
    std::uint32_t line;
    char32_t trigger;
    IndentOptions options;
    std::optional<IndentEdit> edit;
  } cases[] = {
      {"    if ($x) {\n\n", 1, '\n', four, IndentEdit{1, 0, "        "}},
      {"    if ($x) {\n        }\n", 1, '}', four, IndentEdit{1, 8, "    "}},
      {"    if ($x) {  \n", 1, '\n', four, IndentEdit{1, 0, "        "}},
      {"\tif ($x) {\n\n", 1, '\n', tabs, IndentEdit{1, 0, "\t\t"}},
      {"\tfoo();\n  \n", 1, '\n', four, IndentEdit{1, 2, "\t"}},
      {"  my $self = shift;\n\n", 1, '\n', IndentOptions{2, true}, IndentEdit{1, 0, "  "}},
      {"x\n", 0, '\n', four, std::nullopt},
      {"foo();\n    }\n", 1, '}', four, IndentEdit{1, 4, ""}},
      {"}\n", 0, '}', four, std::nullopt},
      // Braces in strings, comments, qw{} and quantifiers do not open blocks.
      {"  sub f {\n    my $s = '{'; # {\n    my @w = qw{a b}; /x{2,5}/;\n        }\n", 3, '}', four,
       IndentEdit{3, 8, "  "}},
      {"print <<\"EOT\";\n  {\n\nEOT\n", 2, '\n', four, std::nullopt},
      {"=head1 X\n  a {\n\n=cut\n", 2, '\n', four, std::nullopt},
      {"if (1) {\n", 1, ';', four, std::nullopt},
      // The edit ends after the white space in UTF-16 units.
      {"  a {\n\xE3\x80\x80" "b\n", 1, '\n', four, IndentEdit{1, 1, "      "}},
  };
  for (const auto& c : cases) EXPECT_EQ(on_type_edit(c.text, c.line, c.trigger, c.options), c.edit) << c.text;
}

TEST(InlineValues, VariablesOfTheCodeOnly) {
  const struct {
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"my $total = $total + @items;\n", {"$total", "$total", "@items"}},
      {"print \"$x\"; # $y\nmy $z = '$w';\n", {"$z"}},
      {"=pod\n\n$in_pod\n\n=cut\nmy $after;\n", {"$after"}},
      {"print $Foo::Bar, $1, $$, $#list, @{$ref}, $_, %h;\n", {"$Foo::Bar", "$ref", "$_", "%h"}},
      {"my $s = <<EOT;\n$inside\nEOT\n$out;\n", {"$s", "$out"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const auto& v : inline_variables(c.text, 0, c.text.size())) {
      names.push_back(v.name);
      EXPECT_EQ(c.text.substr(v.start, v.end - v.start), v.name);
    }
    EXPECT_EQ(names, c.names) << c.text;
  }
  // Only what starts in the stretch asked for.
  const std::string text = "my $a;\nmy $b;\nmy $c;\n";
  std::vector<std::string> names;
  for (const auto& v : inline_variables(text, 7, 14)) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string>{"$b"}));
}

} // namespace
} // namespace vandrel::ide::editing
