// The call hierarchy on one document: the callable under the cursor, the
// callers of a name wherever the call stands, and the calls a sub makes.
#include "ide/hierarchy/call_hierarchy.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/rope.hpp"
#include "parser/parse.hpp"

namespace vandrel::ide::hierarchy {
namespace {

struct Doc {
  std::string text;
  parser::ParseOutcome parsed;
  explicit Doc(std::string t) : text(std::move(t)), parsed(parser::parse(text)) {}
  CallDocument doc() const { return {"file:///t.pl", text, &parsed.tree}; }
  std::size_t at(std::string_view needle, std::size_t plus = 0) const { return text.find(needle) + plus; }
};

base::WireRange range(std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2) {
  return {{l1, c1}, {l2, c2}};
}

TEST(CallHierarchy, CallableAtTheCursor) {
  const Doc d("sub greet ($name) {\n  return \"hi $name\";\n}\nsub plain {\n  helper(inner(1));\n  $obj->go;\n}\n");
  const auto greet = callable_at(d.doc(), d.at("greet", 2));
  ASSERT_TRUE(greet);
  EXPECT_EQ(greet->name, "greet");
  EXPECT_EQ(greet->detail, "(signature)");
  EXPECT_EQ(greet->range, range(0, 0, 2, 1));
  EXPECT_EQ(greet->selection_range, range(0, 4, 0, 9));
  EXPECT_EQ(greet->package_name, "main");
  EXPECT_EQ(greet->qualified_name, "main::greet");
  // the end of the name still selects it; the keyword or a blank body does not
  EXPECT_EQ(callable_at(d.doc(), d.at("greet", 5))->name, "greet");
  EXPECT_FALSE(callable_at(d.doc(), d.at("sub greet")));
  EXPECT_FALSE(callable_at(d.doc(), d.at("return")));
  const auto plain = callable_at(d.doc(), d.at("plain"));
  EXPECT_FALSE(plain->detail);
  // the innermost call around the cursor
  EXPECT_EQ(callable_at(d.doc(), d.at("inner", 1))->name, "inner");
  EXPECT_EQ(callable_at(d.doc(), d.at("helper", 1))->name, "helper");
  const auto go = callable_at(d.doc(), d.at("go;"));
  EXPECT_EQ(go->name, "go");
  EXPECT_EQ(go->kind, CallableKind::Method);
}

TEST(CallHierarchy, DeclarationsInBlocksAndClasses) {
  const Doc d("package Foo {\n  sub a { 1 }\n}\nuse v5.38;\nuse experimental 'class';\nclass Bar {\n  method b { 1 }\n}\n");
  const auto a = callable_at(d.doc(), d.at("a {", 0));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->qualified_name, "Foo::a");
  const auto b = callable_at(d.doc(), d.at("b {", 0));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->kind, CallableKind::Method);
  EXPECT_EQ(b->qualified_name, "Bar::b");
}

// Declarations found by name and place agree with the list of them, and an
// open document's own line starts give the same positions as the walks'
// index (CR LF, a lone CR, characters outside ASCII).
TEST(CallHierarchy, DeclaresAtAgreesWithTheDeclarations) {
  const Doc d("package Foo;\r\nsub Foo::bar { 1 }\r\nmy $s = \"\xc3\xa9\xf0\x9f\x98\x80\"; sub baz {\r  BEGIN { 1 }\n}\n"
              "use v5.38;\nuse experimental 'class';\nclass Q { method m { 1 } }\n");
  const base::Rope rope(d.text);
  const base::LineStartsCache lines(rope);
  CallDocument with_lines = d.doc();
  with_lines.lines = &lines;
  const auto decls = declarations(d.doc());
  EXPECT_EQ(declarations(with_lines), decls);
  ASSERT_EQ(decls.size(), 4u);
  for (const auto& item : decls) {
    const std::string bare = item.name.substr(item.name.rfind(':') == std::string::npos ? 0 : item.name.rfind(':') + 1);
    EXPECT_TRUE(declares_at(d.doc(), item.name, item.selection_range.start)) << item.name;
    EXPECT_TRUE(declares_at(with_lines, "Other::" + bare, item.selection_range.start)) << item.name;
    base::WirePosition next = item.selection_range.start;
    ++next.character;
    EXPECT_FALSE(declares_at(with_lines, item.name, next)) << item.name;
    EXPECT_FALSE(declares_at(with_lines, bare + "x", item.selection_range.start)) << item.name;
  }
}

// The declaration check follows the nodes around the position: subs
// nested in subs, blocks, package blocks, phase blocks, after a heredoc
// whose body stands below its statement, on a line of their own or not.
TEST(CallHierarchy, DeclaresAtFindsNestedDeclarations) {
  const char* texts[] = {
      "sub outer {\n  my $x = 1;\n  sub inner { 2 }\n  inner();\n}\n",
      "package P {\n  BEGIN { sub early { 1 } }\n  { { sub deep { 3 } } }\n}\n",
      "my $t = <<EOT;\n{ sub not_code { 1 }\nEOT\nsub after { 1 }\n",
      "eval { sub in_eval { 1 } }; do { sub in_do { 1 } } if 1; sub last_one { 1 }",
      "use v5.38;\nuse experimental 'class';\nclass K {\n  field $f;\n  method m1 { 1 }\n  method m2 { sub helper { 1 } }\n}\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const Doc d(text);
    const base::Rope rope(d.text);
    const base::LineStartsCache lines(rope);
    CallDocument with_lines = d.doc();
    with_lines.lines = &lines;
    const auto decls = declarations(d.doc());
    ASSERT_FALSE(decls.empty());
    for (const auto& item : decls) {
      EXPECT_TRUE(declares_at(with_lines, item.name, item.selection_range.start)) << item.name;
      EXPECT_FALSE(declares_at(with_lines, item.name, item.range.end)) << item.name;
    }
  }
}

TEST(CallHierarchy, IncomingCallsWhereverTheCallStands) {
  const Doc d(
      "sub target { 1 }\nsub a {\n  target();\n  Foo::target();\n}\n"
      "sub b { target() if $x; my $y = $z ? target() : 0; eval { target() }; do { target() }; }\n"
      "sub c { L: for (1) { target() } $o->target; my $f = sub { target() }; }\n"
      "sub d { other(); $o->targets; Foo::targeted(); }\n"
      "target();\n"
      "package P { sub e { target() } }\n");
  const auto calls = incoming_calls(d.doc(), "target");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].from.name, "a");
  EXPECT_EQ(calls[0].from_ranges, (std::vector<base::WireRange>{range(2, 2, 2, 10), range(3, 2, 3, 15)}));
  EXPECT_EQ(calls[1].from.name, "b");
  EXPECT_EQ(calls[1].from_ranges.size(), 4u);
  EXPECT_EQ(calls[2].from.name, "c");
  EXPECT_EQ(calls[2].from_ranges.size(), 3u);
  EXPECT_EQ(calls[3].from.qualified_name, "P::e");
}

// perl compiles each phase block as a sub of that name (`caller` inside
// one says `main::BEGIN`): its calls are its own, one caller per block.
TEST(CallHierarchy, PhaseBlocksAreCallers) {
  const Doc d("sub target { 1 }\nBEGIN { target() }\nEND {\n  target();\n}\nBEGIN { target() }\n");
  const auto calls = incoming_calls(d.doc(), "target");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].from.name, "BEGIN");
  EXPECT_EQ(calls[0].from.selection_range, range(1, 0, 1, 5));
  EXPECT_EQ(calls[0].from_ranges, (std::vector<base::WireRange>{range(1, 8, 1, 16)}));
  EXPECT_EQ(calls[1].from.name, "END");
  EXPECT_EQ(calls[1].from.range, range(2, 0, 4, 1));
  EXPECT_EQ(calls[2].from.selection_range, range(5, 0, 5, 5));
}

// perl calls a `has` default (or builder) sub from the accessor: inside
// it, `(caller 1)[3]` is `Foo::x` for Mojo::Base and Moo alike. What the
// statement runs outside its subs (`isa => Str()`, a plain default) runs
// once, from no sub; and without an accessor framework `has` is a plain call.
TEST(CallHierarchy, HasDefaultSubsCallFromTheirAccessor) {
  const Doc d(
      "package Foo;\nuse Mojo::Base -base;\n"
      "has x => sub { target() };\n"
      "has [qw(a b)] => sub { my $s = shift; $s->target; sub { target() } };\n"
      "has c => target();\n"
      "package Bar;\nuse Moo;\n"
      "has y => (is => 'lazy', isa => target(), builder => sub { target() });\n"
      "package Baz;\n"
      "has z => sub { target() };\n"
      "sub plain { has w => sub { target() } }\n");
  const auto calls = incoming_calls(d.doc(), "target");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].from.name, "x");
  EXPECT_EQ(calls[0].from.kind, CallableKind::Method);
  EXPECT_EQ(calls[0].from.qualified_name, "Foo::x");
  EXPECT_EQ(calls[0].from.range, range(2, 0, 2, 25));
  EXPECT_EQ(calls[0].from.selection_range, range(2, 4, 2, 5));
  EXPECT_EQ(calls[0].from_ranges, (std::vector<base::WireRange>{range(2, 15, 2, 23)}));
  // one caller for one statement, its first name; nested subs are its too
  EXPECT_EQ(calls[1].from.name, "a");
  EXPECT_EQ(calls[1].from_ranges.size(), 2u);
  EXPECT_EQ(calls[2].from.qualified_name, "Bar::y");
  EXPECT_EQ(calls[2].from_ranges, (std::vector<base::WireRange>{range(7, 58, 7, 66)}));
  EXPECT_EQ(calls[3].from.name, "plain");
}

// A method modifier's sub runs when the method is called (perl -e 'package
// Foo; use Moo; sub m {1} around m => sub { main::t() }; ...
// Foo->new->m' calls t from it): its calls are the modifier's, named as the
// outline names it. Without an object system `around` is a plain call, and
// the sub's calls have no caller.
TEST(CallHierarchy, ModifierSubsCallFromTheirMethod) {
  const Doc d(
      "package Foo;\nuse Moo;\nsub m { 1 }\n"
      "around m => sub { my $orig = shift; target(); $orig->(@_) };\n"
      "before [qw(a b)] => sub { target() };\n"
      "after 'c', sub { target() };\n"
      "for my $t (qw(e f)) { around \"add_${t}\" => sub { target() } }\n"
      "package Bar;\n"
      "around d => sub { target() };\n");
  const auto calls = incoming_calls(d.doc(), "target");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].from.name, "m");
  EXPECT_EQ(calls[0].from.kind, CallableKind::Method);
  EXPECT_EQ(calls[0].from.qualified_name, "Foo::m");
  EXPECT_EQ(calls[0].from.range, range(3, 0, 3, 59));
  EXPECT_EQ(calls[0].from.selection_range, range(3, 7, 3, 8));
  EXPECT_EQ(calls[0].from_ranges, (std::vector<base::WireRange>{range(3, 36, 3, 44)}));
  EXPECT_EQ(calls[1].from.name, "a");
  EXPECT_EQ(calls[2].from.name, "c");
  // a name built in a loop stands as written, as the outline lists it
  EXPECT_EQ(calls[3].from.name, "add_${t}");
}

TEST(CallHierarchy, OutgoingCallsByCallee) {
  const Doc d(
      "package App;\nsub run {\n  my $self = shift;\n  helper(1);\n  helper(2);\n  $self->tidy;\n"
      "  my $w = Foo::Bar->new;\n  $w->spin;\n  Baz::qux 1, 2;\n  print 'x';\n}\nsub helper { 1 }\nsub tidy { 1 }\n");
  CallItem run;
  run.name = "run";
  auto calls = outgoing_calls(d.doc(), run);
  std::vector<std::string> keys;
  for (const auto& c : calls) keys.push_back(c.to.qualified_name.value_or(c.to.name));
  // builtins are no callees; a qualified call without parentheses is named by its node
  EXPECT_EQ(keys, (std::vector<std::string>{"helper", "App::tidy", "Foo::Bar::new", "Foo::Bar::spin", "Baz::qux"}));
  EXPECT_EQ(calls[0].from_ranges, (std::vector<base::WireRange>{range(3, 2, 3, 11), range(4, 2, 4, 11)}));
  EXPECT_EQ(calls[1].to.kind, CallableKind::Method);
  EXPECT_EQ(calls[1].to.detail, "on $self");
  for (auto& c : calls) resolve_in_document(c, d.doc());
  EXPECT_TRUE(calls[0].resolved);
  EXPECT_EQ(calls[0].to.selection_range, range(11, 4, 11, 10));
  EXPECT_TRUE(calls[1].resolved);
  EXPECT_EQ(calls[1].to.kind, CallableKind::Method);
  EXPECT_FALSE(calls[3].resolved);
  CallItem nope;
  nope.name = "nope";
  EXPECT_TRUE(outgoing_calls(d.doc(), nope).empty());
}

} // namespace
} // namespace vandrel::ide::hierarchy
