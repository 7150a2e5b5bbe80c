// Class models of Perl's object systems, their export readers and the
// package graph.
#include "semantic/classes/class_model.hpp"
#include "semantic/classes/export_metadata.hpp"
#include "semantic/classes/names.hpp"
#include "semantic/classes/package_graph.hpp"
#include "semantic/classes/parent_choices.hpp"
#include "semantic_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vandrel::semantic::classes {
namespace {

using testing::parse_fixture;
using Names = std::vector<std::string>;

std::vector<ClassModel> models_of(std::string_view code) {
  const auto p = parse_fixture(code);
  return ClassModelBuilder().build(p.tree());
}

// The last model of that name.
const ClassModel* model_named(const std::vector<ClassModel>& models, std::string_view name) {
  for (auto it = models.rbegin(); it != models.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

Names attribute_names(const ClassModel& m) {
  Names out;
  for (const auto& a : m.attributes) out.push_back(a.name);
  return out;
}
Names method_names(const ClassModel& m, bool generated_only) {
  Names out;
  for (const auto& x : m.methods)
    if (!generated_only || x.generated) out.push_back(x.name);
  return out;
}

// One row per object system: framework, parents, roles, attributes and the
// methods the framework generates.
TEST(ClassModels, OneRowPerObjectSystem) {
  const struct {
    const char* name;
    const char* model;
    const char* code;
    FrameworkKind framework;
    Names parents, roles, attributes, generated;
  } cases[] = {
      // perl -MB: B::svref_2object(A->can('meta'))->GV->STASH->NAME is A
      // for a Moose or Mouse class or role: their import installs `meta`
      {"Moose", "A", "package A; use Moose; extends 'Base'; with 'R1', 'R2'; has x => (is => 'ro', isa => 'Str');",
       FrameworkKind::Moose, {"Base"}, {"R1", "R2"}, {"x"}, {"meta"}},
      {"Moo", "A", "package A; use Moo; extends 'Base'; with 'Role'; has [qw(a b)] => (is => 'rw');", FrameworkKind::Moo,
       {"Base"}, {"Role"}, {"a", "b"}, {}},
      // perl: a class that extends nothing has its framework's object class
      // in @ISA (Moo::Object, Moose::Object, Mouse::Object); a role has none
      {"Mouse", "A", "package A; use Mouse; has 'y' => (is => 'ro');", FrameworkKind::Mouse, {"Mouse::Object"}, {},
       {"y"}, {"meta"}},
      {"Moose::Role", "R", "package R; use Moose::Role; has z => (is => 'ro');", FrameworkKind::Moose, {}, {}, {"z"},
       {"meta"}},
      {"Role::Tiny", "R", "package R; use Role::Tiny; with 'Other'; sub m {}", FrameworkKind::RoleTiny, {}, {"Other"}, {}, {}},
      {"Class::Tiny", "A", "package A; use Class::Tiny qw(name age), { size => 1 };", FrameworkKind::ClassTiny, {}, {},
       {"name", "age", "size"}, {}},
      {"Class::Accessor", "A",
       "package A; use parent 'Class::Accessor'; __PACKAGE__->mk_accessors(qw(a b)); A->mk_ro_accessors('c');",
       FrameworkKind::ClassAccessor, {}, {}, {}, {"a", "b", "c"}},
      {"Object::Pad", "A", "use Object::Pad; class A :isa(B) { field $x :reader; field $_y :writer; method m { } }",
       FrameworkKind::ObjectPad, {"B"}, {}, {}, {"x", "set_y"}},
      {"native class", "A", "use v5.38; class A :isa(B) { field $x; method m { } }", FrameworkKind::NativeClass, {"B"}, {},
       {}, {}},
      {"parent", "A", "package A; use parent -norequire, 'Base';", FrameworkKind::ParentBase, {"Base"}, {}, {}, {}},
      // perl: @A::ISA is (Exporter, Base)
      {"base", "A", "package A; use base qw(Exporter Base);", FrameworkKind::ParentBase, {"Exporter", "Base"}, {}, {}, {}},
      {"@ISA", "A", "package A; our @ISA = ('Exporter', 'Base');", FrameworkKind::ParentBase, {"Exporter", "Base"}, {}, {}, {}},
      {"push @ISA", "A", "package A; push @ISA, 'Base';", FrameworkKind::ParentBase, {"Base"}, {}, {}, {}},
      // perl: `our ($errstr, @ISA) = ("", "Base")` leaves @ISA = ("Base"); an
      // array before it takes every element; `my` is no package variable
      {"@ISA in a list declaration", "A", "package A; our ( $errstr, @ISA ) = ( '', 'Base', 'Other' );",
       FrameworkKind::ParentBase, {"Base", "Other"}, {}, {}, {}},
      {"interpolated @ISA", "A", "package A; our @ISA = (\"Term::$which\", 'Base');", FrameworkKind::ParentBase,
       {"Base"}, {}, {}, {}},
      {"qualified @ISA", "A", "package A; @A::ISA = qw(Base); push @A::ISA, 'Other'; @B::ISA = ('No');",
       FrameworkKind::ParentBase, {"Base", "Other"}, {}, {}, {}},
      {"@ISA after an array", "A", "package A; use parent -norequire, 'P'; our (@x, @ISA) = ('Base');",
       FrameworkKind::ParentBase, {"P"}, {}, {}, {}},
      {"a lexical @ISA list", "A", "package A; use parent -norequire, 'P'; my ($e, @ISA) = ('', 'Base');",
       FrameworkKind::ParentBase, {"P"}, {}, {}, {}},
      // a version asked of the module changes nothing of what it declares
      {"parent with a version", "A", "package A; use parent 0.221 qw/IO::Handle IO::Seekable/;", FrameworkKind::ParentBase,
       {"IO::Handle", "IO::Seekable"}, {}, {}, {}},
      {"Moo with a version", "A", "package A; use Moo 2; has w => (is => 'ro');", FrameworkKind::Moo, {"Moo::Object"}, {},
       {"w"}, {}},
      {"Moose without extends", "A", "package A; use Moose; has v => (is => 'ro');", FrameworkKind::Moose,
       {"Moose::Object"}, {}, {"v"}, {"meta"}},
      // a class variable or a default: a program that sets nothing gets the
      // default (perl: @A::ISA is Base, Catalyst::Exception's shape)
      {"extends a scalar or a default", "A", "package A; use Moose; BEGIN { extends($CLASS || 'Base') }",
       FrameworkKind::Moose, {"Base"}, {}, {}, {"meta"}},
      {"Moo::Role", "R", "package R; use Moo::Role; has r => (is => 'ro');", FrameworkKind::Moo, {}, {}, {"r"}, {}},
      // Mojo::Base: the names come first, then a default (never options)
      {"Mojo::Base class", "A", "package A; use Mojo::Base 'Base', -signatures; has 'x'; has [qw(a b)] => sub { 1 }; "
       "has y => 'not_a_name';", FrameworkKind::MojoBase, {"Base"}, {}, {"x", "a", "b", "y"}, {}},
      {"Mojo::Base -base", "A", "package A; use Mojo::Base -base; has z => 2;", FrameworkKind::MojoBase, {"Mojo::Base"}, {},
       {"z"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto models = models_of(c.code);
    const ClassModel* found = model_named(models, c.model);
    ASSERT_NE(found, nullptr);
    const ClassModel& m = *found;
    EXPECT_EQ(m.framework, c.framework);
    EXPECT_EQ(m.parents, c.parents);
    EXPECT_EQ(m.roles, c.roles);
    EXPECT_EQ(attribute_names(m), c.attributes);
    EXPECT_EQ(method_names(m, true), c.generated);
  }
}

TEST(ClassModels, SectionsAndDetection) {
  EXPECT_TRUE(models_of("sub a {} sub b {}").empty());
  {
    const auto m = models_of("use Moose; sub a {}");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].name, "main");
  }
  {
    const auto m = models_of("package Foo; use Moose; has x => (is => 'ro'); package Bar; sub y {}");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].name, "Foo");
    EXPECT_EQ(method_names(m[0], false), Names{"meta"});
  }
  {
    const auto m = models_of("package Foo; our @ISA = ('Base'); sub new {}");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(method_names(m[0], false), Names{"new"});
  }
  {
    const auto m = models_of("package A; use Moose; use parent -norequire, 'Class::Accessor';");
    EXPECT_EQ(m[0].framework, FrameworkKind::ClassAccessor);
    const auto n = models_of("package A; use Moose; use parent -norequire, 'Other';");
    EXPECT_EQ(n[0].framework, FrameworkKind::Moose);
    EXPECT_EQ(n[0].parents, Names{"Other"});
  }
  {
    const auto m = models_of("package Foo; use Moo; package Bar; package Foo; has y => (is => 'ro');");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].name, "Foo");
    EXPECT_EQ(m[1].name, "Foo");
    EXPECT_EQ(m[1].framework, FrameworkKind::Moo);
    EXPECT_EQ(attribute_names(m[1]), Names{"y"});
  }
  EXPECT_TRUE(models_of("package A; extends 'B';").empty()) << "extends needs a framework";
  {
    const auto m = models_of(
        "package A; use Moo;\n"
        "if ($x) { has a => (is => 'ro') } elsif ($y) { has b => (is => 'ro') } else { has c => (is => 'ro') }\n"
        "for (1) { has d => (is => 'ro') } BEGIN { has e => (is => 'ro') }");
    // a BEGIN block runs as the file compiles, after `use Moo`: perl's
    // A->can('e') is true
    EXPECT_EQ(attribute_names(m[0]), (Names{"a", "c", "d", "e"}));
  }
  {
    const auto m = models_of("package A; use mro 'c3'; use Moose;");
    EXPECT_TRUE(m[0].uses_c3);
    EXPECT_FALSE(models_of("package A; use Moose; use mro 'c3'; no mro;")[0].uses_c3);
    EXPECT_FALSE(models_of("package A; use Moose; use mro 'c3'; use mro;")[0].uses_c3);
  }
  EXPECT_EQ(method_names(models_of("package A; use Moose; sub outer { sub inner {} }")[0], false),
            (Names{"meta", "outer", "inner"}));
}

// `package NAME { ... }` and `package NAME;` inside a block end with their block.
TEST(ClassModels, PackageScopeEndsWithItsBlock) {
  {
    const auto m = models_of("package Outer; use Moose; package Inner { sub x {} } has y => (is => 'ro');");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].name, "Outer");
    EXPECT_EQ(m[1].framework, FrameworkKind::Moose);
    EXPECT_EQ(attribute_names(m[1]), Names{"y"});
  }
  {
    const auto m = models_of("package Outer; use parent -norequire, 'P'; { package Inner; } our @ISA = ('Q');");
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back().name, "Outer");
    EXPECT_EQ(m.back().parents, Names{"Q"});
  }
}

TEST(ClassModels, AttributeOptions) {
  const auto attr = [](std::string_view code) {
    const auto m = models_of(std::string("package A; use Moose; ") + std::string(code));
    EXPECT_EQ(m.size(), 1u);
    EXPECT_FALSE(m[0].attributes.empty()) << code;
    return m[0].attributes.empty() ? Attribute{} : m[0].attributes[0];
  };
  {
    const Attribute a = attr("has x => (is => 'ro', isa => 'Str', required => 1);");
    EXPECT_EQ(a.is, AttributeIs::Ro);
    EXPECT_EQ(a.isa, "Str");
    EXPECT_TRUE(a.required);
    EXPECT_EQ(a.accessor, "x");
    EXPECT_FALSE(a.builder || a.predicate || a.clearer);
  }
  EXPECT_EQ(attr("has '+x' => (is => 'rw');").name, "x");
  EXPECT_EQ(attr("has x => (builder => 1);").builder, "_build_x");
  EXPECT_EQ(attr("has x => (builder => 'make');").builder, "make");
  // Moo: a code builder is installed as `_build_x`; a computed name is none
  EXPECT_EQ(attr("has x => (builder => sub { 1 });").builder, "_build_x");
  EXPECT_EQ(attr("has x => (builder => $name, predicate => pick());").builder, std::nullopt);
  EXPECT_EQ(attr("has x => (predicate => pick());").predicate, std::nullopt);
  // Moo names a private attribute's (perl: main->can('_has_x'), ->can('_clear_x'))
  EXPECT_EQ(attr("has _x => (predicate => 1);").predicate, "_has_x");
  EXPECT_EQ(attr("has _x => (clearer => 1);").clearer, "_clear_x");
  EXPECT_EQ(attr("has x => (isa => ArrayRef[Str], predicate => 'got_x');").predicate, "got_x");
  {
    const Attribute a = attr("has x => (builder => '');");
    EXPECT_EQ(a.builder, "");
    EXPECT_TRUE(a.has_default);
  }
  EXPECT_TRUE(attr("has x => (is => 'lazy');").has_default);
  EXPECT_EQ(attr("has x => (is => 'rwp');").is, AttributeIs::Unknown);
  EXPECT_FALSE(attr("has x => (required => 'yes');").required);
  EXPECT_TRUE(attr("has x => (coerce => 'true');").coerce);
  EXPECT_EQ(attr("has x => (reader => 'get_x', accessor => 'x_acc');").accessor, "x_acc");
  EXPECT_EQ(attr("has x => (reader => 'get_x');").accessor, "get_x");
  {
    const auto m = models_of("package A; use Moose; has [qw(a b)] => (predicate => 1);");
    ASSERT_EQ(m[0].attributes.size(), 2u);
    EXPECT_EQ(m[0].attributes[0].predicate, "has_a");
    EXPECT_EQ(m[0].attributes[1].predicate, "has_b");
  }
  // Only the first argument names attributes; the rest are options, also
  // when written flat or mixed with a computed part (perl: A->can('x') and
  // A->can('y'), never A->can('is') or A->can('rw')).
  {
    const auto m = models_of("package A; use Moo; has x => is => 'rw', default => 1; "
                             "has y => (is => 'ro', (1 ? (default => 1) : ()));");
    EXPECT_EQ(attribute_names(m[0]), (Names{"x", "y"}));
    ASSERT_EQ(m[0].attributes.size(), 2u);
    EXPECT_EQ(m[0].attributes[0].is, AttributeIs::Rw);
    EXPECT_TRUE(m[0].attributes[0].has_default);
    EXPECT_EQ(m[0].attributes[1].is, AttributeIs::Ro);
  }
}

// `has` run once per element of a loop over a literal list declares one
// attribute per element, as perl runs it (each name checked with
// `perl -e 'package A; use Moo; <code> package main; print A->can(NAME)'`);
// a list perl computes at run time declares nothing we could name.
TEST(ClassModels, HasInLiteralLoops) {
  const struct {
    const char* name;
    const char* code;
    Names attributes;
  } cases[] = {
      {"foreach over qw", "foreach (qw(a b)) { has $_ => (is => 'rw'); }", {"a", "b"}},
      {"strings with comments", "foreach (\n 'a', # one\n 'b',\n) { has $_ => (is => 'rw', required => 1); }",
       {"a", "b"}},
      {"named loop variable", "for my $n (\"c\", 'd') { has $n => (is => 'ro') }", {"c", "d"}},
      {"postfix for", "has $_ => (is => 'rw') for qw(e f);", {"e", "f"}},
      {"options with a computed part", "foreach (qw(g h)) { has $_ => (is => 'rw', (/g/ ? (default => 1) : ())); }",
       {"g", "h"}},
      {"nested loops, inner variable", "for my $x (qw(a)) { for my $y (qw(b c)) { has $y => (is => 'ro') } }",
       {"b", "c"}},
      // an array the file fills with a literal list before the loop runs
      // (HTML::FormFu's `for (@MULTIFORM_SHARED) { has $_ ... }`)
      {"array of literal names", "my @n = qw(a b); foreach (@n) { has $_ => (is => 'rw'); }", {"a", "b"}},
      {"our array in parentheses", "our @n = ( qw(\n a\n b\n) );\nfor my $x ((@n)) { has $x => (is => 'rw') }", {"a", "b"}},
      {"computed list", "my @n = map { $_ } qw(a b); foreach (@n) { has $_ => (is => 'rw'); }", {}},
      {"array never filled", "foreach (@n) { has $_ => (is => 'rw'); }", {}},
      {"range", "for (1..2) { has $_ => (is => 'rw') }", {}},
      {"interpolated name", "for my $x (qw(a b)) { has \"x_$x\" => (is => 'rw') }", {}},
      {"interpolated element", "my $p = 'q'; for (\"${p}1\") { has $_ => (is => 'rw') }", {}},
      {"computed inner loop shadows", "for my $x (qw(a)) { for my $x (@list) { has $x => (is => 'ro') } }", {}},
      {"unrelated variable", "for my $x (qw(a b)) { has $y => (is => 'ro') }", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto models = models_of(std::string("package A; use Moo; ") + c.code);
    const ClassModel* m = model_named(models, "A");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(attribute_names(*m), c.attributes);
  }
  // The attribute's span is its `has` statement.
  const std::string code = "package A; use Moo; foreach (qw(a b)) { has $_ => (is => 'rw'); }";
  const auto models = models_of(code);
  ASSERT_EQ(models.size(), 1u);
  ASSERT_EQ(models[0].attributes.size(), 2u);
  for (const auto& a : models[0].attributes)
    EXPECT_EQ(code.substr(a.span.start, a.span.end - a.span.start), "has $_ => (is => 'rw')");
  // Names a loop takes from an array are written in the array's list.
  const std::string shared = "package A; use Moo; our @S = qw(a b);\nfor (@S) { has $_ => (is => 'rw'); }";
  const auto from_array = models_of(shared);
  ASSERT_EQ(from_array.size(), 1u);
  ASSERT_EQ(from_array[0].attributes.size(), 2u);
  for (const auto& a : from_array[0].attributes)
    EXPECT_EQ(shared.substr(a.span.start, a.span.end - a.span.start), "our @S = qw(a b)");
}

TEST(ClassModels, FieldsAccessorsTinyAndModifiers) {
  {
    const auto m = models_of("use Object::Pad; class A { field $_count :param :reader = 0; field $w :writer; "
                             "field $n :reader(get_n) = f(); ADJUST { } }");
    ASSERT_EQ(m.size(), 3u) << "main before and after the class block, and A";
    ASSERT_EQ(m[1].name, "A");
    ASSERT_EQ(m[1].fields.size(), 3u);
    EXPECT_TRUE(m[1].fields[0].param);
    EXPECT_EQ(m[1].fields[0].reader, "count");
    EXPECT_EQ(m[1].fields[0].default_, "0");
    EXPECT_EQ(m[1].fields[1].writer, "set_w");
    EXPECT_FALSE(m[1].fields[2].reader);
    EXPECT_EQ(m[1].fields[2].default_, "expr");
    EXPECT_EQ(method_names(m[1], true), (Names{"count", "set_w"}));
    ASSERT_EQ(m[1].adjust_blocks.size(), 1u);
  }
  {
    const auto m = models_of("package A; use parent 'Class::Accessor'; __PACKAGE__->mk_ro_accessors(qw(a b a));");
    ASSERT_EQ(m[0].methods.size(), 2u);
    EXPECT_EQ(m[0].methods[0].accessor_mode, AccessorMode::ReadOnly);
    EXPECT_TRUE(method_names(models_of("package A; use parent 'Class::Accessor'; B->mk_accessors('a');")[0], true).empty());
    EXPECT_EQ(method_names(models_of("package A; use parent 'Class::Accessor'; my $c = __PACKAGE__; "
                                     "$c->mk_wo_accessors('w');")[0],
                           true),
              Names{"w"});
    EXPECT_TRUE(method_names(models_of("package A; use parent 'Class::Accessor'; my $c = 'B'; "
                                       "$c->mk_accessors('w');")[0],
                             true)
                    .empty());
  }
  {
    const auto m = models_of("package A; use Class::Tiny qw(name age 1abc foo-bar);\n{ age => 1, extra => 2 };");
    ASSERT_EQ(attribute_names(m[0]), (Names{"name", "age", "extra"}));
    EXPECT_FALSE(m[0].attributes[0].has_default);
    EXPECT_TRUE(m[0].attributes[1].has_default);
    EXPECT_TRUE(m[0].attributes[2].has_default);
    EXPECT_EQ(m[0].attributes[0].is, AttributeIs::Rw);
  }
  {
    const auto m = models_of("package A; use Moose; before save => sub { 1 }; around [qw(a b)] => sub { 1 };");
    ASSERT_EQ(m[0].modifiers.size(), 3u);
    EXPECT_EQ(m[0].modifiers[0].name, "save");
    EXPECT_EQ(m[0].modifiers[0].kind, ModifierKind::Before);
    EXPECT_EQ(m[0].modifiers[2].kind, ModifierKind::Around);
  }
}

TEST(ClassModelExports, Resolution) {
  {
    const auto m = models_of("package Foo; use Exporter 'import'; our @EXPORT_OK = qw(foo bar foo); sub foo {} sub bar {}");
    ASSERT_TRUE(m[0].exporter);
    const auto& e = *m[0].exporter;
    ASSERT_EQ(e.export_ok.size(), 2u);
    EXPECT_EQ(e.export_ok[0].name, "foo");
    EXPECT_EQ(e.export_ok[1].name, "bar");
  }
  {
    const auto m = models_of("package Foo; use Exporter; our @EXPORT = ('&foo', '$VERSION', ':tag'); sub foo {} sub foo {}");
    const auto& e = *m[0].exporter;
    ASSERT_EQ(e.export_.size(), 1u);
    EXPECT_EQ(e.export_[0].span, m[0].methods[1].span) << "the later definition";
    EXPECT_EQ(e.unresolved, (Names{"VERSION", ":tag"}));
  }
  {
    const auto m = models_of(
        "package Foo; use Exporter; our %EXPORT_TAGS = (all => [qw(foo bar)], none => [qw(nothing)], "
        "dyn => [@EXPORT_OK]); %EXPORT_TAGS = (all => ['foo']); sub foo {} sub bar {}");
    const auto& e = *m[0].exporter;
    ASSERT_TRUE(e.export_tags.contains("all"));
    EXPECT_EQ(e.export_tags.at("all").size(), 2u);
    EXPECT_FALSE(e.export_tags.contains("none"));
    EXPECT_FALSE(e.export_tags.contains("dyn"));
    EXPECT_EQ(e.unresolved, Names{"nothing"});
  }
  {
    const auto m = models_of("package Foo; our @EXPORT = ('foo'); sub foo {}");
    EXPECT_FALSE(m[0].exporter);
    EXPECT_EQ(m[0].export_list, Names{"foo"});
  }
  for (const char* text : {"qw<a b>", "qw[a b]", "qw{a b}", "qw/a b/", "qw(a b)", " qw( a  b ) "})
    EXPECT_EQ(expand_symbol_list(text), (Names{"a", "b"})) << text;
  EXPECT_EQ(expand_symbol_list("qw(a b"), Names{"qw(a b"});
  EXPECT_EQ(expand_symbol_list("q(Foo::Bar)"), Names{"Foo::Bar"});
  EXPECT_EQ(expand_symbol_list("qq{ Foo }"), Names{"Foo"});
  EXPECT_EQ(expand_symbol_list("qq($x)"), Names{});
  EXPECT_EQ(expand_symbol_list("quux"), Names{"quux"});
  EXPECT_EQ(expand_export_name_list("qw(&foo $bar %baz @qux *g)"), (Names{"foo", "bar", "baz", "qux", "*g"}));
  EXPECT_EQ(normalize_symbol_name("\"'x'\""), "'x'");
  EXPECT_EQ(normalize_symbol_name("'\"x\"'"), "x");
  EXPECT_EQ(normalize_symbol_name("\u00a0 'x' \u3000"), "x") << "Unicode white space";
  EXPECT_FALSE(normalize_symbol_name(" '' "));
}

TEST(FileExportMetadata, Builder) {
  const auto meta = [](std::string_view code) {
    const auto p = parse_fixture(code);
    return build_file_export_metadata(p.tree());
  };
  {
    const auto m = meta("package Foo; use Exporter 'import'; our @EXPORT_OK = qw(foo bar); sub foo {}");
    ASSERT_EQ(m.packages.size(), 1u);
    EXPECT_EQ(m.packages[0].package, "Foo");
    ASSERT_EQ(m.packages[0].export_ok.size(), 1u);
    EXPECT_EQ(m.packages[0].export_ok[0].name, "foo");
  }
  EXPECT_TRUE(meta("package Foo; our @EXPORT_OK = qw(foo); sub foo {}").packages.empty());
  EXPECT_EQ(meta("package Foo; use parent qw(Exporter); our @EXPORT = ('foo'); sub foo {}").packages.size(), 1u);
  EXPECT_EQ(meta("package Foo; our @ISA = ('Exporter'); our @EXPORT = ('foo'); sub foo {}").packages.size(), 1u);
  {
    const auto m = meta("package Foo; use Exporter; our @EXPORT = ('foo'); our @EXPORT_OK = ('foo'); sub foo {}");
    EXPECT_EQ(m.packages[0].export_.size(), 1u);
    EXPECT_TRUE(m.packages[0].export_ok.empty());
  }
  EXPECT_TRUE(meta("package Foo; use Exporter; our @EXPORT_OK = ('foo', $x); sub foo {}").packages.empty());
  EXPECT_TRUE(meta("package Foo; use Exporter; our @EXPORT = ('&foo'); sub foo {}").packages.empty())
      << "no sigil stripping here";
  {
    const auto m = meta("package Foo; use Exporter; our %EXPORT_TAGS = (all => [qw(foo bar)]); sub foo {} sub bar {}");
    ASSERT_EQ(m.packages.size(), 1u);
    EXPECT_EQ(m.packages[0].export_tags.at("all").size(), 2u);
    EXPECT_TRUE(meta("package Foo; use Exporter; our %EXPORT_TAGS = (all => [qw(foo)], x => $y); sub foo {}")
                    .packages.empty());
  }
  {
    // A tag that refers to the export arrays holds what they hold when the
    // package is done, as Exporter reads them at import time.
    const auto m = meta("package Foo; use Exporter; our %EXPORT_TAGS = (all => \\@EXPORT_OK, both => [@EXPORT, @EXPORT_OK]);"
                        " our @EXPORT = ('a'); our @EXPORT_OK = qw(foo bar); sub a {} sub foo {} sub bar {}");
    ASSERT_EQ(m.packages.size(), 1u);
    std::vector<std::string> all, both;
    for (const auto& e : m.packages[0].export_tags.at("all")) all.push_back(e.name);
    for (const auto& e : m.packages[0].export_tags.at("both")) both.push_back(e.name);
    EXPECT_EQ(all, (std::vector<std::string>{"foo", "bar"}));
    EXPECT_EQ(both, (std::vector<std::string>{"a", "foo", "bar"}));
    EXPECT_TRUE(meta("package Foo; use Exporter; our %EXPORT_TAGS = (all => \\@OTHER); sub foo {}").packages.empty());
  }
  EXPECT_TRUE(meta("sub foo {} package Foo; use Exporter; our @EXPORT = ('foo');").packages.empty());
  EXPECT_TRUE(meta("package Foo; use Exporter; if (1) { our @EXPORT = ('foo') } sub foo {}").packages.empty());
  {
    // The enclosing package's gathering resumes after a block-form package.
    const auto m = meta("package Outer; use Exporter; package Inner { sub x {} } our @EXPORT = ('y'); sub y {}");
    ASSERT_EQ(m.packages.size(), 1u);
    EXPECT_EQ(m.packages[0].package, "Outer");
  }
}

std::vector<PackageEdge> edges_of(std::string_view code) {
  const auto p = parse_fixture(code);
  return extract_package_edges(p.tree());
}

std::vector<std::string> edge_texts(const std::vector<PackageEdge>& edges) {
  std::vector<std::string> out;
  for (const auto& e : edges)
    out.push_back(e.from + (e.kind == PackageEdgeKind::Inheritance ? " isa " : " does ") + e.to);
  return out;
}

TEST(PackageGraph, Edges) {
  const struct {
    const char* code;
    Names edges;
  } cases[] = {
      {"package Dog; our @ISA = ('Animal');", {"Dog isa Animal"}},
      {"package A; use parent -norequire, qw(Base Other);", {"A isa Base", "A isa Other"}},
      {"package A; use base 'Exporter';", {"A isa Exporter"}},
      {"extends 'Base';", {"main isa Base"}},
      {"package Foo { extends 'X'; } extends 'Y';", {"Foo isa X", "main isa Y"}},
      {"package A; sub f { package B; extends 'X'; } extends 'Y';", {"B isa X", "A isa Y"}},
      {"package A; with 'R1', 'R2';", {"A does R1", "A does R2"}},
      {"package A; push @ISA, 'Base'; push @OTHER, 'No';", {"A isa Base"}},
      {"package A; our ($errstr, @ISA) = ('', 'Base');", {"A isa Base"}},
      // a name perl builds at run time is no edge (Term/ReadLine.pm)
      {"package A; @ISA = \"Term::ReadLine::$which\"; push @ISA, \"${base}::X\", 'Y';", {"A isa Y"}},
      // `@Pkg::ISA` is Pkg's own @ISA (perl: CPAN/Author.pm, JSON/PP.pm)
      {"package A; @A::ISA = qw(Base); BEGIN { @A::ISA = ('Exporter') } push @A::ISA, 'X';",
       {"A isa Base", "A isa Exporter", "A isa X"}},
      {"@main::ISA = ('M'); package A; @B::ISA = ('Other');", {"main isa M"}},
      {"package A; our ($n, @ISA) = (f(), 'Base'); my ($e, @ISA) = ('', 'X');", {}},
      {"package A; use parent qw/A1 B1/; use parent qw(); use parent 'Base';", {"A isa A1", "A isa B1", "A isa Base"}},
      // A native class is a package, and its :isa parents are inheritance.
      {"class Foo :isa(Bar) { extends 'Z'; } extends 'W';", {"Foo isa Bar", "Foo isa Z", "main isa W"}},
      {"class Foo :isa(Bar); with 'R';", {"Foo isa Bar", "Foo does R"}},
      {"package A; use parent 0.221 qw/X/;", {"A isa X"}},
      // perl -e 'package A; use parent -norequire, q(P1), qq{P2}, q [P3];
      // print "@A::ISA"' prints "P1 P2 P3"
      {"package A; use parent -norequire, q(P1), qq{P2}, q [P3]; use base q(P4);",
       {"A isa P1", "A isa P2", "A isa P3", "A isa P4"}},
      // Mojo::Base: `-base` is a subclass of Mojo::Base; `-strict` makes no class
      {"package A; use Mojo::Base 'Base', -signatures; package B; use Mojo::Base -base; package C; use Mojo::Base -strict;",
       {"A isa Base", "B isa Mojo::Base"}},
      // A list assignment hands out its values by position, an array taking
      // the rest (perl -e 'package A; our ($e, @ISA) = ("", "B", "C");
      // print "@A::ISA"' prints "B C"); before the array, a value of unknown
      // count (a call, an array) leaves its share unknown.
      {"package A; our ($e, @ISA) = ('', 'B', 'C');", {"A isa B", "A isa C"}},
      {"package A; our ($e, $f, @ISA) = (1, 2, qw(B));", {"A isa B"}},
      {"package A; (our $e, our @ISA) = ('x', 'B');", {"A isa B"}},
      {"package A; our (@ISA, $e) = ('B', 'C');", {"A isa B", "A isa C"}},
      {"package A; my ($e, @ISA) = ('', 'B');", {}},
      {"package A; our ($e, @ISA) = (f(), 'B');", {}},
      // perl -e 'package A; use Moo; package main; print "@A::ISA"' prints
      // Moo::Object; `extends` replaces it; a role has no @ISA
      {"package A; use Moo; has x => (is => 'ro');", {"A isa Moo::Object"}},
      {"package A; use Moo; extends 'Base';", {"A isa Base"}},
      {"package A; use Moose; package B; use Moo::Role; package C; use Mouse; use Mouse;",
       {"A isa Moose::Object", "C isa Mouse::Object"}},
  };
  for (const auto& c : cases) EXPECT_EQ(edge_texts(edges_of(c.code)), c.edges) << c.code;
  // The class model reads the same.
  for (const char* code : {"package A; our ($e, @ISA) = ('', 'B', 'C');", "package A; (our $e, our @ISA) = ('x', 'B', 'C');"}) {
    const auto models = models_of(code);
    ASSERT_EQ(models.size(), 1u) << code;
    EXPECT_EQ(models[0].parents, (Names{"B", "C"})) << code;
  }
  const auto e = edges_of("package Dog;\nour @ISA = ('Animal');");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].anchor, 13u);
  EXPECT_EQ(ExtractorState::expand_arg_to_names("qw(A B)"), (Names{"A", "B"}));
}

// Parents perl computes at load time, read as the first required module
// that loads decides (every one named is installed). Each row is what perl
// -Ilib -e 'require T; print "@A::ISA"' prints over the row with M1.pm,
// M2.pm, M3.pm and Base.pm in lib (order aside); a value a branch may
// change is not followed, and the row then keeps only what it names.
TEST(PackageGraph, ParentsDecidedAtLoadTime) {
  const struct {
    const char* code;
    Names edges;
  } cases[] = {
      // AnyDBM_File: the first of the list that loads
      {"package A; our @ISA = qw(M1 M2) unless @ISA; my $mod; for $mod (@ISA) { if (eval \"require $mod\") { @ISA = "
       "($mod); last } }",
       {"A isa M1"}},
      // Net::SMTP, Net::NNTP::_SSL, Net::FTP
      {"package A; my $c = eval { require M1; 1 } && 'M1' || eval { require M2; 1 } && 'M2'; our @ISA = ('Base', $c || "
       "'M3');",
       {"A isa Base", "A isa M1"}},
      {"package A; my $s = eval { require M1; 1 } && 'M1'; our @ISA = ($s ? ($s) : (), 'Base');",
       {"A isa Base", "A isa M1"}},
      {"package A; our $IO; BEGIN { my $s = eval { require M1; 1 } && 'M1'; $IO = $s || 'M3'; } our @ISA = "
       "('Exporter', $IO);",
       {"A isa Exporter", "A isa M1"}},
      // Pod::Perldoc::ToChecker, Pod::Simple::Transcode, Pod::Usage
      {"package A; eval 'require M1'; if ($@) { @ISA = ('M2') } else { @ISA = ('M1') }", {"A isa M1"}},
      {"package A; foreach my $class ('M1', 'M2', '') { eval \"require $class;\"; if ($@) { next } else { @ISA = "
       "($class); last } }",
       {"A isa M1"}},
      {"package A; our @ISA; BEGIN { $A::F ||= 'M2'; eval \"require $A::F\"; @ISA = ($A::F); }", {"A isa M2"}},
      // constants in variables
      {"package A; my @bases = qw(M1 M2); our @ISA = @bases;", {"A isa M1", "A isa M2"}},
      {"package A; my $b = 'M1'; our @ISA = ($b, 'M3');", {"A isa M1", "A isa M3"}},
      {"package A; my $b = 'M1'; if ($x) { $b = 'M2' } our @ISA = ($b);", {}},
      {"package A; my $b = 'M1'; my $b; our @ISA = ($b, 'M3');", {"A isa M3"}},
      // An arm run only when a module fails to load, with none for its
      // success (Digest::SHA, Sys::Syslog, DB_File); `local @ISA` is
      // restored when its block ends (Compress::Raw::Bzip2)
      {"package A; our @ISA = ('Base'); eval { require M1; 1 } or do { push @ISA, 'M2' };", {"A isa Base"}},
      {"package A; our @ISA = ('Base'); eval { require M1; 1 } || do { push @ISA, 'M2' };", {"A isa Base"}},
      {"package A; our @ISA = ('Base'); unless (eval { require M1; 1 }) { push @ISA, 'M2' }", {"A isa Base"}},
      {"package A; BEGIN { { local $SIG{__DIE__}; eval { require M1 }; } if ($@) { @ISA = ('M2') } } push @ISA, 'Base';",
       {"A isa Base"}},
      {"package A; @ISA = ('Base'); eval { require M1; 1 } or do { require M2; local @ISA = ('M2'); };", {"A isa Base"}},
      {"package A; our @ISA = ('Base'); { local @ISA = ('M3'); }", {"A isa Base"}},
  };
  for (const auto& c : cases) {
    auto got = edge_texts(edges_of(c.code));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.edges) << c.code;
  }
  // A sub's body runs only when the sub is called (CPAN::LWP::UserAgent
  // sets @ISA in `config`); `use parent` there still runs as the file
  // compiles. Each row's parents are what perl -e 'ROW; print "@A::ISA"'
  // prints; the class models hold the same.
  const struct {
    const char* code;
    Names edges;
  } run_time[] = {
      {"package A; sub config { @ISA = qw(Exporter M1) }", {}},
      {"package A; our @ISA = ('Base'); sub config { @ISA = qw(Exporter M1) }", {"A isa Base"}},
      {"package A; sub f { push @ISA, 'M1'; push @A::ISA, qw(M2) }", {}},
      {"package A; sub f { our @ISA = ('M2') } my $g = sub { @ISA = ('M3') };", {}},
      {"package A; sub f { our ($x, @ISA) = (1, 'M2'); (my $y, @ISA) = (1, 'M3') }", {}},
      {"package A; BEGIN { @ISA = ('M1') } sub f { @ISA = ('M2') }", {"A isa M1"}},
      {"package A; sub f { @ISA = ('M2') } our @ISA = ('M2');", {"A isa M2"}},
      {"package A; use parent -norequire, 'M1'; sub f { @ISA = ('M1') }", {"A isa M1"}},
      {"package A; sub f { use parent -norequire, 'M3'; @ISA = ('M2') }", {"A isa M3"}},
      {"package A; sub f { package B; @ISA = ('M2') } our @ISA = ('M1');", {"A isa M1"}},
  };
  for (const auto& c : run_time) {
    auto got = edge_texts(edges_of(c.code));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.edges) << c.code;
    Names parents;
    for (const auto& model : models_of(c.code))
      for (const auto& parent : model.parents) parents.push_back(model.name + " isa " + parent);
    std::sort(parents.begin(), parents.end());
    EXPECT_EQ(parents, c.edges) << c.code;
  }
  // `use base` leaves out a class the package already inherits from
  // through the classes listed before it (perl -I. -e 'package A; use base
  // qw(P Q R); ... print "@A::ISA"' with P.pm `use base qw(Q)` prints P R;
  // B prints Q P, C and D print P R, E prints P Q, F, where P is not
  // loaded, P R Q).
  const std::function<Names(std::string_view)> ancestors = [](std::string_view c) {
    return c == "P" ? Names{"Q"} : Names{};
  };
  const struct {
    const char* code;
    Names skipped;
  } bases[] = {
      {"package A; use base qw(P Q R);", {"Q"}},
      {"package B; use base qw(Q P);", {}},
      {"package C; use base qw(P); use base qw(R Q);", {"Q"}},
      {"package D; use parent 'P'; use base qw(R Q);", {"Q"}},
      {"package E; use parent -norequire, qw(P Q);", {}},
      {"package F; use parent -norequire, 'P'; use base qw(R Q);", {}},
  };
  for (const auto& c : bases) {
    const auto p = parse_fixture(c.code);
    const auto read = read_package_relations(p.tree());
    const std::string package(std::string_view(c.code).substr(8, 1));
    EXPECT_EQ(base_skipped(read.base_lists, package, ancestors), c.skipped) << c.code;
  }
  // What loads decides: the same rows with M1.pm missing print M2, Base M2,
  // M2 and M2.
  const struct {
    const char* code;
    Names parents;
  } missing[] = {
      {"package A; our @ISA = qw(M1 M2) unless @ISA; my $mod; for $mod (@ISA) { if (eval \"require $mod\") { @ISA = "
       "($mod); last } }",
       {"M2"}},
      {"package A; my $c = eval { require M1; 1 } && 'M1' || eval { require M2; 1 } && 'M2'; our @ISA = ('Base', $c || "
       "'M3');",
       {"Base", "M2"}},
      {"package A; eval 'require M1'; if ($@) { @ISA = ('M2') } else { @ISA = ('M1') }", {"M2"}},
      {"package A; foreach my $class ('M1', 'M2', '') { eval \"require $class;\"; if ($@) { next } else { @ISA = "
       "($class); last } }",
       {"M2"}},
      // the fixed Base aside: Base M2, Base M2, M2 Base
      {"package A; our @ISA = ('Base'); eval { require M1; 1 } or do { push @ISA, 'M2' };", {"M2"}},
      {"package A; our @ISA = ('Base'); unless (eval { require M1; 1 }) { push @ISA, 'M2' }", {"M2"}},
      {"package A; BEGIN { { local $SIG{__DIE__}; eval { require M1 }; } if ($@) { @ISA = ('M2') } } push @ISA, 'Base';",
       {"M2"}},
  };
  for (const auto& c : missing) {
    const auto p = parse_fixture(c.code);
    const auto choices = read_parent_choices(p.tree());
    ASSERT_EQ(choices.size(), 1u) << c.code;
    EXPECT_EQ(choose_parents(choices[0].choices, {}, [](std::string_view m) { return m != "M1"; }), c.parents) << c.code;
  }
}

// A function imported through a class the module computes as it loads:
// perl imports from the first name the sub returns that loads (perl -MB
// -MJSON::MaybeXS -e 'print B::svref_2object(\&JSON::MaybeXS::decode_json)
// ->GV->STASH->NAME' prints Cpanel::JSON::XS, the first choice, installed).
TEST(PackageGraph, ImportsFromAComputedClass) {
  const struct {
    const char* code;
    Names sources;
  } cases[] = {
      // JSON::MaybeXS's shape
      {"package J;\nsub _choose { return 'C::XS' if $INC{'C/XS.pm'}; my @e;\n"
       "  return 'C::XS' if eval { require C::XS; 1 };\n  return 'J::PP' if eval { require J::PP; 1 };\n  die }\n"
       "BEGIN { our $Class = _choose(); $Class->import(qw(encode_json decode_json)); }\n",
       {"C::XS", "J::PP"}},
      {"package J;\nsub pick { return 'X' }\nmy $c;\n$c = pick();\n$c->import('decode_json');\n", {"X"}},
      // the name is not imported so, or the class is not a sub's choice
      {"package J;\nsub pick { return 'X' }\nmy $c = pick();\n$c->import('other');\n", {}},
      {"package J;\nmy $c = 'X';\n$c->import('decode_json');\n", {}},
      // inside a sub: runs when called
      {"package J;\nsub pick { return 'X' }\nsub later { my $c = pick(); $c->import('decode_json') }\n", {}},
      // Ref::Util's shape: a sub binding the package's globs to the subs of
      // the class it is given, called as the file loads (perl -MB
      // -MRef::Util=is_ref -e 'print B::svref_2object(\&is_ref)->GV->STASH
      // ->NAME' prints Ref::Util::PP where Ref::Util::XS is not installed)
      {"package R;\n{ if (eval { require R::XS; 1 }) { _alias('R::XS') }\n"
       "  else { require R::PP; _alias('R::PP') } }\n"
       "sub _alias { my ($package) = @_; no strict 'refs';\n"
       "  *$_ = \\&{\"${package}::$_\"} for '_x', @EXPORT_OK }\n",
       {"R::XS", "R::PP"}},
      {"package R;\nsub _alias { my $p = shift; *{\"R::$_\"} = \\&{\"$p\\::$_\"} for @EXPORT_OK }\n_alias('R::PP');\n",
       {"R::PP"}},
      // the sub binds nothing of the class named, or runs only when called
      {"package R;\nsub _alias { my ($package) = @_; *$_ = \\&{\"Other::$_\"} for @EXPORT_OK }\n_alias('R::PP');\n", {}},
      {"package R;\nsub _note { my ($package) = @_; print \"${package}::x\" }\n_note('R::PP');\n", {}},
      {"package R;\nsub _alias { my ($package) = @_; *$_ = \\&{\"${package}::$_\"} for @EXPORT_OK }\n"
       "sub import { _alias('R::PP') }\n", {}},
      // Module::Implementation's loader, for the names of its symbols
      // (perl -MB -MList::SomeUtils=uniq -e 'print B::svref_2object(\&uniq)
      // ->GV->STASH->NAME' prints List::SomeUtils::PP where ::XS is not
      // installed; Class::Load's own load_class is no symbol of its loader)
      {"package L;\nmy @subs = qw(any decode_json);\n{ my $loader = Module::Implementation::build_loader_sub(\n"
       "  implementations => [ 'XS', 'PP' ], symbols => \\@subs ); $loader->(); }\n",
       {"L::XS", "L::PP"}},
      {"package L;\nModule::Implementation::build_loader_sub(implementations => ['XS', 'PP'],\n"
       "  symbols => [qw(decode_json)])->();\n",
       {"L::XS", "L::PP"}},
      {"package L;\nModule::Implementation::build_loader_sub(implementations => ['XS', 'PP'],\n"
       "  symbols => ['is_class_loaded'])->();\n",
       {}},
  };
  for (const auto& c : cases) {
    const auto p = parse_fixture(c.code);
    EXPECT_EQ(computed_import_sources(p.tree(), "decode_json"), c.sources) << c.code;
  }
}

} // namespace
} // namespace vandrel::semantic::classes
