// The extractors the indexer runs on every file: imports and `use lib`,
// generated members, string-eval subroutines, references and the token
// under the cursor.
#include "workspace/extract/cursor.hpp"
#include "workspace/extract/eval_subs.hpp"
#include "workspace/extract/generated_members.hpp"
#include "workspace/extract/imports.hpp"
#include "workspace/extract/symbol_refs.hpp"
#include "workspace/facts/identity.hpp"

#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel::workspace {
namespace {

using namespace facts;
using Strings = std::vector<std::string>;

// Puts the separator in front of each item once the result has text, so {"a","b"} gives "a,b" and
// an empty list gives "", which the expected rows below show as "[]".
std::string join(const Strings& list, const char* sep = ",") {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : sep) + s;
  return out;
}

// "Kind module [tags] [names] confidence provenance @statement active" per import.
Strings imports_of(const std::string& source) {
  // Parses the source and flattens each ImportSpec into one line of text, so a whole record can be
  // compared with a string in the case table.
  const auto outcome = parser::parse(source);
  std::vector<ImportSpec> list;
  // The file id 7 is arbitrary. It must come back in the file field of each record, which the loop
  // checks.
  extract::walk_imports(outcome.tree, 7, source, list);
  Strings out;
  for (const auto& s : list) {
    // The module is empty for `require $class`, so that expected row has two spaces in a row after
    // DynamicRequire.
    std::string line = std::string(name_of(s.import_kind)) + " " + s.module;
    // Default, Empty and Dynamic carry no list and print as a word. Any other tag prints both
    // lists, even when one is empty: `use Foo ':all'` gives "[all] []", while `qw(a :all b)` is
    // split into "[all] [a,b]", with the colon gone from the tag and the names in source order.
    switch (s.symbols.tag) {
    case ImportSymbols::Tag::Default: line += " Default"; break;
    case ImportSymbols::Tag::Empty: line += " Empty"; break;
    case ImportSymbols::Tag::Dynamic: line += " Dynamic"; break;
    default: line += " [" + join(s.symbols.tags) + "] [" + join(s.symbols.names) + "]"; break;
    }
    line += " " + std::string(name_of(s.confidence)) + " " + std::string(name_of(s.provenance));
    // An unset active_from prints as "always", which the table expects only for `use constant`. An
    // offset of 0 still counts as set: most cases begin with their statement at offset 0 and must
    // not print the word.
    if (!s.active_from) line += " always";
    EXPECT_EQ(s.file, FileId{7});
    out.push_back(line);
  }
  return out;
}

TEST(ImportExtractor, KindsFollowTheArgumentList) {
  // A bare version such as `use 5.010` yields no record, but `use v;` names a module. An import
  // call counts only with a `require` of the same module, which it then turns into RequireImport,
  // or with arguments that cannot be read: `Foo->import('x')` alone yields nothing,
  // `Foo->import(@list)` yields a DynamicImport. With both a `require` and an unreadable list
  // there are two records. A constant listed twice in one hash is named once.
  const std::pair<const char*, Strings> cases[] = {
      {"use 5.010; use v5.36; use 5;", {}},
      {"use v;", {"UseDefault v Default High ExactAst"}},
      {"use Foo;", {"UseDefault Foo Default High ExactAst"}},
      {"use Foo ;", {"UseDefault Foo Default High ExactAst"}},
      {"use  Foo;", {"UseDefault Foo Default High ExactAst"}},
      {"use Foo 1.23;", {"UseDefault Foo Default High ExactAst"}}, // defaults after the version check
      {"use Foo ();", {"UseEmpty Foo Empty High ExactAst"}},
      {"use Foo();", {"UseEmpty Foo Empty High ExactAst"}},
      {"use Foo 1.23 ();", {"UseEmpty Foo Empty High ExactAst"}},
      {"use Foo qw();", {"UseEmpty Foo Empty High ExactAst"}},
      {"use Foo qw(a :all b);", {"UseExplicit Foo [all] [a,b] High ExactAst"}},
      {"use Foo ':all';", {"UseTags Foo [all] [] High ExactAst"}},
      {"use Foo '$bar', '&baz';", {"UseExplicit Foo [] [$bar,&baz] High ExactAst"}},
      {"use Foo 1.23 qw(a);", {"UseExplicit Foo [] [a] High ExactAst"}},
      {"use Foo -norequire;", {"UseEmpty Foo Empty High ExactAst"}},
      {"use constant PI => 3.14;", {"UseConstant constant [] [PI] High ExactAst always"}},
      {"use constant { A => 1, B => 2, A => 3 };", {"UseConstant constant [] [A,B] High ExactAst always"}},
      {"use constant DAYS => qw(Mon Tue);", {"UseConstant constant [] [DAYS] High ExactAst always"}},
      {"use constant;", {"UseConstant constant Empty High ExactAst always"}},
      {"require Foo::Bar;\nFoo::Bar->import(qw(x y));", {"RequireImport Foo::Bar [] [x,y] High ExactAst"}},
      {"require Foo::Bar;\nOther->import(qw(x y));", {"Require Foo::Bar Default High ExactAst"}},
      {"require 'Foo/Bar.pm';", {"Require Foo::Bar Default High ExactAst"}},
      {"require $class;", {"DynamicRequire  Dynamic Low DynamicBoundary"}},
      {"Foo->import(@list);", {"DynamicImport Foo Dynamic Low DynamicBoundary"}},
      {"Foo->import('x');", {}},
      {"require Foo;\nFoo->import(@list);",
       {"RequireImport Foo Dynamic Low ExactAst", "DynamicImport Foo Dynamic Low DynamicBoundary"}},
      {"sub f { if (1) { use Inner qw(x); } }", {"UseExplicit Inner [] [x] High ExactAst"}},
      {"use strict; use lib 'x';", {"UseDefault strict Default High ExactAst", "UseExplicit lib [] [x] High ExactAst"}},
      {"no Foo;", {}},
  };
  // The source is streamed into the message because the rows have no other label. EXPECT lets the
  // remaining rows run after a mismatch.
  for (const auto& [source, want] : cases) EXPECT_EQ(imports_of(source), want) << source;
}

TEST(ImportExtractor, RecordsCarryTheirStatementOffset) {
  const std::string source = "my $x;\nuse Foo qw(a);\n";
  const auto outcome = parser::parse(source);
  std::vector<ImportSpec> list;
  extract::walk_imports(outcome.tree, 1, source, list);
  ASSERT_EQ(list.size(), 1u);
  // "my $x;" and its newline take 7 bytes, so the `use` keyword is at offset 7. The import is
  // active from that same offset.
  EXPECT_EQ(list[0].statement, 7u);
  EXPECT_EQ(list[0].active_from, 7u);
}

TEST(ImportExtractor, UseLibPaths) {
  // Only strings whose value is fixed in the source become paths. In the third row qq{$v} is left
  // out while its three neighbours stay. A literal inside a larger expression, such as the 'a'
  // passed to catdir or the '/lib' joined to dirname, is not taken on its own. An empty string is
  // still recorded, hence the lone "+".
  const std::pair<const char*, Strings> cases[] = {
      {"use lib 'lib', qw(t/lib x);", {"+lib", "+t/lib", "+x"}},
      {"use lib \"$FindBin::Bin/lib\";", {}},
      {"use lib \"plain\", q[y], qq{z}, qq{$v};", {"+plain", "+y", "+z"}},
      {"use lib Local::Paths->catdir('a');", {}},
      {"use lib dirname(__FILE__) . '/lib';", {}},
      {"no lib 'old';", {"-old"}},
      {"sub f { use lib '';  }", {"+"}},
  };
  for (const auto& [source, want] : cases) {
    const auto outcome = parser::parse(source);
    std::vector<UseLibFact> list;
    extract::walk_use_lib(outcome.tree, 3, list);
    Strings got;
    // The sign comes from the adds flag: "+" for `use lib`, "-" for `no lib`.
    for (const auto& f : list) got.push_back((f.adds ? "+" : "-") + f.path);
    EXPECT_EQ(got, want) << source;
  }
}

// "name start..end" per generated member.
Strings members_of(const std::string& source) {
  // Returns the members in the order the walk appends them, repeats included, and checks on the
  // way the fields that must hold for each member whatever the source.
  const auto outcome = parser::parse(source);
  std::vector<extract::GeneratedMemberFact> list;
  extract::walk_generated_members(outcome.tree, 1, list);
  Strings out;
  for (const auto& m : list) {
    // The entity refers to its anchor by id, so the two parts of one fact must agree.
    EXPECT_EQ(m.entity.anchor, m.anchor.id);
    EXPECT_EQ(m.entity.kind, EntityKind::GeneratedMember);
    EXPECT_EQ(m.entity.confidence, Confidence::Medium);
    // The anchor is a half-open byte range, so end minus start is the length. Cutting that text
    // out of the source lets the rows show what is anchored instead of bare offsets.
    out.push_back(m.entity.name + " " + source.substr(m.anchor.start, m.anchor.end - m.anchor.start));
  }
  return out;
}

// `has` counts only where Moo or Moose is in force: after the `use`, before any `no Moo`, in the
// same package and outside a sub body. The rows that break one of these conditions expect an empty
// list.
TEST(GeneratedMembers, HasAndClassTinyDeclarations) {
  // A plain `is` of 'ro' or 'rw' gives a method named after the attribute; `reader`, `writer` or
  // `accessor` replace that name, and accessor wins over reader. An option set to 1 builds its
  // name from the attribute: bar gives has_bar, while _s gives _has_s with the underscore kept in
  // front. For a `handles` hash the keys are the new methods, so { get => 'fetch' } adds get.
  // Class::Tiny names that are not identifiers, such as 9lives and a-b, are dropped, and +size
  // loses its plus.
  const std::pair<const char*, Strings> cases[] = {
      {"package Foo; use Moo; has bar => (is => 'ro');", {"Foo::bar bar"}},
      {"use Moo; has bar => (is => 'rw', predicate => 1, clearer => 1, builder => 1);",
       {"main::bar bar", "main::has_bar bar", "main::clear_bar bar", "main::_build_bar bar"}},
      // Moose's import installs `meta` (main->can('meta') is main::meta)
      {"use Moose; has bar => (predicate => 'is_bar_set');",
       {"main::meta use Moose", "main::bar bar", "main::is_bar_set bar"}},
      {"use Moo; has bar => (reader => 'get_bar', writer => 'set_bar');", {"main::get_bar bar", "main::set_bar bar"}},
      {"use Moo; has bar => (accessor => 'bar_acc', reader => 'r');", {"main::bar_acc bar"}},
      {"use Moo; has bar => (is => 'bare', predicate => 1);", {"main::has_bar bar"}},
      // perl with Moo and Types::Standard: main->can of each name
      {"use Moo; has _s => (is => 'ro', predicate => 1, clearer => 1);",
       {"main::_s _s", "main::_has_s _s", "main::_clear_s _s"}},
      // a type constraint takes its brackets alone; the options after it stay
      {"use Moo; has req => (is => 'ro', isa => InstanceOf['X'], writer => '_set_req', predicate => 'has_req');",
       {"main::req req", "main::_set_req req", "main::has_req req"}},
      {"use Moo; has hd => (is => 'ro', handles => [qw(header push_header)]);",
       {"main::hd hd", "main::header qw(header push_header)", "main::push_header qw(header push_header)"}},
      {"use Moo; has h2 => (is => 'ro', isa => Str, handles => { get => 'fetch' });", {"main::h2 h2", "main::get get"}},
      {"use Moo; has [qw(a b)] => (is => 'ro');", {"main::a qw(a b)", "main::b qw(a b)"}},
      {"use Moo; has '+a' => (is => 'ro');", {"main::a '+a'"}},
      {"has bar => (is => 'ro'); use Moo;", {}},
      {"use Moo; no Moo; has bar => (is => 'ro');", {}},
      {"use Moo; package Other; has bar => (is => 'ro');", {}},
      {"use Moo; sub f { has bar => (is => 'ro'); }", {}},
      {"use Class::Tiny qw(name age), { color => 'red' };",
       {"main::name use Class::Tiny qw(name age), { color => 'red' }",
        "main::age use Class::Tiny qw(name age), { color => 'red' }",
        "main::color use Class::Tiny qw(name age), { color => 'red' }"}},
      {"use Class::Tiny qw(name color);\n{ color => 'red', size => 1 };",
       {"main::name use Class::Tiny qw(name color)", "main::color use Class::Tiny qw(name color)",
        "main::size size"}},
      {"use Class::Tiny qw(9lives a-b +size);", {"main::size use Class::Tiny qw(9lives a-b +size)"}},
      {"use Moo; has bar => (is => 'ro'); has bar => (is => 'rw');", {"main::bar bar", "main::bar bar"}},
      // A package statement ends with its block, as in Perl.
      {"package Outer; use Moo; { package Inner; } has x => (is => 'ro');", {"Outer::x x"}},
      {"{ package Inner; use Moo; } has x => (is => 'ro');", {}},
      {"package P { use Moo; has x => (is => 'ro'); }", {"P::x x"}},
      // A loop over a literal list runs its `has` once per element (perl's
      // P->can('a') and P->can('b')); each member's anchor is that `has`.
      {"use Moo; foreach (qw(a b)) { has $_ => (is => 'rw'); }",
       {"main::a has $_ => (is => 'rw')", "main::b has $_ => (is => 'rw')"}},
      // a loop over an array the file fills: each name where the list writes it
      {"use Moo; our @S = qw(a b);\nfor (@S) { has $_ => (is => 'rw'); }",
       {"main::a our @S = qw(a b)", "main::b our @S = qw(a b)"}},
      {"use Moo; has $_ => (is => 'ro', predicate => 1) for 'a';",
       {"main::a has $_ => (is => 'ro', predicate => 1) for 'a'", "main::has_a has $_ => (is => 'ro', predicate => 1) for 'a'"}},
      {"use Moo; for my $n (@names) { has $n => (is => 'rw'); }", {}},
      {"use Moo; has \"x_$y\" => (is => 'rw');", {}},
      // Options written flat: only the first argument names attributes.
      {"use Moo; has x => is => 'rw', default => 1;", {"main::x x"}},
      // A Class::Accessor subclass makes a method per name it asks for
      // (perl: P->can('a'), P->can('c')), anchored at the statement.
      {"package P; use base 'Class::Accessor'; __PACKAGE__->mk_accessors(qw(a b)); P->mk_ro_accessors('c');",
       {"P::a __PACKAGE__->mk_accessors(qw(a b))", "P::b __PACKAGE__->mk_accessors(qw(a b))",
        "P::c P->mk_ro_accessors('c')"}},
      {"package P; __PACKAGE__->mk_accessors('a');", {}},
      {"package P; use parent -norequire, 'Class::Accessor'; Other->mk_accessors('a');", {}},
  };
  // Vectors compare by order and count, so a member declared twice must appear twice.
  for (const auto& [source, want] : cases) EXPECT_EQ(members_of(source), want) << source;
}

TEST(GeneratedMembers, IdsHashFilePositionPackageAndName) {
  const std::string source = "package Foo; use Moo; has bar => (is => 'ro');";
  const auto outcome = parser::parse(source);
  std::vector<extract::GeneratedMemberFact> list;
  extract::walk_generated_members(outcome.tree, 9, list);
  // ASSERT stops the test here, since the lines below index the first element.
  ASSERT_EQ(list.size(), 1u);
  // The offset is read from the fact instead of being written out. For this source it is 26, where
  // "bar" begins. The package and the bare name go into the hash as separate arguments, although
  // the entity's own name is "Foo::bar".
  const auto start = list[0].anchor.start;
  EXPECT_EQ(list[0].entity.id, generated_member_entity_id(9, start, "Foo", "bar"));
  EXPECT_EQ(list[0].anchor.id, generated_member_anchor_id(9, start, "Foo", "bar"));
}

// Names found per eval, "name@start".
Strings evals_of(const std::string& source) {
  const auto outcome = parser::parse(source);
  std::vector<extract::EvalSubFact> list;
  extract::walk_eval_subs(outcome.tree, 1, list);
  Strings out;
  for (const auto& f : list) {
    // Each sub takes three consecutive ids: the entity's, then the anchor's, then the
    // occurrence's. Code that changes how one is made must keep the other two in step.
    EXPECT_EQ(f.anchor.id, f.entity.id + 1);
    EXPECT_EQ(f.occurrence.id, f.entity.id + 2);
    EXPECT_EQ(f.occurrence.kind, OccurrenceKind::DynamicBoundary);
    EXPECT_EQ(f.entity.provenance, Provenance::DynamicBoundary);
    // The anchor covers the whole eval expression without its semicolon, not the sub inside the
    // string: `eval 'sub setup { 1 }'` is 22 bytes long, so the row reads setup@0..22.
    out.push_back(f.entity.name + "@" + std::to_string(f.anchor.start) + ".." + std::to_string(f.anchor.end));
  }
  return out;
}

TEST(EvalSubs, DeclarationsInsideLiteralStringEvals) {
  // A sub needs a plain name followed by a body, a prototype or a semicolon, so `sub setup` at the
  // end of the string and `sub setup = 1` do not count. Neither do anonymous subs, qualified
  // names, or words that merely contain "sub". Two subs in one string share the same span and
  // differ only by name.
  const std::pair<const char*, Strings> cases[] = {
      {"eval 'sub setup { 1 }';", {"setup@0..22"}},
      {"eval 'sub setup;';", {"setup@0..17"}},
      {"eval 'sub setup($) { }';", {"setup@0..23"}},
      {"eval 'sub { 1 }'; eval 'my $x = sub { 1 }';", {}},
      {"eval 'sub $x'; eval 'subtract(1)'; eval 'mysub foo {';", {}},
      {"eval 'sub setup'; eval 'sub setup = 1';", {}},
      {"eval 'sub one { } sub two;';", {"one@0..27", "two@0..27"}},
      {"eval 'sub a; sub a;';", {"a@0..20", "a@0..20"}},
      {"eval $code; eval { compute() };", {}},
      {"eval { eval 'sub inner { }' };", {"inner@7..27"}},
      {"sub f { eval \"sub dq { }\" }", {"dq@8..25"}},
      {"eval 'sub Foo::bar { }';", {}},
  };
  for (const auto& [source, want] : cases) EXPECT_EQ(evals_of(source), want) << source;
}

TEST(EvalSubs, IdsDependOnFileOffsetAndName) {
  // The literal value pins the hash itself, so any change to how the id is computed fails here
  // even if the walk and the function still agree with each other.
  EXPECT_EQ(eval_sub_entity_id(1, 0, "setup"), 7685086999545098632ULL);
  const auto at = [](const std::string& source) {
    const auto outcome = parser::parse(source);
    std::vector<extract::EvalSubFact> list;
    extract::walk_eval_subs(outcome.tree, 1, list);
    // at() throws when no sub was found, which fails the test instead of reading past the end of
    // the list.
    return list.at(0).entity.id;
  };
  // Ties the walk to the pinned value: file 1, offset 0, name setup. The leading space on the next
  // line moves the eval to offset 1, which alone must change the id.
  EXPECT_EQ(at("eval 'sub setup { 1 }';"), 7685086999545098632ULL);
  EXPECT_NE(at(" eval 'sub setup { 1 }';"), 7685086999545098632ULL);
}

// "kind qualified [sigil] [pkg] text-of-span" per reference.
Strings refs_of(const std::string& source) {
  const auto outcome = parser::parse(source);
  std::vector<SymbolRef> list;
  walk_symbol_refs(outcome.tree, list);
  Strings out;
  for (const auto& r : list) {
    // The kind prints as its number, so reordering the enumerators breaks these rows. In the table
    // 0, 1 and 2 go with scalars, arrays and hashes, 3 with function calls, 4 with methods on a
    // variable, 5 with methods on a package name, 6 with & references and 7 with globs.
    std::string line = std::to_string(static_cast<int>(r.kind)) + " " + r.name + " " + r.qualified_name;
    if (r.sigil) line += " sigil=" + *r.sigil;
    if (r.package) line += " pkg=" + *r.package;
    line += " '" + source.substr(r.span.start, r.span.end - r.span.start) + "'";
    // The name span is shown only when it is set and differs from the full span, as for
    // `\&handler`, where the name leaves out the backslash.
    if (r.name_span && *r.name_span != r.span)
      line += " name='" + source.substr(r.name_span->start, r.name_span->end - r.name_span->start) + "'";
    out.push_back(line);
  }
  return out;
}

TEST(SymbolRefs, WhatTheReferenceWalkRecords) {
  // Declared variables are not references: `my ($a, @b, %c) = @_` yields only `@_`, and in a
  // signature only the default value `$z` is recorded, not the parameters. `$#list` stays kind 0
  // with its own sigil "$#" rather than becoming an array reference.
  const std::pair<const char*, Strings> cases[] = {
      {"my ($a, @b, %c) = @_;", {"1 _ _ sigil=@ '@_'"}},
      {"Foo::bar($x);", {"3 bar Foo::bar pkg=Foo 'Foo::bar($x)'", "0 x x sigil=$ '$x'"}},
      {"Foo->new;", {"5 new Foo::new pkg=Foo 'Foo->new'"}},
      {"$obj->run;", {"4 run run '$obj->run'", "0 obj obj sigil=$ '$obj'"}},
      {"my $r = \\&handler;", {"6 handler handler sigil=& '\\&handler' name='&handler'"}},
      {"goto &other;", {"6 other other sigil=& 'goto &other' name='&other'"}},
      {"print $#list;", {"3 print print 'print $#list'", "0 list list sigil=$# '$#list'"}},
      {"*glob = 1;", {"7 glob glob sigil=* '*glob'"}},
      {"sub f ($x, $y = $z) { return $x }", {"0 z z sigil=$ '$z'", "0 x x sigil=$ '$x'"}},
      {"if ($a) { f() } elsif ($b) { g() } else { h() }",
       {"0 a a sigil=$ '$a'", "3 f f 'f()'", "0 b b sigil=$ '$b'", "3 g g 'g()'", "3 h h 'h()'"}},
      // What a `local` names is the package variable itself (`my` and `our`
      // declare, and are the declaration walk's).
      {"local $Foo::x = $y; local ($p, @q); our $r;",
       {"0 x Foo::x sigil=$ pkg=Foo '$Foo::x'", "0 y y sigil=$ '$y'", "0 p p sigil=$ '$p'", "1 q q sigil=@ '@q'"}},
      // An element or slice names its hash or array (perl -MO=Concise:
      // `local $h{k}` is a `helem` of the hash `*h`).
      {"local $h{k};", {"2 h h sigil=% '$h'"}},
      {"$Foo::h{k} = 1; $Foo::a[0] = 2; @Foo::h{1, 2} = (); $$r{k};",
       {"2 h Foo::h sigil=% pkg=Foo '$Foo::h'", "1 a Foo::a sigil=@ pkg=Foo '$Foo::a'",
        "2 h Foo::h sigil=% pkg=Foo '@Foo::h'", "0 r r sigil=$ '$r'"}},
      // One of perl's functions with a handle first: the bare call a sub
      // imported over it takes (`use subs qw(close)`); `new Foo($x)` is
      // `Foo->new($x)` (perl -MO=Deparse).
      {"close STDOUT; new Foo($x);",
       {"3 close close 'close STDOUT'", "5 new Foo::new pkg=Foo 'new Foo($x)'", "0 x x sigil=$ '$x'"}},
  };
  for (const auto& [source, want] : cases) EXPECT_EQ(refs_of(source), want) << source;
}

TEST(TokenUnderCursor, WordsWithTheirSigil) {
  struct Case {
    const char* text;
    // Both are zero-based, and character counts UTF-16 units, not bytes. In the emoji rows the
    // emoji fills columns 0 and 1, the space is 2 and `$` is 3, although `$` is at byte 5.
    std::uint32_t line, character;
    std::optional<std::string> want;
  };
  // A cursor just after the last letter still finds the word, and a column beyond the line's end
  // acts as the end, so column 99 finds `$foo`. A line number beyond the text gives no token. Only
  // the sigil next to the name is kept: `%$ref` gives `$ref`.
  const Case cases[] = {
      {"my $foo = 1;", 0, 3, "$foo"},
      {"my $foo = 1;", 0, 4, "$foo"},
      {"my $foo = 1;", 0, 7, "$foo"}, // just after the last o
      {"Foo::Bar->new()", 0, 5, "Foo::Bar"},
      {"%$ref", 0, 2, "$ref"},
      {"", 0, 0, std::nullopt},
      {"   \n", 0, 1, std::nullopt},
      {"a = b", 0, 2, std::nullopt}, // white space not right after a word
      {"x\n", 1, 0, std::nullopt},
      {"x", 5, 0, std::nullopt},
      {"print $foo", 0, 99, "$foo"},
      {"my $foo = $foobar;\nprint $foo;\n", 1, 8, "$foo"},
      {"\xF0\x9F\x98\x80 $abc", 0, 4, "$abc"}, // an astral character counts two columns
      {"\xF0\x9F\x98\x80 $abc", 0, 3, "$abc"},
      {"line\r\n$x\r\n", 1, 1, "$x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(token_under_cursor(c.text, c.line, c.character), c.want) << c.text << " @" << c.line << ":" << c.character;
}

TEST(Extractors, SecondRunGivesTheSameFacts) {
  // Holds at least one construct for each of the five walks, so none of the compared lists is
  // trivially empty.
  const std::string source = "package Foo; use Moo; use Bar qw(x); has a => (is => 'rw');\n"
                             "eval 'sub e { }'; require Baz; Baz->import('y'); use lib 'l';\n"
                             "sub f { my $v = shift; $v->m; Foo::g(\\&f) }\n";
  // Parsed once and shared by both runs, so the comparison would also catch a walk that leaves
  // something behind in the tree.
  const auto outcome = parser::parse(source);
  // The vectors are new on each call because the walks append to what they are given.
  const auto run = [&] {
    std::vector<ImportSpec> imports;
    std::vector<UseLibFact> libs;
    std::vector<extract::GeneratedMemberFact> members;
    std::vector<extract::EvalSubFact> evals;
    std::vector<SymbolRef> refs;
    extract::walk_imports(outcome.tree, 4, source, imports);
    extract::walk_use_lib(outcome.tree, 4, libs);
    extract::walk_generated_members(outcome.tree, 4, members);
    extract::walk_eval_subs(outcome.tree, 4, evals);
    walk_symbol_refs(outcome.tree, refs);
    return std::tuple{imports, libs, members, evals, refs};
  };
  const auto first = run();
  EXPECT_EQ(first, run());
  // Guards against two runs that agree only because both found nothing. The four are Moo, Bar, Baz
  // and lib: the `require Baz` and its import call make one record, and `use lib` counts as an
  // import as well as a path.
  EXPECT_EQ(std::get<0>(first).size(), 4u);
}

} // namespace
} // namespace vandrel::workspace
