// Test discovery's name and file rules, the TAP reader and the skeleton
// generator.
#include <gtest/gtest.h>

#include "ide/testing/tap.hpp"
#include "ide/testing/test_discovery.hpp"
#include "ide/testing/test_runner.hpp"
#include "ide/testing/test_skeleton.hpp"
#include "parser/parse.hpp"

namespace vandrel::ide::testing {
namespace {

TEST(TestDiscovery, NamesAndFiles) {
  for (const char* yes : {"test", "test_ok", "check_test", "TestParser", "parserTest"}) EXPECT_TRUE(is_test_name(yes)) << yes;
  // "testing" starts with "test" and still fails, so the prefix alone is not enough, while "test"
  // as the whole name passes.
  for (const char* no : {"testing", "tes", "util", "Tes"}) EXPECT_FALSE(is_test_name(no)) << no;
  for (const char* yes : {"file:///w/t/basic.t", "file:///w/x/a_test.pl", "file:///w/FooTest.pl",
                          "file:///w/test_x.pl", "file:///w/tests/helper.pm", "file:///w/t/lib/H.pm"})
    EXPECT_TRUE(is_test_file_uri(yes)) << yes;
  // Directories count by their whole name, so tester is not taken for tests.
  for (const char* no : {"file:///w/lib/Foo.pm", "file:///w/tester/x.pl"}) EXPECT_FALSE(is_test_file_uri(no)) << no;
}

// Discovery goes into if, elsif, else and loop blocks but not into package blocks or the bodies of
// other subs, and an anonymous sub gives no item. Items come in source order, and a name defined
// twice is listed twice.
TEST(TestDiscovery, WhereTestsAreFound) {
  const std::string text =
      "sub test_top { 1 }\n"
      "if ($x) { sub test_in_if { 1 } } elsif ($y) { sub test_in_elsif { 1 } } else { sub test_in_else { 1 } }\n"
      "for my $i (1) { sub test_in_loop { 1 } }\n"
      "package P { sub test_in_package { 1 } }\n"
      "sub outer { sub test_nested { 1 } }\n"
      "my $anon = sub { 1 };\n"
      "sub test_top { 2 }\n";
  const auto parsed = parser::parse(text);
  // lib/Foo.pm is no test file by the URI rule above, so the answer is a flat list of subs with no
  // File item around them.
  const auto items = discover_tests(parsed.tree, text, "file:///w/lib/Foo.pm");
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.label);
  EXPECT_EQ(names, (std::vector<std::string>{"test_top", "test_in_if", "test_in_elsif", "test_in_else",
                                             "test_in_loop", "test_top"}));
  EXPECT_EQ(items.front().id, "file:///w/lib/Foo.pm::test_top");
  // A test file with no tests still has its item; an empty one ends at 0:0.
  const auto empty = discover_tests(parser::parse("").tree, "", "file:///w/t/empty.t");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].kind, TestKind::File);
  EXPECT_EQ(empty[0].end, (base::LineCol{0, 0}));
  EXPECT_TRUE(empty[0].children.empty());
}

// The id is cut at its first ::, so both a and b go from the last row. A localhost host is dropped
// like an empty one, and an absolute path ignores the root.
TEST(TestRunner, FileOfATestId) {
  // A URI's path is percent-decoded; a relative path counts from the
  // workspace root, never from the server's own directory.
  struct Row {
    const char* id;
    const char* root;
    const char* file;
  } rows[] = {
      {"file:///w/t/two%20words.t::test_ok", "/w", "/w/t/two words.t"},
      {"file:///w/t/basic.t", "/w", "/w/t/basic.t"},
      {"file://localhost/w/t/basic.t::x", "/w", "/w/t/basic.t"},
      {"t/basic.t::test_ok", "/w", "/w/t/basic.t"},
      {"/elsewhere/t/x.t::a::b", "/w", "/elsewhere/t/x.t"},
  };
  for (const auto& row : rows) EXPECT_EQ(test_file_of(row.id, row.root), std::filesystem::path(row.file)) << row.id;
}

TEST(Tap, ResultLines) {
  const auto results = parse_tap("/w/t/basic.t",
                                 "1..4\nok 1 - test_sum\nnot ok 2 - test_div\r\n    ok 1 - inner\nok 3\nok 4 \n# done\n");
  // Four of the seven lines are results: the 1..4 plan, the indented inner result and the # line
  // give none.
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].name, "/w/t/basic.t::- test_sum");
  EXPECT_EQ(results[0].status, TestStatus::Passed);
  EXPECT_EQ(results[1].name, "/w/t/basic.t::- test_div");
  EXPECT_EQ(results[1].status, TestStatus::Failed);
  // The message is the whole line, without the CR of its CR LF end.
  EXPECT_EQ(results[1].message, "not ok 2 - test_div");
  // "ok 3" has nothing after its number and gets the fallback name test; "ok 4 " has a trailing
  // space, so its name is present but empty.
  EXPECT_EQ(results[2].name, "/w/t/basic.t::test");
  EXPECT_EQ(results[3].name, "/w/t/basic.t::");
  EXPECT_FALSE(results[0].duration_ms);
}

TEST(TestSkeleton, TemplatesAndSubroutines) {
  EXPECT_EQ(TestGenerator().generate_test("add", 2),
            "use Test::More;\n\nsubtest 'add' => sub {\n    my $result = add('arg1', 'arg2');\n"
            "    ok(defined $result, 'Function returns defined value');\n};\n\ndone_testing();\n");
  EXPECT_EQ(TestGenerator("Test2::V0").generate_test("f", 0),
            "use Test2::V0;\n\nsubtest 'f' => sub {\n    my $result = f();\n    ok($result, 'Function returns value');\n};"
            "\n\ndone_testing();\n");
  // Framework names are matched by case, and one that is not known falls back to Test::More. rfind
  // from position 0 looks at the prefix only.
  EXPECT_EQ(TestGenerator("test2::v0").generate_test("f", 0).rfind("use Test::More;", 0), 0u);
  const std::string text =
      "use feature 'signatures';\nsub add ($x, $y) { $x + $y }\nsub old { my ($a) = @_ }\n"
      "package P { sub in_pkg { 1 } }\nsub outer { sub inner { 1 } }\n";
  const auto subs = TestGenerator::find_subroutines(parser::parse(text).tree);
  // Four, not five: inner is left out because the search does not enter sub bodies, though it does
  // enter package blocks, unlike test discovery. Only signature parameters count, so old, which
  // unpacks @_, has 0.
  ASSERT_EQ(subs.size(), 4u);
  EXPECT_EQ(subs[0].name, "add");
  EXPECT_EQ(subs[0].parameter_count, 2u);
  EXPECT_EQ(subs[1].parameter_count, 0u);
  EXPECT_EQ(subs[2].name, "in_pkg");
  EXPECT_EQ(subs[3].name, "outer");
}

} // namespace
} // namespace vandrel::ide::testing
