// Module rename planning: which constructs are rewritten, which mentions are
// reported as left alone, and applying a plan (CRLF line endings kept).
#include "perl/modules/module_rename.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vandrel::perl {

// The test library finds this by the namespace of its argument, so it has to stay in
// vandrel::perl, outside the unnamed namespace. The context is cast because a scoped enum has no
// stream output of its own.
void PrintTo(const ModuleMention& m, std::ostream* os) {
  *os << "{line " << m.line << ", " << m.start_col << ".." << m.end_col << ", context "
      << static_cast<int>(m.context) << "}";
}
// Lets a failed comparison show the columns and the new text in readable form; it has to stay in
// this namespace for the same reason as the overload above.
void PrintTo(const ModuleLineEdit& e, std::ostream* os) {
  *os << "{line " << e.line << ", " << e.start_col << ".." << e.end_col << ", \"" << e.new_text << "\"}";
}

namespace {

// The line after the plan, or the line itself when the plan has no edit.
std::string rewrite(std::string_view line, std::string_view from = "Old::Name", std::string_view to = "New::Name") {
  // Only the edits are used here. What the plan leaves alone is dropped, and
  // ReportsMentionsItLeavesAlone checks that side.
  const auto plan = plan_module_rename_edits(line, from, to);
  return apply_module_rename_edits(line, plan.edits);
}

// A name written with the old apostrophe separator keeps it in the rewritten line.
// "Old::Name::Sub" after use or package is a module of its own and stays, while "Old::Name::run()"
// is a function inside the module and changes. "$Old::Name" also stays, since in Perl it is the
// variable Name of package Old.
TEST(ModuleRename, RewritesRecognisedConstructs) {
  const std::pair<std::string, std::string> cases[] = {
      {"use Old::Name qw(f);", "use New::Name qw(f);"},
      {"require Old::Name;", "require New::Name;"},
      {"use parent -norequire, 'Old::Name';", "use parent -norequire, 'New::Name';"},
      {"use base qw(Other Old::Name);", "use base qw(Other New::Name);"},
      {"our @ISA = ('Old::Name');", "our @ISA = ('New::Name');"},
      {"extends 'Old::Name';", "extends 'New::Name';"},
      {"with 'Old::Name';", "with 'New::Name';"},
      {"  with('Old::Name');", "  with('New::Name');"},
      {"package Old::Name;", "package New::Name;"},
      {"package Old::Name { }", "package New::Name { }"},
      {"Old::Name::run();", "New::Name::run();"},
      {"print $Old::Name::VERSION;", "print $New::Name::VERSION;"},
      {"x(Old::Name::a(), Old::Name::b());", "x(New::Name::a(), New::Name::b());"},
      {"sub Old::Name::helper { 1 }", "sub New::Name::helper { 1 }"},
      {"use Old'Name;", "use New'Name;"},
      {"Old'Name::f();", "New'Name::f();"},
      // Class-method calls in ordinary code.
      {"my $o = Old::Name->new;", "my $o = New::Name->new;"},
      {"Old::Name  ->new(Old::Name->x)", "New::Name  ->new(New::Name->x)"},
      {"Old::Name::->new", "New::Name::->new"},
      {"Old'Name->new", "New'Name->new"},
      // Qualified names after a `use` statement on the same line.
      {"use Old::Name; Old::Name::f();", "use New::Name; New::Name::f();"},
      {"use constant K => Old::Name::k();", "use constant K => New::Name::k();"},
      // Import keywords inside a line, not only at its start.
      {"eval { require Old::Name; 1 } or die;", "eval { require New::Name; 1 } or die;"},
      {"{ package Old::Name; sub f {} }", "{ package New::Name; sub f {} }"},
      {"BEGIN { no Old::Name }", "BEGIN { no New::Name }"},
      {"no Old::Name;", "no New::Name;"},
      // Left as they are.
      {"use Old::Name::Sub;", "use Old::Name::Sub;"},
      {"package Old::Name::Sub;", "package Old::Name::Sub;"},
      {"BEGIN { require Old::Name::Sub }", "BEGIN { require Old::Name::Sub }"},
      {"My::Old::Name::x();", "My::Old::Name::x();"},
      {"use Old::NameX;", "use Old::NameX;"},
      {"print 'Old::Name::x';", "print 'Old::Name::x';"},
      {"x(); # Old::Name::y", "x(); # Old::Name::y"},
      {"$Old::Name->method;", "$Old::Name->method;"},
      {"extendsOld::Name;", "extendsOld::Name;"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(rewrite(line), expected) << line;
}

// A mention covers the module name only: in "print 'Old::Name::x';" the span is 7..16 and leaves
// out the "::x". A quoted "Old::Name::Sub" is taken for another module and not reported, whereas
// "Old::Name::VERSION" does count as a mention of this one.
TEST(ModuleRename, ReportsMentionsItLeavesAlone) {
  struct Case {
    std::string line;
    // The expected mentions; their line is 0 throughout because each case is a single line.
    std::vector<ModuleMention> left;
  };
  using C = MentionContext;
  const Case cases[] = {
      {"print 'Old::Name::x';", {{0, 7, 16, C::String}}},
      {"x(); # Old::Name::y", {{0, 7, 16, C::Comment}}},
      {"my $c = 'Old::Name';", {{0, 9, 18, C::String}}},
      {"Old::Name::", {{0, 0, 9, C::Code}}},
      {"X(Old::Name)", {{0, 2, 11, C::Code}}},
      {"my $x = Old'Name;", {{0, 8, 16, C::Code}}},
      {"use Old::Name; print 'Old::Name::x';", {{0, 22, 31, C::String}}},
      {"x('Old::Name::VERSION');", {{0, 3, 12, C::String}}},
      {"print \"$Old::Name::Config\";", {{0, 8, 17, C::String}}},
      {"x(); # use Old::Name;", {{0, 11, 20, C::Comment}}},
      // No mentions: all rewritten, or not this module.
      {"my %v = ('Old::Name::Sub' => 1);", {}},
      {"print \"$Old::Name::Sub::x\";", {}},
      {"# see Old::Name::Sub::func", {}},
      {"use Old::Name; Old::Name->new; Old::Name::f();", {}},
      {"use Old::Name::Sub;", {}},
      {"$Old::Name = 1; @Old::Name = ();", {}},
      {"My::Old::Name->x;", {}},
      {"Old::NameX->x;", {}},
  };
  for (const auto& c : cases) {
    const auto plan = plan_module_rename_edits(c.line, "Old::Name", "New::Name");
    EXPECT_EQ(plan.left_alone, c.left) << c.line;
    // Ties the two answers together: a plan is complete exactly when it left no mention alone,
    // whether or not it has edits.
    EXPECT_EQ(plan.is_complete(), c.left.empty()) << c.line;
  }
}

TEST(ModuleRename, MentionColumnsIndexTheLineBeforeThePlan) {
  // The rewrite shortens the line before the mention; its columns do not move.
  const auto plan = plan_module_rename_edits("use Old::Name; print 'Old::Name::x';", "Old::Name", "N");
  // Must stop the test on a mismatch, because the next line reads the first edit.
  ASSERT_EQ(plan.edits.size(), 1u);
  EXPECT_EQ(plan.edits[0].new_text, "use N; print 'Old::Name::x';");
  // The new name is 8 bytes shorter, so in the rewritten line the quoted name would be at 14..23.
  // The plan reports 22..31, which is its place in the text the caller still has.
  EXPECT_EQ(plan.left_alone, (std::vector<ModuleMention>{{0, 22, 31, MentionContext::String}}));
  EXPECT_FALSE(plan.is_complete());
  EXPECT_TRUE(plan.mentions_module());
}

TEST(ModuleRename, NewNameContainingTheOldOneIsNotAMention) {
  const std::string text = "use A::B;\nA::B->new;\nA::B::f();\n";
  // Each rewritten name begins with the old one, so a search for leftovers must not count the text
  // that the plan itself puts in.
  const auto plan = plan_module_rename_edits(text, "A::B", "A::B::C");
  EXPECT_EQ(apply_module_rename_edits(text, plan.edits), "use A::B::C;\nA::B::C->new;\nA::B::C::f();\n");
  EXPECT_TRUE(plan.is_complete());
}

TEST(ModuleRename, EmptyPlans) {
  // Renaming a module to itself gives an empty plan even though the text uses the name, so a false
  // answer does not prove that the module is absent.
  EXPECT_FALSE(plan_module_rename_edits("use Foo;", "Foo", "Foo").mentions_module());
  EXPECT_FALSE(plan_module_rename_edits("use Foo;", "", "Bar").mentions_module());
  EXPECT_FALSE(plan_module_rename_edits("", "Foo", "Bar").mentions_module());
  EXPECT_FALSE(plan_module_rename_edits("use Other;\n", "Foo", "Bar").mentions_module());
}

TEST(ModuleRename, NamesEqualOnceNormalisedStillProduceAnEdit) {
  // The two spellings differ as text, so this does not count as renaming a name to itself. The
  // apostrophe in the source is kept, which makes the new line equal to the old one, but the edit
  // is still listed.
  const auto plan = plan_module_rename_edits("use Foo'Bar;", "Foo'Bar", "Foo::Bar");
  ASSERT_EQ(plan.edits.size(), 1u);
  EXPECT_EQ(plan.edits[0], (ModuleLineEdit{0, 0, 12, "use Foo'Bar;"}));
  EXPECT_TRUE(plan.is_complete());
}

TEST(ModuleRename, PlanOnCrlfTextKeepsLineEndings) {
  const std::string text =
      "package Old::Name;\r\n"
      "use strict;\r\n"
      "Old::Name->new;\r\n"
      "\r\n"
      "1;";
  const auto plan = plan_module_rename_edits(text, "Old::Name", "Brand::New::Name");
  ASSERT_EQ(plan.edits.size(), 2u);
  // An edit replaces the whole line without its ending. "package Old::Name;" has 18 bytes, so the
  // range is 0..18 and the carriage return is not part of it.
  EXPECT_EQ(plan.edits[0], (ModuleLineEdit{0, 0, 18, "package Brand::New::Name;"}));
  EXPECT_EQ(plan.edits[1], (ModuleLineEdit{2, 0, 15, "Brand::New::Name->new;"}));
  EXPECT_EQ(apply_module_rename_edits(text, plan.edits),
            "package Brand::New::Name;\r\n"
            "use strict;\r\n"
            "Brand::New::Name->new;\r\n"
            "\r\n"
            "1;");

  // Mixed endings and a final newline come back exactly.
  const std::string mixed = "use Old::Name;\nOld::Name::f();\r\nx();\r\n";
  const auto mixed_plan = plan_module_rename_edits(mixed, "Old::Name", "N");
  EXPECT_EQ(apply_module_rename_edits(mixed, mixed_plan.edits), "use N;\nN::f();\r\nx();\r\n");
}

TEST(ModuleRename, ApplyOrdersEditsByLineAndLetsTheLaterWin) {
  const std::string text = "a\nb\r\nc\nd";
  const std::vector<ModuleLineEdit> edits = {
      {3, 0, 1, "D"}, {1, 0, 1, "B1"}, {1, 0, 1, "B2"}, {9, 0, 0, "ignored"},
  };
  EXPECT_EQ(apply_module_rename_edits(text, edits), "a\nB2\r\nc\nD");
  const std::vector<ModuleLineEdit> reversed = {{3, 0, 1, "D"}, {1, 0, 1, "B2"}};
  const std::vector<ModuleLineEdit> ordered = {{1, 0, 1, "B2"}, {3, 0, 1, "D"}};
  // The position in the list matters only between edits of the same line; for different lines the
  // result does not depend on it.
  EXPECT_EQ(apply_module_rename_edits(text, reversed), apply_module_rename_edits(text, ordered));
  // A lone final `\r` is content, not a terminator.
  const std::vector<ModuleLineEdit> last = {{0, 0, 2, "x"}};
  EXPECT_EQ(apply_module_rename_edits("a\r", last), "x");
}

TEST(ModuleRename, OnlyRewrittenLinesGetEdits) {
  const std::string text = "use strict;\nuse Old::Name;\nmy $x = 1;\n";
  const auto plan = plan_module_rename_edits(text, "Old::Name", "New::Name");
  ASSERT_EQ(plan.edits.size(), 1u);
  EXPECT_EQ(plan.edits[0].line, 1u);
  // The end column is the length of the old line, 4 + 9 + 1 = 14, and not that of the new one.
  EXPECT_EQ(plan.edits[0].end_col, 14u);
}

TEST(ModuleRename, HostileTextNeverBreaksThePlanner) {
  std::string big;
  // Each line names the module four times: two uses in code, one in a string and one in a comment.
  for (int i = 0; i < 5000; ++i) big += "Old::Name->new; 'Old::Name'; Old::Name::f(); # Old::Name\n";
  const auto plan = plan_module_rename_edits(big, "Old::Name", "N");
  // One edit covers both code uses of a line, so there are 5000 edits and not 10000.
  EXPECT_EQ(plan.edits.size(), 5000u);
  // The string and the comment of each line are reported separately, which makes 2 * 5000.
  EXPECT_EQ(plan.left_alone.size(), 10000u);
  std::string binary;
  // 131 is odd, so the products run through all 256 byte values in each block of 256 steps,
  // including NUL, quotes and line ends in a mixed order.
  for (int i = 0; i < 65536; ++i) binary += static_cast<char>(i * 131 % 256);
  (void)plan_module_rename_edits(binary + "Old::Name::x", "Old::Name", "N");
  (void)plan_module_rename_edits(std::string(50000, '\''), "'", "::");
  (void)plan_module_rename_edits("Old::Name" + std::string(50000, ':'), "Old::Name", "N");
  // The three calls above pass by returning at all; their plans are discarded on purpose.
  SUCCEED();
}

} // namespace
} // namespace vandrel::perl
