// Declaration, type definition and implementation on plain documents.
#include "ide/navigation/declaration.hpp"
#include "navigation_test_support.hpp"
#include "workspace/index/workspace_index.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vandrel::ide::navigation {
namespace {

using nav_test::ParsedDoc;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs the declaration, type definition and implementation queries on small Perl documents parsed
// in memory and compares the answers as compact text. Each test keeps a `ParsedDoc` alive while a
// `NavigationDocument` points at its tree, and `doc.offset` turns a zero-based line and column
// into the byte offset the queries take. Other open documents go in as plain text, and the
// implementation query can also draw on a workspace index. This helper prints a range as
// `line:character-line:character`, with the end exclusive, so `0:3-0:5` covers the two characters
// of `$x` in `my $x`.
std::string range_text(const base::WireRange& r) {
  return std::to_string(r.start.line) + ":" + std::to_string(r.start.character) + "-" + std::to_string(r.end.line) +
         ":" + std::to_string(r.end.character);
}

TEST(NavigationDeclaration, LocationAndLinkForms) {
  const ParsedDoc doc("file:///w/d.pl", "my $x = 1;\nprint $x;\nsub attr { ref $_[0] }\n");
  const NavigationDocument input{doc.uri, doc.text, &doc.tree};
  const auto links = find_declaration_links(input, doc.offset(1, 7));
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(range_text(links[0].location().range), "0:3-0:5");
  EXPECT_EQ(links[0].target_uri, doc.uri);
  ASSERT_TRUE(links[0].origin_selection_range);
  EXPECT_EQ(links[0].origin_selection_range->start.line, 1u);
  // Inside a body, on another name: nothing.
  EXPECT_THAT(find_declaration_links(input, doc.offset(2, 12)), IsEmpty());
}

// One query: the cursor document and position, the other open documents, and the outcome with its
// links. `expected` stays empty for each outcome other than `Acted`.
struct TypeRow {
  const char* name;
  const char* text;
  std::uint32_t line, character;
  std::vector<OpenDocumentText> open;
  TypeDefinitionOutcome outcome;
  std::vector<std::string> expected; // uri@range
};

TEST(NavigationTypeDefinition, Rows) {
  // `widget` and `widget2` declare the same package under different URIs. With one of them open
  // the class has a single target, with both the answer is ambiguous and carries no link.
  const OpenDocumentText widget{"file:///w/W.pm", "package My::Widget;\nsub new { bless {}, shift }\n1;\n"};
  const OpenDocumentText widget2{"file:///w/W2.pm", "package My::Widget;\n1;\n"};
  // Types declared by a call have no package line to point at. The expected range is the whole
  // declaring line, from column 0 to column 0 of the next, as in `1:0-2:0`.
  const OpenDocumentText types{"file:///w/T.pm", "package T;\nsubtype 'PositiveInt', as 'Int';\ndeclare 'Colour', as Str;\n"};
  const OpenDocumentText foo{"file:///w/Foo.pm", "package Foo;\nsub bar { 1 }\n"};
  const std::vector<TypeRow> rows = {
      {"class of a call", "My::Widget->new;\n", 0, 3, {widget}, TypeDefinitionOutcome::Acted, {"file:///w/W.pm@0:0-0:19"}},
      {"two declarations are ambiguous", "My::Widget->new;\n", 0, 3, {widget, widget2},
       TypeDefinitionOutcome::AmbiguousIdentity, {}},
      {"isa constraint finds the subtype", "has n => (is => 'ro', isa => 'PositiveInt');\n", 0, 32, {types, widget},
       TypeDefinitionOutcome::Acted, {"file:///w/T.pm@1:0-2:0"}},
      {"declare line", "has c => (isa => 'Colour');\n", 0, 19, {types}, TypeDefinitionOutcome::Acted,
       {"file:///w/T.pm@2:0-3:0"}},
      {"lower-case last part names its package", "Foo::bar();\n", 0, 6, {foo}, TypeDefinitionOutcome::Acted,
       {"file:///w/Foo.pm@0:0-0:12"}},
      {"lower-case word is no type", "foo();\n", 0, 1, {foo}, TypeDefinitionOutcome::MissingFact, {}},
      {"blessed into a variable", "bless {}, $class;\n", 0, 10, {foo}, TypeDefinitionOutcome::DynamicBoundary, {}},
      {"not open, not found", "Bar::Baz->new;\n", 0, 3, {foo}, TypeDefinitionOutcome::MissingFact, {}},
  };
  // The checks do not stop the loop, so one run reports each failing row, labelled with its name.
  for (const auto& row : rows) {
    const ParsedDoc doc("file:///w/t.pl", row.text);
    const NavigationDocument input{doc.uri, doc.text, &doc.tree};
    const auto answer = find_type_definition(input, doc.offset(row.line, row.character), row.open);
    std::vector<std::string> got;
    for (const auto& l : answer.links) got.push_back(l.target_uri + "@" + range_text(l.target_range));
    EXPECT_EQ(got, row.expected) << row.name;
    EXPECT_EQ(answer.outcome, row.outcome) << row.name;
  }
}

TEST(NavigationImplementation, SubclassesWhoseParentsNameTheClass) {
  const OpenDocumentText animal{"file:///w/Animal.pm", "package Animal;\nsub speak { 1 }\n1;\n"};
  const OpenDocumentText dog{"file:///w/Dog.pm", "package Dog;\nuse parent 'Animal';\nsub speak { 'woof' }\n1;\n"};
  workspace::WorkspaceIndex index;
  // A near miss: both the package and its parent begin with `Animal`, but the parent is
  // `Animal::Farm`. It must stay out of the lists below, which a match by prefix would not ensure.
  const std::string farm = "package AnimalFarm::X;\nuse parent 'Animal::Farm';\nsub speak { 1 }\n1;\n";
  const std::string cat = "package Cat;\nuse base 'Animal';\nsub speak { 'meow' }\n1;\n";
  ASSERT_TRUE(index.index_file_with_generation("file:///w/lib/AnimalFarm/X.pm", farm, 1).has_value());
  ASSERT_TRUE(index.index_file_with_generation("file:///w/lib/Cat.pm", cat, 1).has_value());
  NavigationServices services;
  // The services hold only a pointer, so the index has to outlive the queries.
  services.index = &index;
  const ParsedDoc doc(animal.uri, animal.text);
  const NavigationDocument input{doc.uri, doc.text, &doc.tree};
  std::vector<std::string> packages;
  for (const auto& l : find_implementations(input, doc.offset(0, 9), {animal, dog}, services))
    packages.push_back(l.target_uri + "@" + range_text(l.target_range));
  // `ElementsAre` checks order too: the open `Dog` precedes `Cat`, which is known only from the
  // index. `Animal` is open as well but is not its own implementation.
  EXPECT_THAT(packages, ElementsAre("file:///w/Dog.pm@0:0-0:12", "file:///w/lib/Cat.pm@0:0-0:12"));
  // A file both open and indexed is one subclass (open copy first).
  std::vector<std::string> once;
  for (const auto& l : find_implementations(input, doc.offset(0, 9), {{"file:///w/lib/Cat.pm", cat}, animal}, services))
    once.push_back(l.target_uri);
  EXPECT_THAT(once, ElementsAre("file:///w/lib/Cat.pm"));
  std::vector<std::string> methods;
  for (const auto& l : find_implementations(input, doc.offset(1, 5), {animal, dog}, services))
    methods.push_back(l.target_uri + "@" + range_text(l.target_range));
  // With the cursor on `speak` the targets are the overriding subs, not the packages. `sub speak {
  // 'woof' }` is 20 characters long, hence `2:0-2:20`.
  EXPECT_THAT(methods, ElementsAre("file:///w/Dog.pm@2:0-2:20", "file:///w/lib/Cat.pm@2:0-2:20"));
}

} // namespace
} // namespace vandrel::ide::navigation
