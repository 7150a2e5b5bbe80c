// Method calls on classes declared in other indexed files: the parents and
// roles come from what the index recorded for each file, and the lookup
// follows Perl's order. Expected targets are those of
// `perl -Mmro -e 'print join ",", @{mro::get_linear_isa("Kid")}'` and of
// calling the method with the same files on @INC.
#include "ide/navigation/definition.hpp"
#include "workspace/index/workspace_index.hpp"
#include "navigation_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vandrel::ide::navigation {
namespace {

using nav_test::describe_all;
using nav_test::ParsedDoc;
using ::testing::ElementsAre;

std::vector<std::string> inherited_definition_at(const workspace::WorkspaceIndex& index, const std::string& text,
                                                 std::uint32_t line, std::uint32_t character) {
  const ParsedDoc doc("file:///w/t.pl", text);
  const NavigationDocument input{doc.uri, doc.text, &doc.tree};
  NavigationServices services;
  services.index = &index;
  return describe_all(find_definition_locations(input, doc.offset(line, character), services).locations, doc.uri);
}

class InheritedMethods : public ::testing::Test {
protected:
  void SetUp() override {
    const std::pair<const char*, const char*> files[] = {
        {"Base", "package Base;\nsub hello { 'Base' }\n1;\n"},
        {"R", "package R;\nuse Moo::Role;\nsub hello { 'R' }\n1;\n"},
        {"KidParent", "package KidParent;\nuse parent -norequire, 'Base';\n1;\n"},
        {"KidBase", "package KidBase;\nuse base 'Base';\n1;\n"},
        {"KidIsa", "package KidIsa;\nour @ISA = ('Base');\n1;\n"},
        {"KidPush", "package KidPush;\npush @ISA, 'Base';\n1;\n"},
        {"KidMoose", "package KidMoose;\nuse Moose;\nextends 'Base';\n1;\n"},
        {"KidMoo", "package KidMoo;\nuse Moo;\nextends 'Base';\nwith 'R';\n1;\n"},
        // `use parent 'Exporter'` puts Exporter in @ISA like any parent.
        {"Exporter", "package Exporter;\nsub require_version { 1 }\n1;\n"},
        {"KidExp", "package KidExp;\nuse parent 'Exporter';\n1;\n"},
        // a class name longer than the text read around the cursor
        {"Very/Long/Class/Name/That/Runs/Past/The/Window",
         "package Very::Long::Class::Name::That::Runs::Past::The::Window;\nuse parent -norequire, 'Base';\n1;\n"},
        // The diamond: D and E inherit from B and C, both children of A;
        // only A and C define m.
        {"A", "package A;\nsub m { 'A' }\n1;\n"},
        {"B", "package B;\nuse parent -norequire, 'A';\n1;\n"},
        {"C", "package C;\nuse parent -norequire, 'A';\nsub m { 'C' }\n1;\n"},
        {"D", "package D;\nuse parent -norequire, 'B', 'C';\n1;\n"},
        {"E", "package E;\nuse mro 'c3';\nuse parent -norequire, 'B', 'C';\n1;\n"},
        // A sub imported into a parent is in the parent's stash: `->` finds
        // it there, and a glob given it holds it. perl -Ilib -MB: the CV of
        // `KidImp->can('helper')` and of `->can('again')` is Util::helper,
        // Util.pm line 4.
        {"Util", "package Util;\nuse Exporter qw(import);\nour @EXPORT_OK = qw(helper);\nsub helper { 1 }\n1;\n"},
        {"Imp", "package Imp;\nuse Util qw(helper);\n*again = \\&helper;\n1;\n"},
        {"KidImp", "package KidImp;\nuse parent -norequire, 'Imp';\n1;\n"},
        // Exception::Class makes XFatal a subclass of its `isa` and compiles
        // an accessor per field: `XFatal->can('policy')` is XFatal::policy
        // (from a string eval), `->can('throw')` the parent's.
        {"XBase", "package XBase;\nuse parent -norequire, 'Exception::Class::Base';\nsub throw { 1 }\n1;\n"},
        {"XFatal", "package XFatal;\nuse Exception::Class ('XFatal' => { isa => 'XBase', description => 'Oops',\n"
                   "  fields => [qw(policy)] });\n1;\n"},
        // HTML::FormFu::Attribute's makers, given a list by name: installed
        // HTML::FormFu::Role::FormBlockAndFieldMethods->can('locale') is the
        // accessor `mk_inherited_accessors(@MULTIFORM_SHARED)` makes.
        {"Maker", "package Maker;\nmy @NAMES = qw(\n  locale\n);\n__PACKAGE__->mk_inherited_accessors(@NAMES);\n1;\n"},
        // MooseX::Aliases: `alias => 'min'` makes `min` call the accessor
        // (HTML::FormFu::Constraint::Length->can('min')).
        // `has $_` in a loop over an array the file fills with names:
        // perl -Ilib -MShared -e 'print Shared->can("alpha") ? 1 : 0' prints
        // 1; its code is Moose's, so the name in the list answers.
        {"Shared", "package Shared;\nuse Moose;\nour @S = qw(\n  alpha\n);\nfor (@S) { has $_ => (is => 'rw') }\n1;\n"},
        // Its function form `alias(least => 'minimum')` names one more
        // (Aliased->new(minimum => 3)->least is 3): the name it is given.
        {"Aliased", "package Aliased;\nuse Moose;\nuse MooseX::Aliases;\nhas minimum => (is => 'rw',\n  alias => 'min');\n"
                    "alias(least => 'minimum');\n1;\n"},
    };
    for (const auto& [name, text] : files)
      ASSERT_TRUE(index.index_file_with_generation(std::string("file:///w/lib/") + name + ".pm", text, 0)) << name;
  }
  workspace::WorkspaceIndex index;
};

struct InheritedRow {
  const char* kid;
  const char* expected; // where `Kid->m` and `$self->m` inside Kid land
  const char* method = "hello";
};

TEST_F(InheritedMethods, ClassAndSelfCallsFollowTheIndexedRelations) {
  const InheritedRow rows[] = {
      {"KidParent", "file:///w/lib/Base.pm@1:4-1:9"},
      {"KidBase", "file:///w/lib/Base.pm@1:4-1:9"},
      {"KidIsa", "file:///w/lib/Base.pm@1:4-1:9"},
      {"Very::Long::Class::Name::That::Runs::Past::The::Window", "file:///w/lib/Base.pm@1:4-1:9"},
      {"KidPush", "file:///w/lib/Base.pm@1:4-1:9"},
      {"KidMoose", "file:///w/lib/Base.pm@1:4-1:9"},
      // A composed role comes before the parent.
      {"KidMoo", "file:///w/lib/R.pm@2:4-2:9"},
      {"KidExp", "file:///w/lib/Exporter.pm@1:4-1:19", "require_version"},
      // D, B, A, C depth first: A's m.
      {"D", "file:///w/lib/A.pm@1:4-1:5", "m"},
      // E, B, C, A under C3: C's m.
      {"E", "file:///w/lib/C.pm@2:4-2:5", "m"},
      {"KidImp", "file:///w/lib/Util.pm@3:4-3:10", "helper"},
      {"KidImp", "file:///w/lib/Util.pm@3:4-3:10", "again"},
      {"XFatal", "file:///w/lib/XFatal.pm@2:16-2:22", "policy"},
      {"XFatal", "file:///w/lib/XFatal.pm@1:52-1:63", "description"},
      {"XFatal", "file:///w/lib/XBase.pm@2:4-2:9", "throw"},
      {"Maker", "file:///w/lib/Maker.pm@2:2-2:8", "locale"},
      {"Aliased", "file:///w/lib/Aliased.pm@4:12-4:15", "min"},
      {"Aliased", "file:///w/lib/Aliased.pm@5:6-5:11", "least"},
      {"Shared", "file:///w/lib/Shared.pm@3:2-3:7", "alpha"},
  };
  for (const auto& row : rows) {
    const std::string kid = row.kid, method = row.method;
    const std::string class_call = "use " + kid + ";\n" + kid + "->" + method + ";\n";
    EXPECT_THAT(inherited_definition_at(index, class_call, 1, static_cast<std::uint32_t>(kid.size() + 3)),
                ElementsAre(row.expected))
        << kid << "->" << method;
    // The package reopened in another file: its relations are still the indexed file's.
    const std::string self_call = "package " + kid + ";\nsub more { my $self = shift; $self->" + method + " }\n";
    EXPECT_THAT(inherited_definition_at(index, self_call, 1, 36), ElementsAre(row.expected))
        << "$self->" << method << " in " << kid;
  }
}

TEST_F(InheritedMethods, ReindexingAFileReplacesItsRelations) {
  // KidIsa drops Base: its calls no longer find Base's hello.
  ASSERT_TRUE(index.index_file_with_generation("file:///w/lib/KidIsa.pm", "package KidIsa;\nour @ISA = ();\n1;\n", 1));
  EXPECT_TRUE(inherited_definition_at(index, "use KidIsa;\nKidIsa->hello;\n", 1, 10).empty());
  index.remove_file("file:///w/lib/E.pm");
  EXPECT_TRUE(inherited_definition_at(index, "use E;\nE->m;\n", 1, 3).empty());
}


// A sub installed at run time beside a compiled one of the same name: perl
// compiles `sub decode` first and the install replaces it when its code
// runs, conditionally here, so both answer, the install first. With the
// stand-in `sub monkey_patch { no strict 'refs'; *{"$_[0]::$_[1]"} = $_[2] }`
// and FAST set, `B::svref_2object(J->can('decode'))->START->line` is the
// install's line (3), without it the sub's (5).
TEST(RunTimeInstalls, AnswerWithTheCompiledSub) {
  workspace::WorkspaceIndex index;
  const char* j = "package J;\nif ($ENV{FAST}) {\n  monkey_patch __PACKAGE__, 'decode', sub { 'fast' };\n}\n"
                  "sub decode { 'slow' }\nsub plain { 1 }\n1;\n";
  ASSERT_TRUE(index.index_file_with_generation("file:///w/lib/J.pm", j, 0));
  const std::vector<std::string> both{"file:///w/lib/J.pm@2:29-2:35", "file:///w/lib/J.pm@4:4-4:10"};
  EXPECT_EQ(inherited_definition_at(index, "use J;\nJ->decode(1);\n", 1, 4), both);
  EXPECT_EQ(inherited_definition_at(index, "use J;\nJ::decode(1);\n", 1, 4), both);
  EXPECT_THAT(inherited_definition_at(index, "use J;\nJ->plain;\n", 1, 4), ElementsAre("file:///w/lib/J.pm@5:4-5:9"));
  // in the file itself
  const std::string in_file = std::string(j) + "J->decode;\n";
  EXPECT_EQ(inherited_definition_at(index, in_file, 7, 4),
            (std::vector<std::string>{"2:29-2:35", "4:4-4:10"}));
}

} // namespace
} // namespace vandrel::ide::navigation
