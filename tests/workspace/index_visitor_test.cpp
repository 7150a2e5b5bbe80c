// The index visitor on small sources: which names are recorded with which
// kinds, at which ranges, and which modules a file loads.
#include "workspace/walk/index_visitor.hpp"

#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vandrel::workspace {
namespace {

using Kinds = std::vector<ReferenceKind>;
using Refs = std::map<std::string, Kinds>;
using Deps = std::set<std::string>;
constexpr auto C = ReferenceKind::Call;
constexpr auto I = ReferenceKind::Import;
constexpr auto R = ReferenceKind::Read;
constexpr auto W = ReferenceKind::Write;

FileIndex visit(const std::string& source) {
  const auto outcome = parser::parse(source);
  const base::LineIndex lines(source);
  FileIndex file;
  IndexVisitor(lines).visit_node(outcome.tree, file);
  return file;
}

Refs kinds_of(const FileIndex& file) {
  Refs out;
  for (const auto& [name, refs] : file.references)
    for (const auto& r : refs) out[name].push_back(r.kind);
  return out;
}

Deps deps_of(const FileIndex& file) { return Deps(file.dependencies.begin(), file.dependencies.end()); }

struct Case {
  const char* source;
  Refs refs;
  Deps deps;
};

TEST(IndexVisitor, RecordsNamesAndModules) {
  const Case cases[] = {
      {"$x = 1;", {{"$x", {W}}}, {}},
      {"$x += 1;", {{"$x", {R, W}}}, {}},
      {"$x++;", {{"$x", {R, W}}}, {}},
      {"--$x;", {{"$x", {R, W}}}, {}},
      // An element assigned to is a use of its hash, read as anywhere else.
      {"$h{k} = $y;", {{"$h", {R}}, {"$y", {R}}}, {}},
      {"package Bar; foo(1);", {{"Bar::foo", {C}}, {"foo", {C}}}, {}},
      {"Baz::foo();", {{"Baz::foo", {C}}, {"foo", {C}}}, {}},
      {"foo();", {{"main::foo", {C}}, {"foo", {C}}}, {}},
      {"Foo->new;", {{"Foo::new", {C}}, {"new", {C}}}, {}},
      {"$obj->save;", {{"$obj", {R}}, {"save", {C}}}, {}},
      {"Exporter::Tiny->import('one', '$two', ':all');",
       {{"Exporter::Tiny::import", {C}}, {"import", {C}}, {"one", {I}}},
       {"Exporter::Tiny"}},
      {"use parent -norequire, 'Foo::Base', qw(Bar::Role);", {{"parent", {I}}}, {"parent", "Foo::Base", "Bar::Role"}},
      {"use Foo'Bar;", {{"Foo::Bar", {I}}}, {"Foo::Bar"}},
      {"no strict 'refs';", {}, {"strict"}},
      {"require 'Foo/Bar.pm';", {{"main::require", {C}}, {"require", {C}}}, {"Foo::Bar"}},
      {"require $file;", {{"main::require", {C}}, {"require", {C}}, {"$file", {R}}}, {}},
      {"with 'Role::A', 'Role::B';", {{"main::with", {C}}, {"with", {C}}}, {"Role::A", "Role::B"}},
      {"extends 'Base';", {{"main::extends", {C}}, {"extends", {C}}}, {"Base"}},
      // A package block and a class body are walked in their package, and
      // the enclosing package comes back after them; `package Foo;` ends
      // with its block.
      {"package Foo { $x; baz() } bar();",
       {{"$x", {R}}, {"Foo::baz", {C}}, {"baz", {C}}, {"main::bar", {C}}, {"bar", {C}}},
       {}},
      {"package A; { package B; f() } g();",
       {{"B::f", {C}}, {"f", {C}}, {"A::g", {C}}, {"g", {C}}},
       {}},
      {"package A; package B { package C; f() } g();",
       {{"C::f", {C}}, {"f", {C}}, {"A::g", {C}}, {"g", {C}}},
       {}},
      {"class Foo { go(); } go();", {{"Foo::go", {C}}, {"main::go", {C}}, {"go", {C, C}}}, {}},
      {"class Foo; go();", {{"Foo::go", {C}}, {"go", {C}}}, {}},
      // A phase block is code perl compiles like any other (Deparse prints
      // `sub BEGIN { ($x = 1); }`), its uses those of the package's globals.
      {"BEGIN { $x = 1 }", {{"$x", {W}}}, {}},
      {"package K; END { K::go(); \\&go }", {{"K::go", {C, C}}, {"go", {C, C}}}, {}},
      // Perl reads the variable a match, a substitution, `tie`, `untie` or
      // `goto` names like any other use (`tie my %h` declares it).
      {"$s =~ s/a/b/; tie my %h, 'Tie::Hash';", {{"$s", {R, W}}}, {}},
      {"$s =~ /a/; $t !~ tr/a//; untie %h; tie %g, $class, @args;",
       {{"$s", {R}}, {"$t", {R, W}}, {"%h", {R}}, {"%g", {R}}, {"$class", {R}}, {"@args", {R}}},
       {}},
      {"goto &f; goto LABEL;", {{"main::f", {C}}, {"f", {C}}}, {}},
      {"foreach $i (@list) { print $i }",
       {{"$i", {W, R, R}}, {"@list", {R}}, {"main::print", {C}}, {"print", {C}}},
       {}},
      {"my $y = \"Hello $name, ${count} items, \\$price, @list\";", {{"$name", {R}}, {"$count", {R}}, {"@list", {R}}}, {}},
      {"print \"$h{key} $1\";", {{"main::print", {C}}, {"print", {C}}, {"$h", {R}}}, {}},
      // `local` gives the package variable a new value: `local $z` is a
      // use of `$main::z` (perl -MO=Concise shows a gvsv of *z); an element
      // of it is read like any other.
      {"sub f { return $a ? $b : $c } local $z = $w;",
       {{"$a", {R}}, {"$b", {R}}, {"$c", {R}}, {"$w", {R}}, {"$z", {W}}},
       {}},
      {"local @Foo::list; local ($p, %q); local $h{k} = 1;",
       {{"@Foo::list", {W}}, {"$p", {W}}, {"%q", {W}}, {"$h", {R}}},
       {}},
      // One of perl's functions with a handle first is filed as the bare
      // call it is under an imported override (`use subs qw(close)`), its
      // handle and printed items read; a method word before a class is not.
      {"close STDOUT; print STDERR $x, @y; print {$fh} $z;",
       {{"main::close", {C}}, {"close", {C}}, {"main::print", {C, C}}, {"print", {C, C}}, {"$x", {R}}, {"@y", {R}},
        {"$fh", {R}}, {"$z", {R}}},
       {}},
      // perl -MO=Deparse,-p: ('Foo'->new(1, $x)).
      {"new Foo(1, $x);", {{"$x", {R}}, {"Foo::new", {C}}, {"new", {C}}}, {}},
  };
  for (const auto& c : cases) {
    const auto file = visit(c.source);
    EXPECT_EQ(kinds_of(file), c.refs) << c.source;
    EXPECT_EQ(deps_of(file), c.deps) << c.source;
  }
}

// Records each reference's binding.
class Bindings final : public IndexRecords {
public:
  explicit Bindings(std::string key) : key_(std::move(key)) {}
  void reference(std::string_view name, ReferenceKind, const IndexRange&, std::uint32_t binding) override {
    if (name == key_) seen.push_back(binding);
  }
  void dependency(std::string) override {}
  void lexical_declaration(std::uint32_t binding) override { declared.push_back(binding); }
  std::vector<std::uint32_t> seen, declared;

private:
  std::string key_;
};

// Each `$x` a reference resolves to, as the number of the `$x` in the source
// that declares it (-1: none, the package variable).
TEST(IndexVisitor, VariablesBindToTheLexicalInScope) {
  struct BindingCase {
    const char* source;
    std::vector<int> declared_by;
  };
  const BindingCase cases[] = {
      {"sub a { my $x = 1; $x } sub b { my $x; $x }", {0, 2}},
      {"my $x = 1; sub f { $x }", {0}},
      {"my $x = $x;", {-1}},
      {"{ my $x; } $x;", {-1}},
      {"our $x; sub f { $x }", {-1}},
      {"sub f { our $x; $x } $x;", {0, -1}},
      {"for my $x (1) { $x } $x;", {0, -1}},
      {"if ((my $x = f())) { $x } $x;", {0, -1}},
      {"my ($y, $x) = @_; $x++;", {0, 0}},
      {"my $x; print \"a $x\";", {0}},
      {"sub f ($x) { $x } $x;", {0, -1}},
      {"my $x; { my $x; $x } $x;", {1, 0}},
      {"package P { my $x; } $x;", {-1}},
  };
  for (const auto& c : cases) {
    const std::string source = c.source;
    std::vector<std::uint32_t> occurrences; // binding each `$x` would give
    for (auto at = source.find("$x"); at != std::string::npos; at = source.find("$x", at + 1))
      occurrences.push_back(static_cast<std::uint32_t>(at + 1));
    const auto outcome = parser::parse(source);
    const base::LineIndex lines(source);
    Bindings records("$x");
    IndexVisitor(lines).visit_node(outcome.tree, records);
    std::vector<int> got;
    for (const auto b : records.seen) {
      const auto it = std::find(occurrences.begin(), occurrences.end(), b);
      got.push_back(b == kNoBinding ? -1 : it == occurrences.end() ? -2 : static_cast<int>(it - occurrences.begin()));
    }
    EXPECT_EQ(got, c.declared_by) << source;
  }
}

TEST(IndexVisitor, RangesComeFromTheNodeAndInterpolationsUseTheWholeString) {
  const auto file = visit("my $t = 1;\n$x += \"a $t\";\n");
  const auto& x = file.references.at("$x");
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[0].range, x[1].range) << "read and write at the same site";
  EXPECT_EQ(x[0].range.start, (base::Position{11, 1, 0}));
  EXPECT_EQ(x[0].range.end, (base::Position{13, 1, 2}));
  const auto& t = file.references.at("$t");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].range.start, (base::Position{17, 1, 6}));
  EXPECT_EQ(t[0].range.end, (base::Position{23, 1, 12}));
}

TEST(IndexVisitor, AMethodCallRecordsAfterItsReceiverAndBeforeItsArguments) {
  const auto file = visit("$a->go->go(go());");
  Kinds kinds;
  std::vector<std::size_t> starts;
  for (const auto& r : file.references.at("go")) starts.push_back(r.range.start.byte);
  // The inner call (receiver of the outer) first, then the outer, then the argument.
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0], 0u);
  EXPECT_EQ(starts[1], 0u);
  EXPECT_EQ(starts[2], 11u);
  EXPECT_LT(file.references.at("go")[0].range.end.byte, file.references.at("go")[1].range.end.byte);
}

TEST(IndexVisitor, DeepTreesDoNotExhaustTheStack) {
  std::string source = "$x = $v";
  const int depth = 200000;
  for (int i = 0; i < depth; ++i) source += " . $v";
  source += ";";
  const auto file = visit(source);
  EXPECT_EQ(file.references.at("$v").size(), static_cast<std::size_t>(depth + 1));
}

TEST(PositionCursor, AgreesWithTheLineIndexInAnyOrder) {
  // Multi-byte and astral characters, CR LF and lone CR breaks, offsets
  // inside characters and past the end.
  const std::string text = "a\xC3\xA9" "b\xF0\x9F\x98\x80" "c\r\nxy\rz\n\xE2\x82\xAC";
  const base::LineIndex lines(text);
  PositionCursor cursor(lines);
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i <= text.size() + 2; ++i) offsets.push_back(i);
  for (std::size_t i = text.size() + 2; i-- > 0;) offsets.push_back(i);
  for (std::size_t i = 0; i < 3 * text.size(); i += 7) offsets.push_back(i % (text.size() + 1));
  for (const std::size_t offset : offsets) {
    const auto want = lines.offset_to_position(offset);
    const auto got = cursor.at(offset);
    EXPECT_EQ(got.byte, offset);
    EXPECT_EQ(got.line, want.line) << offset;
    EXPECT_EQ(got.column, want.column) << offset;
  }
  // Jumps near and far, forwards and backwards, over many lines (empty
  // ones included), as a declaration's start, end and the next start are.
  std::string many;
  for (int i = 0; i < 300; ++i) many += std::string(static_cast<std::size_t>(i % 7), 'x') + (i % 5 ? "\n" : "\r\n");
  const base::LineIndex many_lines(many);
  PositionCursor jumping(many_lines);
  std::size_t at = 0;
  for (std::size_t step = 0; step < 2000; ++step) {
    const std::size_t distance = (step * 2654435761u) % (step % 3 == 0 ? many.size() : 40);
    at = step % 2 ? (at + distance) % (many.size() + 1) : (at >= distance ? at - distance : many.size() - distance % many.size());
    const auto want = many_lines.offset_to_position(at);
    const auto got = jumping.at(at);
    ASSERT_EQ(got.line, want.line) << at;
    ASSERT_EQ(got.column, want.column) << at;
  }
  // Long ASCII runs (read a word at a time) with a multi-byte character at
  // every alignment, and offsets landing inside it, forwards along a line.
  std::string wide;
  for (std::size_t i = 0; i < 24; ++i)
    wide += std::string(i, 'a') + (i % 2 ? "\xE2\x82\xAC" : "\xF0\x9F\x98\x80") + std::string(17, 'b') + "\n";
  const base::LineIndex wide_lines(wide);
  PositionCursor forwards(wide_lines);
  for (std::size_t offset = 0; offset <= wide.size(); offset += 1 + offset % 3) {
    const auto want = wide_lines.offset_to_position(offset);
    const auto got = forwards.at(offset);
    ASSERT_EQ(got.line, want.line) << offset;
    ASSERT_EQ(got.column, want.column) << offset;
  }
}

TEST(ModuleListReaders, UseArgumentsCallArgumentsAndNames) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(extract_module_names_from_use_args({"-norequire,", "'Foo::Base',", "qw(Bar::Role Baz'Q)"}),
            (Names{"Bar::Role", "Baz::Q", "Foo::Base"}));
  // Nested brackets of the same kind are counted; "<B>" is no module name.
  EXPECT_EQ(extract_module_names_from_use_args({"qw<A <B> C>", "A"}), (Names{"A", "C"}));
  EXPECT_EQ(extract_module_names_from_use_args({"qw/One Two/", "One"}), (Names{"One", "Two"}));
  EXPECT_EQ(extract_module_names_from_use_args({"qw(Unclosed"}), Names{}) << "the remainder is ordinary text";
  EXPECT_EQ(extract_module_names_from_use_args({"aqw(X)"}), Names{}) << "qw inside a word is not a list";
  const std::pair<const char*, std::optional<std::string>> names[] = {
      {"'Foo::Bar',", "Foo::Bar"}, {"(Foo)", "Foo"}, {"-norequire", std::nullopt},
      {"Foo/Bar", std::nullopt},    {"\"\"", std::nullopt}, {"Caf\xC3\xA9", "Caf\xC3\xA9"},
  };
  for (const auto& [text, want] : names) EXPECT_EQ(normalize_module_name(text), want) << text;
}

} // namespace
} // namespace vandrel::workspace
