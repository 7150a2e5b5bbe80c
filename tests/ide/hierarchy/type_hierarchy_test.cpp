// The type hierarchy on one document: the package under the cursor (the
// text path where no tree answers), package declarations and the parents
// and roles perl would see.
#include "ide/hierarchy/type_hierarchy.hpp"

#include <gtest/gtest.h>

#include <string>

#include "parser/parse.hpp"

namespace vandrel::ide::hierarchy {
namespace {

struct TypeDoc {
  std::string text;
  parser::ParseOutcome parsed;
  explicit TypeDoc(std::string t) : text(std::move(t)), parsed(parser::parse(text)) {}
  CallDocument doc() const { return {"file:///t.pm", text, &parsed.tree}; }
};

TEST(TypeHierarchy, PackageUnderTheCursor) {
  const TypeDoc d("package Foo;\nsub bar { 1 }\npackage Baz {\n  my $x = 1;\n}\n");
  const auto foo = type_at(d.doc(), 9);
  ASSERT_TRUE(foo);
  EXPECT_EQ(foo->name, "Foo");
  EXPECT_EQ(foo->kind, 5u);
  EXPECT_EQ(foo->detail, "Perl Package");
  // no package statement under the cursor: the `sub NAME` text decides
  const auto bar = type_at(d.doc(), d.text.find("bar"));
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->kind, 12u);
  EXPECT_EQ(bar->detail, "sub");
  EXPECT_EQ(bar->range, (base::WireRange{{1, 0}, {1, 7}}));
  EXPECT_EQ(type_at(d.doc(), d.text.find("Baz"))->name, "Baz");
  EXPECT_FALSE(type_at(d.doc(), d.text.find("$x")));
  // without a tree, the text path alone
  const CallDocument bare{"file:///u.pm", "  package A::B;\n", nullptr};
  EXPECT_EQ(type_at(bare, 10)->detail, "package");
}

TEST(TypeHierarchy, ParentsPerlSees) {
  struct Case {
    const char* text;
    std::vector<std::string> parents; // from -> to, as "Foo>Bar"
  };
  const Case cases[] = {
      {"package Foo; our @ISA = ('Bar', 'Baz');", {"Foo>Bar", "Foo>Baz"}},
      {"package Foo; @ISA = qw(Bar);", {"Foo>Bar"}},
      {"package Foo; push @ISA, 'Bar';", {"Foo>Bar"}},
      {"package Foo; BEGIN { our @ISA = ('Bar') }", {"Foo>Bar"}},
      {"package Foo; use parent -norequire, 'Bar';", {"Foo>Bar"}},
      {"package Foo; use parent '';", {}},
      // a lexical @ISA is not the package's
      {"package Foo; my @ISA = ('Bar');", {}},
      {"package Foo; extends 'Bar'; with 'Role::A';", {"Foo>Bar", "Foo+Role::A"}},
      {"use v5.38; use experimental 'class'; class Foo :isa(Bar) { }", {"Foo>Bar"}},
      {"package FileHandle; @ISA = qw(IO::File);", {"FileHandle>IO::File"}},
      // A bareword ending in `::` is the class's name (perl: @ISA is "Exporter").
      {"package Foo; use base Exporter::;", {"Foo>Exporter"}},
      {"package Foo; our @ISA = (Exporter::); push @ISA, Carp::;", {"Foo>Exporter", "Foo>Carp"}},
      // a sub's body runs only when called; `use` there runs as it compiles
      {"package Foo; sub init { @ISA = ('Bar'); push @ISA, 'Baz' }", {}},
      {"package Foo; sub init { use parent -norequire, 'Bar' }", {"Foo>Bar"}},
      // base classes a framework or Mojo::Base adds
      {"package Foo; use Moo;", {"Foo>Moo::Object"}},
      {"package Foo; use Mojo::Base -base;", {"Foo>Mojo::Base"}},
  };
  for (const auto& c : cases) {
    const TypeDoc d(c.text);
    std::vector<std::string> got;
    for (const auto& e : package_edges(d.doc())) {
      got.push_back(e.from + (e.kind == semantic::PackageEdgeKind::Inheritance ? ">" : "+") + e.to);
      // A document that names a parent or role passes the text check for it.
      EXPECT_TRUE(may_name_package(d.doc(), e.to)) << c.text << " " << e.to;
    }
    EXPECT_EQ(got, c.parents) << c.text;
    for (const auto& declared : package_declarations(d.doc()))
      EXPECT_TRUE(may_name_package(d.doc(), declared.name)) << c.text << " " << declared.name;
  }
  // perl reads `Foo'Bar` as Foo::Bar.
  const TypeDoc old_style("package Foo'Bar;\n1;\n");
  EXPECT_TRUE(may_name_package(old_style.doc(), "Foo::Bar"));
  for (const auto& declared : package_declarations(old_style.doc()))
    EXPECT_TRUE(may_name_package(old_style.doc(), declared.name)) << declared.name;
  const TypeDoc moo("package Foo; use Moo; use parent -norequire, 'Bar';");
  for (const char* other : {"Baz", "Moose::Object", "Other::Bar::Qux", "Object"})
    EXPECT_FALSE(may_name_package(moo.doc(), other)) << other;
}

TEST(TypeHierarchy, PackageDeclarations) {
  const TypeDoc d("package A;\n1;\npackage B { }\npackage A;\n");
  const auto decls = package_declarations(d.doc());
  ASSERT_EQ(decls.size(), 2u);
  EXPECT_EQ(decls[0].name, "A");
  EXPECT_EQ(decls[0].range, (base::WireRange{{0, 0}, {0, 9}}));
  EXPECT_EQ(decls[1].name, "B");
}

} // namespace
} // namespace vandrel::ide::hierarchy
