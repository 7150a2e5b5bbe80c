// The pragma map built from parsed files: lexical scoping across nested
// blocks and bodies, directives through the parser's trees, version
// statements, and the query cursor.
#include "perl/pragmas/pragma_tracker.hpp"

#include "parser/syntax/node.hpp"
#include "perl/pragmas/feature.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include "support/file_text.hpp"

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::perl {
namespace {

using Strings = std::vector<std::string>;

// Parses the text and builds the map in one expression. The tree is a temporary that is gone when
// this returns, so the tests read a map that has outlived its tree.
PragmaMap map_of(std::string_view text) {
  return PragmaTracker::build(parser::parse(text).tree);
}

// Offset of a `#@NAME` marker comment.
std::size_t at(std::string_view text, std::string_view name) {
  // The search takes the first match, so a marker whose name begins another's (E and END, say)
  // would find whichever comes first in the text. A missing marker only records a failure: npos is
  // still returned and the caller goes on with it.
  const std::string marker = "#@" + std::string(name);
  const std::size_t pos = text.find(marker);
  EXPECT_NE(pos, std::string_view::npos) << marker;
  return pos;
}

// Parses and builds a whole map for a single lookup; tests that ask about several offsets keep one
// map and one cursor instead.
PragmaState state_at(std::string_view text, std::size_t offset) {
  const PragmaMap map = map_of(text);
  return PragmaQueryCursor(map).state_for_offset(offset);
}

// This and no_strict are not opposites: a state with only strict_refs off satisfies neither, so a
// test that means "no strictness at all" has to ask no_strict.
bool all_strict(const PragmaState& s) { return s.strict_vars && s.strict_subs && s.strict_refs; }
bool no_strict(const PragmaState& s) { return !s.strict_vars && !s.strict_subs && !s.strict_refs; }

TEST(PragmaTracker, FileWithoutPragmasHasAnEmptyMap) {
  const std::string text = "my $x = 1;\nprint $x if $x;\n";
  const PragmaMap map = map_of(text);
  EXPECT_TRUE(map.empty());
  PragmaQueryCursor cursor(map);
  for (std::size_t off : {0u, 5u, 100u}) EXPECT_EQ(cursor.state_for_offset(off), PragmaState{});
}

TEST(PragmaTracker, StateStartsAtTheStatementStart) {
  // No space follows the first semicolon, so the directive starts at exactly 10 and offset 9 is
  // the last one before it.
  const std::string text = "my $x = 1;use strict;\n$x;";
  const std::size_t start = text.find("use strict");
  ASSERT_EQ(start, 10u);
  const PragmaMap map = map_of(text);
  ASSERT_EQ(map.size(), 1u);
  // `use strict` is ten characters long, so its span stops before the semicolon at 20. The state
  // does not stop there: with no later entry it holds to the end of the text.
  EXPECT_EQ(map[0].range, (base::ByteSpan{10, 20})); // the statement's own span
  PragmaQueryCursor cursor(map);
  EXPECT_TRUE(no_strict(cursor.state_for_offset(9)));
  EXPECT_TRUE(all_strict(cursor.state_for_offset(10)));
  EXPECT_TRUE(all_strict(cursor.state_for_offset(text.size())));
}

TEST(PragmaTracker, NestedBlocksRestoreTheOuterStateAtTheirEnd) {
  const std::string text = R"(use strict;
#@A
{
  no strict 'refs';
  #@B
  {
    no warnings 'once';
    use utf8;
    #@C
  }
  #@D
}
#@E
sub f {
  use warnings;
  #@F
}
#@G
)";
  // One row per marker. strict_subs has no column, so this table says nothing about it.
  struct Expect {
    const char* marker;
    bool vars, refs, warnings, utf8;
    Strings disabled;
  };
  // At C, `no warnings 'once'` only lists the category and leaves the warnings flag false. D drops
  // that category and utf8 with the inner block but keeps refs off, which belongs to the outer
  // one; refs come back at E. F adds warnings to the strictness inherited from the file, and G
  // loses them again.
  const Expect expects[] = {
      {"A", true, true, false, false, {}},     {"B", true, false, false, false, {}},
      {"C", true, false, false, true, {"once"}}, {"D", true, false, false, false, {}},
      {"E", true, true, false, false, {}},     {"F", true, true, true, false, {}},
      {"G", true, true, false, false, {}},
  };
  const PragmaMap map = map_of(text);
  PragmaQueryCursor cursor(map);
  for (const Expect& e : expects) {
    const PragmaState s = cursor.state_for_offset(at(text, e.marker));
    EXPECT_EQ(s.strict_vars, e.vars) << e.marker;
    EXPECT_EQ(s.strict_refs, e.refs) << e.marker;
    EXPECT_EQ(s.warnings, e.warnings) << e.marker;
    EXPECT_EQ(s.utf8, e.utf8) << e.marker;
    EXPECT_EQ(s.disabled_warnings, e.disabled) << e.marker;
  }
}

TEST(PragmaTracker, BlockEndOffsetIsWhereTheOuterStateReturns) {
  const std::string text = "{ use strict; }\nmy $x;";
  // The brace is at 14 and the block's end offset, which is exclusive, is 15: strictness must
  // still hold at 14 and be gone at 15.
  const std::size_t close = text.find('}');
  const PragmaMap map = map_of(text);
  PragmaQueryCursor c(map);
  EXPECT_TRUE(all_strict(c.state_for_offset(close)));      // the closing brace itself
  EXPECT_TRUE(no_strict(c.state_for_offset(close + 1)));   // the block's end offset
  EXPECT_TRUE(no_strict(c.state_for_offset(text.size())));
  // A block that is a body yields two entries at its end, with equal states.
  const PragmaMap sub_map = map_of("sub f { use strict; }");
  // Entry 0 is the directive; 1 and 2 restore the state for the block and for the body. They share
  // a start, and a lookup takes the last of equal starts, so their states must agree for the
  // choice not to matter.
  ASSERT_EQ(sub_map.size(), 3u);
  EXPECT_EQ(sub_map[1].range, sub_map[2].range);
  EXPECT_EQ(sub_map[1].state, sub_map[2].state);
  // A body no directive changes adds none: the state before it goes on.
  const std::string plain = "use strict;\nsub f { { my $x; } }\nno strict;\nif (1) { 1 }\n";
  const PragmaMap plain_map = map_of(plain);
  // Only the two directives make entries. The sub body, the block inside it and the `if` body
  // change nothing, so leaving them writes no restoring entry.
  ASSERT_EQ(plain_map.size(), 2u);
  PragmaQueryCursor p(plain_map);
  EXPECT_TRUE(all_strict(p.state_for_offset(plain.find("my $x"))));
  EXPECT_TRUE(all_strict(p.state_for_offset(plain.find("no strict") - 1)));
  EXPECT_TRUE(no_strict(p.state_for_offset(plain.find("if (1)"))));
  EXPECT_TRUE(no_strict(p.state_for_offset(plain.size())));
}

// Each body opens a scope: `use strict` inside it (at #@IN) ends with it (#@OUT).
TEST(PragmaTracker, EveryBodyKindIsAScope) {
  // The line break after each IN marker is needed: the marker is a Perl comment and would
  // otherwise swallow the closing brace. In the nested rows OUT still lies inside the outer block,
  // so it is the inner body's end that has to drop the strictness.
  const char* cases[] = {
      "if ($x) { use strict; #@IN\n } #@OUT",
      "if ($x) { } elsif ($y) { use strict; #@IN\n } #@OUT",
      "if ($x) { } else { use strict; #@IN\n } #@OUT",
      "unless ($x) { use strict; #@IN\n } #@OUT",
      "while ($x) { use strict; #@IN\n } #@OUT",
      "while ($x) { } continue { use strict; #@IN\n } #@OUT",
      "for (my $i = 0; $i < 3; $i++) { use strict; #@IN\n } #@OUT",
      "foreach my $i (@a) { use strict; #@IN\n } #@OUT",
      "for my $i (@a) { } continue { use strict; #@IN\n } #@OUT",
      "sub f { use strict; #@IN\n } #@OUT",
      "package Foo { use strict; #@IN\n } #@OUT",
      "BEGIN { use strict; #@IN\n } #@OUT",
      "L: { use strict; #@IN\n } #@OUT",
      "{ use strict; #@IN\n } #@OUT",
      "eval { use strict; #@IN\n }; #@OUT",
      "do { use strict; #@IN\n }; #@OUT",
      "do { use strict; #@IN\n } if $x; #@OUT",
      "sub { use strict; #@IN\n }; #@OUT",
      "try { use strict; #@IN\n } catch ($e) { } #@OUT",
      "try { } catch ($e) { use strict; #@IN\n } #@OUT",
      "try { } catch ($e) { } finally { use strict; #@IN\n } #@OUT",
      "defer { use strict; #@IN\n } #@OUT",
      "given ($x) { use strict; #@IN\n } #@OUT",
      "given ($x) { when (1) { use strict; #@IN\n } #@OUT\n }",
      "given ($x) { default { use strict; #@IN\n } #@OUT\n }",
      "class Foo { use strict; #@IN\n } #@OUT",
      "class Foo { method m { use strict; #@IN\n } #@OUT\n }",
  };
  for (const char* text : cases) {
    const std::string_view t = text;
    const PragmaMap map = map_of(t);
    PragmaQueryCursor cursor(map);
    EXPECT_TRUE(all_strict(cursor.state_for_offset(at(t, "IN")))) << text;
    EXPECT_TRUE(no_strict(cursor.state_for_offset(at(t, "OUT")))) << text;
  }
}

TEST(PragmaTracker, SubroutineBodyOverridesFileStrictness) {
  const std::string text = "use strict;\nsub f { no strict 'refs'; #@IN\n }\n#@OUT\n";
  const PragmaMap map = map_of(text);
  PragmaQueryCursor cursor(map);
  const PragmaState in = cursor.state_for_offset(at(text, "IN"));
  // A directive with an argument changes just the part it names: refs go off while vars and subs
  // stay as inherited from the file.
  EXPECT_FALSE(in.strict_refs);
  EXPECT_TRUE(in.strict_vars && in.strict_subs);
  EXPECT_TRUE(all_strict(cursor.state_for_offset(at(text, "OUT"))));
}

TEST(PragmaTracker, PackageStatementKeepsStrictnessToTheEnclosingScopeEnd) {
  // `package NAME;` opens no scope of its own, so the strictness set after `package Foo;` lasts
  // until the brace that encloses it. `package Bar;` stands at file level, and its warnings
  // therefore hold up to the end of the text.
  const std::string text = "{ package Foo; use strict; #@IN\n }\n#@OUT\npackage Bar; use warnings;\n#@END\n";
  const PragmaMap map = map_of(text);
  PragmaQueryCursor cursor(map);
  EXPECT_TRUE(all_strict(cursor.state_for_offset(at(text, "IN"))));
  EXPECT_TRUE(no_strict(cursor.state_for_offset(at(text, "OUT"))));
  EXPECT_TRUE(cursor.state_for_offset(at(text, "END")).warnings);
}

TEST(PragmaTracker, ExpressionsAreNotEntered) {
  // An anonymous sub inside an expression is not walked: its pragma neither
  // applies inside nor leaks out.
  const std::string text = "my $cb = sub { use strict; #@IN\n };\n#@OUT\n";
  // Here the sub is a value being assigned. A statement that consists of the bare `sub { ... }`
  // itself is walked, as a row of EveryBodyKindIsAScope shows.
  const PragmaMap map = map_of(text);
  EXPECT_TRUE(map.empty());
  // A string eval is no scope.
  EXPECT_TRUE(map_of("eval 'use strict';\n").empty());
}

TEST(PragmaTracker, ConditionalPragmas) {
  // The entries column counts map entries, which tells a statement that was ignored (0) from one
  // that was applied, even where the flags alone look the same.
  struct Case {
    const char* text;
    bool strict_refs, strict_vars, warnings;
    Strings disabled;
    std::size_t entries;
  };
  // Conditions are not evaluated: `unless $ENV{X}` switches warnings on just as `if $] >= 5.010`
  // switches strict on. What counts is the module named after the condition, so Foo::Bar and
  // Win32::API add nothing. In the last row `no if $x` takes refs away from the earlier `use
  // strict`, leaving vars on and two entries.
  const Case cases[] = {
      {"use if $] >= 5.010, 'strict';", true, true, false, {}, 1},
      {"use if $] >= 5.010, strict => 'refs';", true, false, false, {}, 1},
      {"use unless $ENV{X}, 'warnings';", false, false, true, {}, 1},
      {"use if 1, 'Foo::Bar';", false, false, false, {}, 0},
      {"use if $^O eq 'MSWin32', 'Win32::API';", false, false, false, {}, 0},
      {"no if $] >= 5.018, warnings => 'experimental::smartmatch';", false, false, false,
       {"experimental::smartmatch"}, 1},
      {"no if $] >= 5.018, 'warnings', qw(once redefine);", false, false, false, {"once", "redefine"}, 1},
      {"use strict; no if $x, 'strict', 'refs';", false, true, false, {}, 2},
  };
  for (const Case& c : cases) {
    const std::string_view text = c.text;
    const PragmaMap map = map_of(text);
    EXPECT_EQ(map.size(), c.entries) << c.text;
    // The end of the text lies after each directive of a row, so this reads the state they leave
    // together.
    const PragmaState s = PragmaQueryCursor(map).state_for_offset(text.size());
    EXPECT_EQ(s.strict_refs, c.strict_refs) << c.text;
    EXPECT_EQ(s.strict_vars, c.strict_vars) << c.text;
    EXPECT_EQ(s.warnings, c.warnings) << c.text;
    EXPECT_EQ(s.disabled_warnings, c.disabled) << c.text;
  }
}

TEST(PragmaTracker, FeaturesAndBuiltinsThroughTheTree) {
  const std::string text = R"(use feature qw(say state);
use feature 'no_such_feature';
use Foo;
use builtin qw(true false);
#@A
no builtin 'true';
use feature 'postfix_deref';
#@B
no feature;
#@C
)";
  const PragmaMap map = map_of(text);
  // The five are the first feature line, the builtin import, `no builtin`, postfix_deref and `no
  // feature`.
  EXPECT_EQ(map.size(), 5u); // the unknown feature and `use Foo` add nothing
  PragmaQueryCursor cursor(map);
  const PragmaState a = cursor.state_for_offset(at(text, "A"));
  EXPECT_TRUE(a.has_feature("say") && a.has_feature("state"));
  EXPECT_EQ(a.builtin_imports, (Strings{"true", "false"}));
  const PragmaState b = cursor.state_for_offset(at(text, "B"));
  // `no builtin` with a name removes that import alone and keeps the order of the rest.
  EXPECT_EQ(b.builtin_imports, (Strings{"false"}));
  EXPECT_TRUE(b.has_feature("postfix_deref"));
  const PragmaState c = cursor.state_for_offset(at(text, "C"));
  EXPECT_FALSE(c.has_feature("say"));
  // A bare `no feature` goes back to a default set and does not empty the list: indirect is on
  // afterwards though no line here asked for it.
  EXPECT_TRUE(c.has_feature("indirect"));
}

TEST(PragmaTracker, SignaturesFeatureDoesNotMakeCodeStrict) {
  const std::string text = "use feature 'signatures';\n#@A\nno strict;\n#@B\n";
  const PragmaMap map = map_of(text);
  PragmaQueryCursor cursor(map);
  // B follows `no strict` and must still report signatures: the two settings are independent in
  // both directions.
  for (const char* marker : {"A", "B"}) {
    const PragmaState s = cursor.state_for_offset(at(text, marker));
    EXPECT_TRUE(s.signatures) << marker;
    EXPECT_TRUE(no_strict(s)) << marker;
  }
  // Asking for a bundle through `use feature` brings no strictness either, unlike `use v5.36`,
  // which the next test expects to be strict.
  const std::string bundle = "use feature ':5.36';\n#@A\n";
  EXPECT_TRUE(no_strict(state_at(bundle, at(bundle, "A"))));
}

// `use VERSION` as the parser delivers it, decimal and v-string forms.
TEST(PragmaTracker, UseVersionStatements) {
  // The bundle columns give the version whose feature set the statement must select, without the
  // patch level.
  struct Case {
    const char* text;
    bool strict, warnings;
    std::uint32_t bundle_major, bundle_minor;
  };
  // A decimal version is read in groups of three digits after the point, padded with zeros: 5.01
  // is 5.010, hence minor 10, and 5.010001 is 5.10.1. A second dot makes it a v-string, so 5.6.1
  // has minor 6. Among the rows strictness begins at 5.12 and warnings at 5.35; 7 has both with
  // minor 0, so the major number must be compared first.
  const Case cases[] = {
      {"use 5.008008;", false, false, 5, 8},
      {"use 5.008_008;", false, false, 5, 8},
      {"use 5.006001;", false, false, 5, 6},
      {"use 5.6.1;", false, false, 5, 6},
      {"use 5.010;", false, false, 5, 10},
      {"use 5.01;", false, false, 5, 10},
      {"use 5.010001;", false, false, 5, 10},
      {"use 5.010_001;", false, false, 5, 10},
      {"use v5.10.1;", false, false, 5, 10},
      {"use 5.012;", true, false, 5, 12},
      {"use v5.12;", true, false, 5, 12},
      {"use 5.016;", true, false, 5, 16},
      {"use v5.35;", true, true, 5, 35},
      {"use v5.36;", true, true, 5, 36},
      {"use 5.036;", true, true, 5, 36},
      {"use 5.036_001;", true, true, 5, 36},
      {"use v5.40;", true, true, 5, 40},
      {"use 7;", true, true, 7, 0},
  };
  for (const Case& c : cases) {
    const std::string_view text = c.text;
    const PragmaMap map = map_of(text);
    ASSERT_EQ(map.size(), 1u) << c.text;
    const PragmaState s = PragmaQueryCursor(map).state_for_offset(0);
    EXPECT_EQ(all_strict(s), c.strict) << c.text;
    // Checked as well as all_strict because a half-strict state would pass the line above in the
    // rows that expect no strictness.
    EXPECT_EQ(no_strict(s), !c.strict) << c.text;
    EXPECT_EQ(s.warnings, c.warnings) << c.text;
    const auto bundle = feature_bundle(c.bundle_major, c.bundle_minor);
    // Compares names and order with the bundle the feature table returns for that version.
    EXPECT_EQ(s.features, std::vector<std::string_view>(bundle.begin(), bundle.end())) << c.text;
    // Holds for each row, v5.36 and v5.40 included: a version statement leaves this flag off,
    // while `use feature 'signatures'` sets it.
    EXPECT_FALSE(s.signatures) << c.text;
  }
}

TEST(PragmaTracker, WarningsEntriesAndTheCategoryLimit) {
  // An entry is made only when the state changes. The second `no warnings 'once'` repeats a listed
  // category, and `no warnings` on a fresh state finds warnings already off.
  EXPECT_EQ(map_of("no warnings 'once';\nno warnings 'once';\n").size(), 1u);
  EXPECT_TRUE(map_of("no warnings;\n").empty());
  EXPECT_EQ(map_of("use warnings;\nno warnings;\n").size(), 2u);

  std::string text;
  // All 260 names differ, so it is the limit and not repetition that stops the growth: c0 to c255
  // get an entry each, and c256 to c259 leave the state as it was.
  for (int i = 0; i < 260; ++i) text += "no warnings 'c" + std::to_string(i) + "';\n";
  const PragmaMap map = map_of(text);
  EXPECT_EQ(map.size(), 256u); // later statements no longer grow the list
  const PragmaState last = PragmaQueryCursor(map).state_for_offset(text.size());
  EXPECT_EQ(last.disabled_warnings.size(), kMaxDisabledWarnings);
  EXPECT_EQ(last.disabled_warnings.back(), "c255");
}

TEST(PragmaTracker, MapIsSortedByStart) {
  const std::string text = R"(use strict;
sub a { use warnings; { no strict; } }
package P { use utf8; BEGIN { no warnings 'x'; } }
if ($x) { use feature 'say' } elsif ($y) { no strict 'refs' } else { use locale }
)";
  const PragmaMap map = map_of(text);
  // Makes sure the loop below has enough neighbours to compare; an almost empty map would pass as
  // sorted.
  ASSERT_GT(map.size(), 10u);
  // Equal starts are allowed, since a block that is also a body ends with two entries at one
  // offset.
  for (std::size_t i = 1; i < map.size(); ++i) EXPECT_LE(map[i - 1].range.start, map[i].range.start) << i;
}

// Any order of queries gives what a plain scan of the map gives.
TEST(PragmaQueryCursor, AnyQueryOrderGivesTheSameAnswers) {
  // The file-level `no warnings 'wN'` adds a new category each round, so the states of different
  // rounds differ and a lookup that lands on the wrong round's entry shows up.
  std::string text = "use strict;\n";
  for (int i = 0; i < 40; ++i)
    text += "sub f" + std::to_string(i) + " { no strict 'refs'; use warnings; { use utf8; } }\nno warnings 'w" +
            std::to_string(i) + "';\n";
  const PragmaMap map = map_of(text);
  ASSERT_GT(map.size(), 100u);
  // Scans the whole map without stopping early, so the last entry starting at or before the offset
  // wins, also among equal starts. Before the first entry it yields the default state.
  auto reference = [&](std::size_t offset) {
    const PragmaEntry* found = nullptr;
    for (const PragmaEntry& e : map)
      if (e.range.start <= offset) found = &e;
    return found ? found->state : PragmaState{};
  };
  std::vector<std::size_t> offsets;
  // Runs one step beyond the end of the text, so a query past the last character is covered too.
  for (std::size_t off = 0; off <= text.size() + 1; ++off) offsets.push_back(off);

  PragmaQueryCursor ascending(map);
  for (std::size_t off : offsets) ASSERT_EQ(ascending.state_for_offset(off), reference(off)) << off;
  PragmaQueryCursor descending(map);
  for (auto it = offsets.rbegin(); it != offsets.rend(); ++it)
    ASSERT_EQ(descending.state_for_offset(*it), reference(*it)) << *it;
  // The fixed seed makes a failing order repeatable with the same standard library.
  std::mt19937 rng(7);
  std::shuffle(offsets.begin(), offsets.end(), rng);
  PragmaQueryCursor shuffled(map);
  for (std::size_t off : offsets) ASSERT_EQ(shuffled.state_for_offset(off), reference(off)) << off;
}

TEST(PragmaQueryCursor, LastOfEqualStartsWins) {
  PragmaState on;
  on.strict_vars = true;
  PragmaState off;
  // The second entry at 5 holds the default state, so a lookup that stopped at the first would
  // wrongly return `on`. Both ranges there are empty, which must not matter because lookups go by
  // start.
  const PragmaMap map = {{{5, 5}, on}, {{5, 5}, off}, {{9, 12}, on}};
  PragmaQueryCursor cursor(map);
  EXPECT_EQ(cursor.state_for_offset(4), PragmaState{});
  EXPECT_EQ(cursor.state_for_offset(5), off);
  EXPECT_EQ(cursor.state_for_offset(9), on);
  // Steps back from 9 to the pair at 5, which again has to give the later of the two.
  EXPECT_EQ(cursor.state_for_offset(5), off);
  EXPECT_EQ(cursor.state_for_offset(0), PragmaState{});
  // A query before the first entry must bring the cursor's remembered position back to the front.
  EXPECT_EQ(cursor.hint(), 0u);
}

// Hand-built nesting far beyond what the parser allows must not overflow the stack.
TEST(PragmaTracker, VeryDeepTreesAreWalkedWithoutRecursion) {
  namespace k = parser::kinds;
  constexpr std::size_t kDepth = 50000;
  // The directive sits in the middle, at 50000 to 50010, and the loop wraps blocks round it from
  // the inside out.
  parser::Node inner(base::ByteSpan{kDepth, kDepth + 10}, k::Use{"strict", {}, false});
  // The test reads i before the decrement, so the body sees 49999 down to 0 and the unsigned
  // counter never wraps inside it. Each block is one character wider on both sides than the one it
  // holds: the innermost spans 49999 to 50011, the outermost 0 to 100010.
  for (std::size_t i = kDepth; i-- > 0;) {
    k::Block block{.statements = {}};
    // The moved-from node is given a new value right after, so it is never read in between.
    block.statements.push_back(std::move(inner));
    inner = parser::Node(base::ByteSpan{i, 2 * kDepth + 10 - i}, std::move(block));
  }
  k::Program program{.statements = {}};
  program.statements.push_back(std::move(inner));
  const parser::Node root(base::ByteSpan{0, 2 * kDepth + 10}, std::move(program));
  const PragmaMap map = PragmaTracker::build(root);
  // One entry for the directive and one for each block's end, where the state is restored.
  EXPECT_EQ(map.size(), kDepth + 1);
  PragmaQueryCursor cursor(map);
  EXPECT_TRUE(all_strict(cursor.state_for_offset(kDepth + 5)));
  EXPECT_TRUE(no_strict(cursor.state_for_offset(kDepth + 11))); // past the innermost block
}

TEST(PragmaTracker, BrokenInputNeverFails) {
  // Thousands of blocks that are opened and never closed, this time sent through the parser.
  const std::string nested(5000, '{');
  const char* texts[] = {
      "use", "no", "use strict", "no warnings qw(", "use if", "use if ,", "use feature ':'", "{ use strict;",
      "sub { no strict", "use 5.;", "use v;", "use builtin qw();", "no feature ':all' ':5.x';",
  };
  // The maps are thrown away: the test only requires that parsing and building return, and a crash
  // or an escaping exception is what fails it.
  for (const char* t : texts) (void)map_of(t);
  (void)map_of(nested + "use strict;");
  SUCCEED();
}

// Every file of the installed Perl library builds a sorted map, and a file
// that says `use strict` at the start of a line is strict somewhere.
TEST(PragmaTracker, PerlLibraryCorpus) {
  std::size_t files = 0;
  std::size_t says_strict = 0;
  std::size_t seen_strict = 0;
  for (const char* root : {"/usr/share/perl", "/usr/lib/x86_64-linux-gnu/perl", "/usr/lib/x86_64-linux-gnu/perl-base"}) {
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) continue;
    // The error_code forms report trouble through ec instead of throwing; an error while advancing
    // ends the walk of that root, and the next one is tried.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->path().extension() != ".pm") continue;
      const std::string text = test::read_file(it->path());
      const PragmaMap map = map_of(text);
      ++files;
      for (std::size_t i = 1; i < map.size(); ++i)
        ASSERT_LE(map[i - 1].range.start, map[i].range.start) << it->path();
      // A plain text match, which also hits pod or text after `__END__`, where the line is no
      // directive. It can therefore count a file whose map is rightly not strict.
      if (text.starts_with("use strict") || text.find("\nuse strict") != std::string::npos) {
        ++says_strict;
        // Looks at strict_vars alone, so a file that only says `use strict 'refs'` counts as a
        // miss.
        const bool strict = std::any_of(map.begin(), map.end(), [](const PragmaEntry& e) { return e.state.strict_vars; });
        seen_strict += strict ? 1 : 0;
      }
    }
  }
  // A machine without these directories skips the test; the check after it then demands that the
  // matching found something, so the ratio is not met by 0 of 0.
  if (files == 0) GTEST_SKIP() << "no Perl library installed";
  ASSERT_GT(says_strict, 0u);
  // Multiplying both sides keeps the 98 percent limit in whole numbers: of 100 files 98 are enough
  // and 97 are not, and with fewer than 50 no miss is allowed.
  EXPECT_GE(seen_strict * 100, says_strict * 98) << seen_strict << " of " << says_strict;
}

} // namespace
} // namespace vandrel::perl
