// The declaration walk of the workspace index: which declarations it
// reaches, with which names, packages and spans.
#include "workspace/walk/symbol_decls.hpp"

#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel::workspace {
namespace {

// "kind qualified_name [declarator]" per declaration, in walk order.
std::vector<std::string> decls(const std::string& source, std::optional<std::string> package = std::string("main")) {
  // Parses the source and flattens each declaration to one string, so that a case compares as a
  // whole list, order included.
  const auto outcome = parser::parse(source);
  std::vector<std::string> out;
  for (const auto& d : extract_symbol_decls(outcome.tree, package)) {
    std::string line = std::to_string(d.kind) + " " + d.qualified_name;
    // Packages, subs, `use constant` names and labels carry no declarator, so their lines end
    // after the qualified name.
    if (d.declarator) line += " " + *d.declarator;
    out.push_back(line);
  }
  return out;
}

using Lines = std::vector<std::string>;

// Each case gives the exact list expected, so a declaration too many fails it as much as one
// missing. The leading numbers are the kinds: 0, 1 and 2 for scalar, array and hash variables, 3
// for a package, 6 for a sub, 9 for a constant, 12 for a label. Sub bodies and bare blocks are
// entered, the bodies of `if` and `while` are not, and `Readonly my` counts only after `use
// Readonly`.
TEST(SymbolDecls, WhatTheWalkReaches) {
  const std::pair<const char*, Lines> cases[] = {
      {"my ($a, @b, %c) = @_;", {"0 main::a my", "1 main::b my", "2 main::c my"}},
      {"package Foo; sub bar {}", {"3 Foo", "6 Foo::bar"}},
      {"sub bar {}", {"6 main::bar"}},
      {"package Foo { sub a {} } sub b {}", {"3 Foo", "6 Foo::a", "6 main::b"}},
      {"{ package Inner; } sub c {}", {"3 Inner", "6 main::c"}}, // a package statement ends with its block
      {"{ package Inner; sub d {} } sub c {}", {"3 Inner", "6 Inner::d", "6 main::c"}},
      {"sub f { package Inside; } sub g {}", {"6 main::f", "3 Inside", "6 main::g"}},
      {"sub Foo::bar {} package P; sub Q::baz {}", {"6 Foo::bar", "3 P", "6 Q::baz"}},
      {"use constant { A => 1, B => 2 };", {"9 main::A", "9 main::B"}},
      {"use constant PI => 3.14;", {"9 main::PI"}},
      {"use constant DAYS => qw(Mon Tue);", {"9 main::DAYS"}}, // the qw words are its value
      {"use constant qw(WEEK 7);", {"9 main::WEEK"}},
      {"use Readonly; Readonly my $X => 5;", {"9 main::X Readonly"}},
      {"Readonly my $X => 5;", {}},
      {"if (1) { sub hidden {} } while (1) { my $w; }", {}},
      // `local` declares nothing: `use strict; local $l = 1;` fails to compile.
      {"our $v :shared = 2; local $l = 1; state $s;", {"0 main::v our", "0 main::s state"}},
      {"local ($p, @q) = (1); local $h{k};", {}},
      {"LOOP: for (;;) { last LOOP }", {"12 LOOP"}},
      {"sub outer { my $inner; sub nested {} }", {"6 main::outer", "0 main::inner my", "6 main::nested"}},
  };
  for (const auto& [source, want] : cases) EXPECT_EQ(decls(source), want) << source;
  EXPECT_EQ(decls("sub b {}", std::nullopt), Lines{"6 b"}) << "no package in effect";
}

// The name drops the sigil while its span keeps it: here the name is `count`, but the name span
// runs from byte 3 to 9. The statement's span starts at `my`, byte 0.
TEST(SymbolDecls, VariablesKeepTheirNameSpanAndTheStatementSpan) {
  const std::string source = "my $count = 1;";
  const auto outcome = parser::parse(source);
  const auto list = extract_symbol_decls(outcome.tree, std::string("main"));
  // ASSERT rather than EXPECT, because indexing an empty list below would be undefined behaviour.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "count");
  ASSERT_TRUE(list[0].name_span);
  EXPECT_EQ(source.substr(list[0].name_span->start, list[0].name_span->end - list[0].name_span->start), "$count");
  EXPECT_EQ(list[0].span.start, 0u);
  EXPECT_EQ(list[0].container, "main");
}

// A qw list arrives as one token. Outside braces the first plain name is the constant and what
// follows is its value; inside them, names and values alternate.
TEST(SymbolDecls, ConstantNamesFromUseArguments) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(constant_names_from_use_args({"{", "A", "=>", "1", ",", "A", "=>", "2", "}"}), Names{"A"});
  EXPECT_EQ(constant_names_from_use_args({"qw(X Y)", "qw[Y Z]"}), Names{"X"}) << "X => (Y, Y, Z)";
  EXPECT_EQ(constant_names_from_use_args({"{", "qw(A 1 B 2)", "}"}), (Names{"A", "B"}));
  EXPECT_EQ(constant_names_from_use_args({"$x", "-flag", "FIRST", "SECOND"}), Names{"FIRST"});
  // The stray `}` must not take the depth below zero: from -1 the two `{` would bring it to 1, and
  // DEEP would count.
  EXPECT_EQ(constant_names_from_use_args({"}", "{", "{", "DEEP", "=>", "1"}), Names{}) << "only depth 1 counts";
  EXPECT_EQ(constant_names_from_use_args({}), Names{});
}

// Each closing brace must bring back the package just around it, not fall straight through to
// main.
TEST(SymbolDecls, NestedPackageBlocksRestoreTheirPackageInTurn) {
  std::string source;
  const int depth = 12;
  for (int i = 0; i < depth; ++i) source += "package P" + std::to_string(i) + " { ";
  source += "sub leaf {}";
  for (int i = 0; i < depth; ++i) source += " } sub after" + std::to_string(i) + " {}";
  const auto outcome = parser::parse(source);
  ASSERT_FALSE(outcome.fatal);
  const auto list = extract_symbol_decls(outcome.tree, std::string("main"));
  // Twelve packages, the leaf and twelve subs after closing braces make 25: indices 0 to 11 are
  // the packages, 12 is the leaf, 13 is after0.
  ASSERT_EQ(list.size(), static_cast<std::size_t>(2 * depth + 1));
  EXPECT_EQ(list[depth].qualified_name, "P" + std::to_string(depth - 1) + "::leaf");
  // after0 closes the innermost block, so it belongs to the package around it.
  EXPECT_EQ(list[depth + 1].qualified_name, "P" + std::to_string(depth - 2) + "::after0");
  EXPECT_EQ(list.back().qualified_name, "main::after" + std::to_string(depth - 1));
}

} // namespace
} // namespace vandrel::workspace
