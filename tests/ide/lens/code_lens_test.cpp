// Code lenses: which declarations get which lens, what each carries, how a
// references lens resolves, and how uses are counted.
#include "ide/lens/code_lens.hpp"

#include <gtest/gtest.h>

#include "parser/parse.hpp"

namespace vandrel::ide::lens {
namespace {

// Feeds Perl snippets to the two lens producers, one walking a parsed tree and one scanning plain
// text, and reduces their lenses to Seen values that compare whole. A run lens carries its command
// from the start, while a references lens carries only data: name, kind, URI and position. That
// data becomes a command in resolve_code_lens once a count is given, and the last two tests cover
// the counting, again over a tree and over text.
struct Seen {
  std::string what; // the command, or "refs:NAME"
  base::WireRange range;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen> seen(const std::vector<CodeLens>& lenses) {
  std::vector<Seen> out;
  // A lens without a command must carry data, since the name is read from it unchecked. The
  // "refs:" prefix keeps such a name from being mistaken for a command.
  for (const auto& l : lenses) out.push_back({l.command ? l.command->command : "refs:" + l.data->name, l.range});
  return out;
}

std::vector<CodeLens> lenses_of(const std::string& text, const std::string& uri) {
  const auto parsed = parser::parse(text);
  return tree_code_lenses(text, uri, parsed.tree);
}

// An empty range: lenses from the tree mark only the point where a declaration starts.
base::WireRange at(std::uint32_t line, std::uint32_t character) { return {{line, character}, {line, character}}; }

TEST(CodeLens, TestFileLensesInOrderAndOnlyRunnableCommands) {
  const std::string uri = "file:///w/t/basic.t";
  const std::string text =
      "#!/usr/bin/perl\n"
      "use Test::More;\n"
      "sub test_parse { ok(1) }\n"
      "sub helper { 1 }\n"
      "subtest 'parses input' => sub { ok(1) };\n"
      "done_testing;\n";
  const auto lenses = lenses_of(text, uri);
  // No debug lens and no subtest lens: neither command runs anything.
  const std::vector<Seen> expected = {
      {"perl.runFile", {}},
      {"perl.runTestFile", {}},
      {"perl.runTest", {{2, 0}, {2, 24}}},
      {"refs:test_parse", at(2, 0)},
      {"refs:helper", at(3, 0)},
  };
  EXPECT_EQ(seen(lenses), expected);
  // The size is asserted so that the indexing below stays in bounds.
  ASSERT_EQ(lenses.size(), 5u);
  EXPECT_EQ(lenses[0].command->title, "\u25B6 Run Script");
  EXPECT_EQ(std::get<std::string>(lenses[0].command->arguments->at(0)), uri);
  EXPECT_EQ(std::get<std::string>(lenses[1].command->arguments->at(0)), uri);
  // A single test is addressed as the file's URI, "::" and the sub's name, where the two file
  // lenses pass the bare URI.
  EXPECT_EQ(std::get<std::string>(lenses[2].command->arguments->at(0)), uri + "::test_parse");
  // The references lens names where find-references starts: the name.
  EXPECT_EQ(lenses[3].data->uri, uri);
  // Column 4 is just past "sub ", while the lens itself sits at column 0.
  EXPECT_EQ(lenses[3].data->position, (base::WirePosition{2, 4}));
  EXPECT_EQ(lenses[3].data->kind, "subroutine");
}

TEST(CodeLens, RunScriptLensNeedsAFirstLineNamingPerl) {
  const struct {
    const char* text;
    bool runs;
  } cases[] = {
      {"#!/usr/bin/perl\n1;\n", true},
      {"#!/usr/bin/env perl -w\n1;\n", true},
      {"#!/bin/sh\n# started by perl\n", false},
      {"#!/usr/bin/env Perl\n", false},
      {"# perl\n1;\n", false},
      {"use strict; # #!perl\n", false},
  };
  for (const auto& c : cases) {
    const auto lenses = lenses_of(c.text, "file:///w/bin/x.pl");
    // The run lens counts only in first place. The checks before it cover files with no lens at
    // all and files whose first lens has no command yet.
    const bool runs = !lenses.empty() && lenses[0].command && lenses[0].command->command == "perl.runFile";
    EXPECT_EQ(runs, c.runs) << c.text;
  }
}

TEST(CodeLens, WalkReachesDeclarationsAtTopLevelPackagesAndSubBodies) {
  const struct {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"package Foo { sub bar {} }\n", {"refs:Foo", "refs:bar"}},
      {"package Foo;\nsub bar {}\n", {"refs:Foo", "refs:bar"}},
      {"sub outer { sub inner {} }\n", {"refs:outer", "refs:inner"}},
      {"my $cb = sub { 1 };\n", {}},
      {"if ($x) { sub hidden {} }\n", {}},
      {"BEGIN { sub early {} }\n", {}},
      {"sub Foo::test_x {}\n", {"refs:Foo::test_x"}}, // the full name is not test-like
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const auto& s : seen(lenses_of(c.text, "file:///w/lib/Foo.pm"))) names.push_back(s.what);
    EXPECT_EQ(names, c.names) << c.text;
  }
}

TEST(CodeLens, TestLikeNames) {
  const struct {
    const char* name;
    const char* uri;
    bool test;
  } cases[] = {
      {"test_parse", "file:///x.pm", true}, {"parse_test", "file:///x.pm", true}, {"t_x", "file:///x.pm", true},
      {"test", "file:///x.pm", true},       {"testing", "file:///x.pm", false},   {"ok_parse", "file:///x.t", true},
      {"ok_parse", "file:///x.pm", false},  {"is_x", "file:///x.t", true},        {"like_x", "file:///x.t", true},
      {"can_x", "file:///x.t", true},       {"ok", "file:///x.t", false},         {"ok_parse", "file:///x.T", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_test_like_name(c.name, c.uri), c.test) << c.name << " " << c.uri;
}

TEST(CodeLens, TextScanLensesSitOnTheNames) {
  const std::string text = "package Foo::Bar;\r\nsub Foo::baz {\r\n}\r\n  sub qux { }\nmy $x;\n";
  const auto lenses = text_code_lenses(text, "file:///w/x.pm");
  // Unlike the tree lenses, these cover the name itself: "package " takes 8 columns and Foo::Bar
  // another 8, giving 8 to 16. Indentation is allowed, so qux starts at column 6.
  const std::vector<Seen> expected = {
      {"refs:Foo::Bar", {{0, 8}, {0, 16}}},
      {"refs:Foo::baz", {{1, 4}, {1, 12}}},
      {"refs:qux", {{3, 6}, {3, 9}}},
  };
  EXPECT_EQ(seen(lenses), expected);
  EXPECT_EQ(lenses[0].data->kind, "package");
  EXPECT_EQ(lenses[1].data->position, (base::WirePosition{1, 4}));
}

TEST(CodeLens, ResolveTitlesTheCountAndPointsAtTheName) {
  // Range and position differ on purpose, so a command built from the lens's range instead of its
  // data would fail.
  const CodeLens refs{at(4, 0), std::nullopt, LensData{"go", "subroutine", "file:///w/x.pm", base::WirePosition{4, 4}}};
  const struct {
    std::uint64_t count;
    const char* title;
  } cases[] = {{0, "0 references"}, {1, "1 reference"}, {2, "2 references"}, {17, "17 references"}};
  // Only a count of exactly 1 takes the singular; 0 is plural.
  for (const auto& c : cases) {
    const auto resolved = resolve_code_lens(refs, c.count);
    ASSERT_TRUE(resolved.command);
    EXPECT_EQ(resolved.command->title, c.title);
    EXPECT_EQ(resolved.command->command, "editor.action.findReferences");
    // The order is part of the contract: the URI first, then the position.
    const std::vector<LensArgument> args{std::string("file:///w/x.pm"), base::WirePosition{4, 4}};
    EXPECT_EQ(resolved.command->arguments, args);
    EXPECT_EQ(resolved.range, refs.range);
  }
  // A lens with a command, or without data, is left as it is.
  CodeLens run{{}, LensCommand{"\u25B6 Run Script", "perl.runFile", std::nullopt, std::nullopt}, std::nullopt};
  EXPECT_EQ(resolve_code_lens(run, 3).command->title, "\u25B6 Run Script");
  EXPECT_FALSE(resolve_code_lens(CodeLens{}, 3).command);
}

TEST(CodeLens, CountsUsesInTreesNotTheDeclaration) {
  const struct {
    const char* text;
    const char* name;
    const char* kind;
    std::uint64_t count;
  } cases[] = {
      {"sub foo { 1 }\nfoo();\n", "foo", "subroutine", 1},
      {"sub foo {}\nmy $x = foo(1);\nPkg::foo();\n$obj->foo;\nmy $r = \\&foo;\n", "foo", "subroutine", 4},
      {"sub foo {}\nif ($x) { foo() } else { while (1) { foo() } }\n", "foo", "subroutine", 2},
      {"sub foo {}\n", "foo", "subroutine", 0},
      {"use Foo;\nFoo->new;\nmy $x = Foo::Bar->new;\n", "Foo", "package", 2},
  };
  for (const auto& c : cases) {
    const auto parsed = parser::parse(c.text);
    EXPECT_EQ(count_tree_references(parsed.tree, c.name, c.kind), c.count) << c.text;
  }
}

TEST(CodeLens, CountsUsesInTextLiterally) {
  const struct {
    const char* text;
    const char* name;
    const char* kind;
    std::uint64_t count;
  } cases[] = {
      {"foo(); &foo; foo ();", "foo", "subroutine", 3},
      {"&foo(1)", "foo", "subroutine", 2},
      {"use Foo; Foo->new;", "Foo", "package", 2},
      {"use Foo::Bar; Foo::Bar->new; bless {}, 'Foo';", "Foo", "package", 1},
      {"AxB AB A+B", "A+B", "package", 0},
      {"print A+B->x; A+B-> y", "A+B", "package", 2},
      {"x xy x", "x", "unknown", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(count_text_references(c.text, c.name, c.kind), c.count) << c.text;
}

} // namespace
} // namespace vandrel::ide::lens
