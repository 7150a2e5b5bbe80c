// The offline engine end to end on small documents: what is offered, in
// which order, with which replacement span; what is refused.
#include "ide/inline_rules/engine.hpp"

#include <gtest/gtest.h>

namespace vandrel::ide::inline_rules {
namespace {

// insert | filter | range, one line per item.
std::string render(const std::vector<InlineCompletionItem>& items) {
  std::string out;
  for (const auto& item : items) {
    out += item.insert_text + " | " + item.filter_text.value_or("-");
    if (item.range)
      out += " | (" + std::to_string(item.range->start_line) + "," + std::to_string(item.range->start_character) +
             ")-(" + std::to_string(item.range->end_line) + "," + std::to_string(item.range->end_character) + ")";
    out += "\n";
  }
  return out;
}

struct Case {
  const char* name;
  std::string text;
  std::uint32_t line;
  std::uint32_t character;
  std::string expected;
  InlineCompletionEnvironment env = {};
};

TEST(InlineEngine, OffersWhatTheLineBegins) {
  const std::vector<Case> cases = {
      {"in a string", "my $s = \"abc\";", 0, 10, ""},
      {"in a comment", "print 1; # note", 0, 15, ""},
      {"in POD", "=head1 NAME\n\nFoo\n\n=cut\n", 2, 1, ""},
      {"unfinished match", "if ($x =~ /abc", 0, 14, ""},
      {"interpreter path", "#!/", 0, 3, "/usr/bin/env perl | perl | (0,2)-(0,3)\n"},
      {"lone hash", "#", 0, 1, ""},
      {"pragmas", "use ", 0, 4, "strict; | strict\nwarnings; | warnings\nfeature ':5.36'; | feature\n"},
      {"one pragma", "use w", 0, 5, "warnings; | warnings | (0,4)-(0,5)\n"},
      {"lower-case module", "use data", 0, 8, "", {{"Data::Dumper"}, {}}},
      {"module names",
       "use Data::",
       0,
       10,
       "Data::Dumper; | Data::Dumper | (0,4)-(0,10)\nData::Printer; | Data::Printer | (0,4)-(0,10)\n",
       {{"Data::Printer", "Data::Dumper", ""}, {}}},
      {"empty document", "", 0, 0,
       "#!/usr/bin/env perl\nuse strict;\nuse warnings;\n\n | perl\nuse strict;\nuse warnings;\n\n | strict\n"},
      // Above code, `use strict;` may break what follows: perl -c rejects
      // `$VERSION = 1;` under it ("Global symbol "$VERSION" requires ...").
      {"no file header above code", "\npackage P;\n$VERSION = 1;\n", 0, 0, ""},
      {"constructor return", "package Foo;\nsub new {\n    my $self = {};\n    return \n}\n", 3, 11,
       "$self; | $self\n"},
      {"database handle", "use DBI;\nmy $dbh = DBI->connect($dsn);\n$dbh->pre", 2, 9,
       "prepare() | prepare | (2,6)-(2,9)\n"},
      {"statement handle", "use DBI;\nmy $sth = $dbh->prepare($sql);\n$sth->", 2, 6,
       "execute() | execute\nfetchrow_hashref() | fetchrow_hashref\nfetchrow_array() | fetchrow_array\nfinish() | "
       "finish\n"},
      {"loop over an array", "my @items = (1, 2);\nfor ", 1, 4, "my $item (@items) {\n    \n} | @items\n"},
      {"loop element ies", "my @categories = ();\nfor ", 1, 4, "my $category (@categories) {\n    \n} | @categories\n"},
      {"loop element xes", "my @boxes = ();\nfor ", 1, 4, "my $box (@boxes) {\n    \n} | @boxes\n"},
      {"loop element us", "my @status = ();\nfor ", 1, 4, "my $item (@status) {\n    \n} | @status\n"},
      {"loop over a hash", "my %user_by_id = ();\nforeach ", 1, 8, "my $id (keys %user_by_id) {\n    \n} | %user_by_id\n"},
      {"character past the line end", "use ", 0, 9, ""},
      {"own methods", "package Foo;\nsub new { bless {}, shift }\nsub run { 1 }\nsub go {\n    $self->\n}\n", 4, 11,
       "new() | new\nrun() | run\n"},
      {"unknown class", "Foo::Bar->ne", 0, 12, "new() | new | (0,10)-(0,12)\n"},
      {"indexed class without a match", "Foo::Bar->zz", 0, 12, "", {{}, {{"Foo::Bar", "baz"}}}},
      {"indexed class", "Foo::Bar->", 0, 10, "baz() | baz\n", {{}, {{"Foo::Bar", "baz"}}}},
      {"assignment", "my $total = 1;\nmy $count = ", 1, 12, "$total; | $total\n"},
      {"assignment of itself", "my $count = ", 0, 12, ""},
      {"sub body", "sub get_name", 0, 12, " {\n    my $self = shift;\n    return $self->{name};\n} | {\n"},
      {"guard", "sub f {\n    my $is_ready = 1;\n    return unless ", 2, 18, "$is_ready; | $is_ready\n"},
      {"condition", "my $count = 1;\nif (", 1, 4, "$count) {\n    \n} | $count\n"},
      // A return at a file's top level stops perl ("Can't return outside
      // a subroutine"); in a sub it is offered after the assertion.
      {"test blank line", "use Test::More;\nmy $got = f();\n", 2, 0, "ok($got, 'test description'); | ok\n"},
      {"test blank line in a sub", "use Test::More;\nsub check {\n    my $got = f();\n\n}\n", 3, 0,
       "ok($got, 'test description'); | ok\nreturn $got; | $got\n"},
      {"done testing", "use Test::More;\nok(1);\n", 2, 0, "done_testing(); | done_testing\n"},
      // perl compiles `my $x =\n ok(...);$got;`, as one statement whose
      // value is the assertion's: a line that goes on from the one above
      // takes no statement.
      {"continued declaration", "use Test::More;\nmy $got = 1;\nmy $x =\n    $got;\n", 3, 4, ""},
      {"else after a block", "use Test::More;\nmy $got = 1;\nif ($got) {\n}\nelse {\n}\n", 4, 0, ""},
      {"subtest", "use Test2::V0;\nsubtest ", 1, 8, "'test description' => sub {\n    \n}; | subtest\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render(get_inline_completions(c.text, c.line, c.character, c.env)), c.expected) << c.name;
}

TEST(InlineEngine, KeepsAtMostFiveDistinctItems) {
  InlineCompletionEnvironment env;
  for (const char* m : {"A1", "A2", "A3", "A4", "A5", "A6", "A7"}) env.module_names.push_back(m);
  const auto items = get_inline_completions("use A", 0, 5, env);
  EXPECT_EQ(render(items), "A1; | A1 | (0,4)-(0,5)\nA2; | A2 | (0,4)-(0,5)\nA3; | A3 | (0,4)-(0,5)\n"
                           "A4; | A4 | (0,4)-(0,5)\nA5; | A5 | (0,4)-(0,5)\n");
}

TEST(InlineEngine, ProbeDropsInsertionsThatDamageTheStatement) {
  // perl accepts `for (@items) {}`; the loop head inserted before its
  // parenthesis would not parse, so the only candidate goes.
  EXPECT_EQ(render(get_inline_completions("my @items;\nfor (@items) {}\n", 1, 4, {})), "");
  EXPECT_EQ(render(get_inline_completions("my @items;\nfor \n", 1, 4, {})), "my $item (@items) {\n    \n} | @items\n");
  // The document already has an error elsewhere; the pragma still survives.
  EXPECT_EQ(render(get_inline_completions("my $x = ;\nuse w", 1, 5, {})), "warnings; | warnings | (1,4)-(1,5)\n");
}

TEST(InlineEngine, ReplacementRanges) {
  std::vector<InlineCompletionItem> items = {InlineCompletionItem::of("$total;", "$total"),
                                             InlineCompletionItem::of("other", "x"),
                                             {"kept", std::nullopt, std::nullopt, InlineRange{0, 0, 0, 1}}};
  const auto out = apply_replacement_ranges(items, "return $to", 3, 10);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].range, (InlineRange{3, 7, 3, 10}));
  EXPECT_FALSE(out[1].range);
  EXPECT_EQ(out[2].range, (InlineRange{0, 0, 0, 1}));
}

TEST(InlineEngine, ParseDamageCounts) {
  EXPECT_EQ(parse_damage_for_probe("my $x = 1;\n"), ParseDamage{});
  const ParseDamage broken = parse_damage_for_probe("my $x = ;\n");
  EXPECT_GT(broken.parse_errors, 0u);
}

} // namespace
} // namespace vandrel::ide::inline_rules
