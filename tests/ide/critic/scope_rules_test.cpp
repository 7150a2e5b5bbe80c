// The native rules that read the scope analysis: what each reports on small
// documents, the fixes (a rename moves every use bound to the declaration,
// or there is no fix), what must not be reported, and that a registry pass
// analyses the document once at most.
#include <gtest/gtest.h>

#include "ide/critic/native_registry.hpp"
#include "ide/critic/scope_rules.hpp"
#include "parser/parse.hpp"
#include "semantic/scope/scope_issue.hpp"

#include <algorithm>

namespace {

using namespace vandrel::ide::critic;
using vandrel::semantic::ScopeIssue;
using vandrel::semantic::ScopeIssueKind;

const std::string kStrict = "use strict;\nuse warnings;\n";

// Runs one rule by including nothing else, so findings of other rules can't get in the way of
// front() or of a count. With issues null the registry analyses the scopes itself; otherwise the
// rule translates the given issues, and the text serves to place and judge them.
std::vector<CriticFinding> critic(const std::string& text, const std::string& rule,
                                  const std::vector<ScopeIssue>* issues = nullptr) {
  const auto outcome = vandrel::parser::parse(text);
  CriticConfig config;
  config.min_severity = 1;
  config.include = {rule};
  return NativeCriticRegistry::for_profile(NativeCriticProfile::Strict).check({text, outcome.tree, config}, issues);
}

// Cuts by byte offsets, not by columns, so it also holds for text with characters of several
// bytes. The range must lie inside the text.
std::string covered(const std::string& text, const CriticRange& r) {
  return text.substr(r.start.byte, r.end.byte - r.start.byte);
}

// Works from the last edit back to the first. Renaming `$total` to `$inner_total` adds 6 bytes at
// each place; done from the front, the second edit would land 6 bytes too early.
std::string apply(std::string text, const CriticFix& fix) {
  auto edits = fix.edits;
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.range.start.byte > b.range.start.byte; });
  for (const auto& e : edits) text.replace(e.range.start.byte, e.range.end.byte - e.range.start.byte, e.new_text);
  return text;
}

// fix_title and fixed are set together or left empty together: the test reads fixed whenever the
// finding has a fix and the titles agree that there is one.
struct Row {
  std::string text;
  std::string rule;
  std::string title;
  std::string at; // the text the finding covers
  // No value means that the finding must come without a fix, not that the fix goes unchecked.
  std::optional<std::string> fix_title;
  std::optional<std::string> fixed; // the whole text with the fix applied
};

// The first finding of each row. Every text but the undeclared and bareword
// ones (which perl rejects under strict, as the rules say) passes `perl -c`.
TEST(NativeCriticScopeRules, WhatEachRuleReportsAndFixes) {
  // Where a name occurs twice, the covered text can't tell which one was reported: both parameters
  // of `dup` read `$v`. The fixed text settles it, as only the second becomes `$v_2`. Removing a
  // duplicate `my` takes the word and one blank, so `my   $x` leaves two blanks before `$x`.
  // Renames put `_`, `p_` or `inner_` after the sigil, or `_2` behind the name.
  const std::vector<Row> rows = {
      {kStrict + "my $count = 1;\nprint \"ok\\n\";\n", "native.variables.unused_lexical",
       "Lexical variable '$count' is declared but never used", "$count", "Rename to '$_count'",
       kStrict + "my $_count = 1;\nprint \"ok\\n\";\n"},
      // The new name is taken: renaming could capture its uses.
      {kStrict + "my $_count = 2;\nmy $count = 1;\nprint $_count;\n", "native.variables.unused_lexical",
       "Lexical variable '$count' is declared but never used", "$count", std::nullopt, std::nullopt},
      {"use v5.36;\nsub add($x, $y) { return $x }\nprint add(1, 2);\n", "native.variables.unused_parameter",
       "Parameter '$y' is never used", "$y", "Rename to '$_y'",
       "use v5.36;\nsub add($x, $_y) { return $x }\nprint add(1, 2);\n"},
      // The default value stays: only the name is renamed.
      {"use v5.36;\nsub add($x, $y = 2) { return $x }\nprint add(1);\n", "native.variables.unused_parameter",
       "Parameter '$y' is never used", "$y = 2", "Rename to '$_y'",
       "use v5.36;\nsub add($x, $_y = 2) { return $x }\nprint add(1);\n"},
      // The body reads the last of the duplicates: its uses move with it.
      {"use v5.36;\nsub dup($v, $v) { return $v }\nprint dup(1, 2);\n", "native.variables.duplicate_parameter",
       "Parameter '$v' appears more than once in this signature", "$v", "Rename duplicate parameter to '$v_2'",
       "use v5.36;\nsub dup($v, $v_2) { return $v_2 }\nprint dup(1, 2);\n"},
      {"use v5.36;\nmy $name = \"a\";\nsub greet($name) { return \"hi $name\" }\nprint greet($name);\n",
       "native.variables.parameter_shadows_global", "Parameter '$name' shadows an outer declaration", "$name",
       "Rename parameter to '$p_name'",
       "use v5.36;\nmy $name = \"a\";\nsub greet($p_name) { return \"hi $p_name\" }\nprint greet($name);\n"},
      {kStrict + "my $x = 1;\nmy $x = 2;\nprint $x;\n", "native.variables.duplicate_lexical",
       "Lexical variable '$x' is declared more than once in the same scope", "$x",
       "Remove duplicate 'my' declaration", kStrict + "my $x = 1;\n$x = 2;\nprint $x;\n"},
      {kStrict + "my $x = 1;\nmy   $x = 2;\nprint $x;\n", "native.variables.duplicate_lexical",
       "Lexical variable '$x' is declared more than once in the same scope", "$x",
       "Remove duplicate 'my' declaration", kStrict + "my $x = 1;\n  $x = 2;\nprint $x;\n"},
      // The closure calls the first `$cb`: one variable would make it call itself.
      {kStrict + "my $cb = sub { 1 };\nmy $cb = sub { &$cb };\nprint $cb->();\n", "native.variables.duplicate_lexical",
       "Lexical variable '$cb' is declared more than once in the same scope", "$cb", std::nullopt, std::nullopt},
      {kStrict + "my $x = 1;\nmy $get = sub { $x };\nmy $x = 2;\nprint $get->(), $x;\n", "native.variables.duplicate_lexical",
       "Lexical variable '$x' is declared more than once in the same scope", "$x", std::nullopt, std::nullopt},
      // Without `my`, a declaration without a value would keep the old one.
      {kStrict + "my $x = 1;\nmy $x;\nprint $x // 0;\n", "native.variables.duplicate_lexical",
       "Lexical variable '$x' is declared more than once in the same scope", "$x", std::nullopt, std::nullopt},
      {kStrict + "my $total = 0;\nfor my $n (1 .. 3) { my $total = $n; print \"$total\\n\"; }\nprint $total;\n",
       "native.variables.shadowed_lexical", "Lexical variable '$total' shadows an outer declaration", "$total",
       "Rename to '$inner_total'",
       kStrict + "my $total = 0;\nfor my $n (1 .. 3) { my $inner_total = $n; print \"$inner_total\\n\"; }\nprint $total;\n"},
      // Elements and the last index belong to the array.
      {kStrict + "my @list = (1);\nsub g { my @list = (2, 3); return $list[0] + $#list + @list; }\nprint g(), @list;\n",
       "native.variables.shadowed_lexical", "Lexical variable '@list' shadows an outer declaration", "@list",
       "Rename to '@inner_list'",
       kStrict +
           "my @list = (1);\nsub g { my @inner_list = (2, 3); return $inner_list[0] + $#inner_list + @inner_list; }\n"
           "print g(), @list;\n"},
      // The right side reads the outer `$x` (perl introduces the inner one
      // after its statement), so it stays: both texts print "21" and
      // deparse alike (perl -MO=Deparse,-p) with the name read back.
      {kStrict + "my $x = 1;\n{ my $x = $x + 1; print $x; }\nprint $x;\n", "native.variables.shadowed_lexical",
       "Lexical variable '$x' shadows an outer declaration", "$x", "Rename to '$inner_x'",
       kStrict + "my $x = 1;\n{ my $inner_x = $x + 1; print $inner_x; }\nprint $x;\n"},
      {kStrict + "my $s = \"abc\";\nprint $1 if $s;\n", "native.regex.capture_without_match",
       "Capture variable '$1' used without a preceding regex match in scope", "$1", std::nullopt, std::nullopt},
      {kStrict + "$total = 0;\nprint $total;\n", "native.variables.undeclared",
       "Variable '$total' is used but not declared", "$total", "Change to 'my $total'",
       kStrict + "my $total = 0;\nprint $total;\n"},
      // A read gets no `my`: that would declare a fresh, empty variable.
      {kStrict + "print $total;\n", "native.variables.undeclared", "Variable '$total' is used but not declared",
       "$total", std::nullopt, std::nullopt},
      // An import list without a tag or a negation brings in what it names.
      {kStrict + "use Local::Settings qw($other);\nprint $win_arch, \"\\n\";\n", "native.variables.undeclared",
       "Variable '$win_arch' is used but not declared", "$win_arch", std::nullopt, std::nullopt},
      {kStrict + "my $v;\nprint $v + 1;\n", "native.variables.uninitialized", "Variable '$v' used before initialization",
       "$v", std::nullopt, std::nullopt},
      {kStrict + "my $w = foo;\nprint $w;\n", "native.syntax.unquoted_bareword", "Bareword 'foo' not allowed under strict",
       "foo", "Quote as \"foo\"", kStrict + "my $w = \"foo\";\nprint $w;\n"},
  };
  for (const auto& row : rows) {
    // Goes without issues, so the rule is tested together with the real scope analysis and not on
    // made-up input.
    const auto found = critic(row.text, row.rule);
    // front() on an empty vector is undefined, so an absent finding has to end the test here.
    ASSERT_FALSE(found.empty()) << row.rule << "\n" << row.text;
    const CriticFinding& f = found.front();
    EXPECT_EQ(f.rule_id, row.rule);
    // The code repeats the rule id; the two fields must not drift apart.
    EXPECT_EQ(f.code, row.rule);
    EXPECT_EQ(f.title, row.title) << row.text;
    EXPECT_EQ(covered(row.text, f.range), row.at) << row.text;
    EXPECT_TRUE(f.related_information.empty());
    // Must stop the test on a mismatch: the lines below read both optionals as soon as the finding
    // has a fix.
    ASSERT_EQ(f.fix.has_value(), row.fix_title.has_value()) << row.text;
    if (f.fix) {
      EXPECT_EQ(f.fix->title, *row.fix_title) << row.text;
      // Comparing the whole text catches a use left under the old name as well as one renamed
      // though it belongs to another declaration.
      EXPECT_EQ(apply(row.text, *f.fix), *row.fixed) << row.text;
    }
  }
}

// Pins what a user sees and filters by, apart from title and range. A change of wording or
// severity in a rule has to be made here too.
TEST(NativeCriticScopeRules, TextsSeveritiesAndCategories) {
  struct Expect {
    std::string text;
    std::string rule;
    std::uint8_t severity;
    CriticCategory category;
    std::string explanation;
  };
  // One row for each of the ten scope rules. The two duplicate rules have severity 5, as a second
  // declaration hides the first in the same scope; the others have 4. The bareword rule alone is
  // filed under Syntax, so code that picks scope findings by category Semantic misses it.
  const std::vector<Expect> rows = {
      {kStrict + "my $c = 1;\n", "native.variables.unused_lexical", 4, CriticCategory::Semantic,
       "Remove the lexical variable, use it, or prefix it with '_' to mark it intentionally unused."},
      {"use v5.36;\nsub f($x) { 1 }\nf(1);\n", "native.variables.unused_parameter", 4, CriticCategory::Semantic,
       "Use the parameter or prefix it with '_' to mark it intentionally unused."},
      {"use v5.36;\nsub f($v, $v) { $v }\nf(1, 2);\n", "native.variables.duplicate_parameter", 5, CriticCategory::Semantic,
       "Remove the duplicate parameter or rename it so every signature binding is unique."},
      {"use v5.36;\nmy $n = 1;\nsub f($n) { $n }\nprint f($n);\n", "native.variables.parameter_shadows_global", 4,
       CriticCategory::Semantic, "Rename the parameter or use the outer variable directly to avoid confusing scope shadowing."},
      {kStrict + "my $x = 1;\nmy $x = 2;\nprint $x;\n", "native.variables.duplicate_lexical", 5, CriticCategory::Semantic,
       "Remove the duplicate lexical declarator or assign to the existing lexical variable."},
      {kStrict + "my $x = 1;\n{ my $x = 2; print $x; }\nprint $x;\n", "native.variables.shadowed_lexical", 4,
       CriticCategory::Semantic,
       "Rename the inner lexical variable or use the outer variable directly to avoid confusing scope shadowing."},
      {kStrict + "print $2;\n", "native.regex.capture_without_match", 4, CriticCategory::Semantic,
       "Capture variables are set by the most recent successful regex match. Using them without a match in scope may "
       "read undef or a stale value."},
      {kStrict + "$t = 1;\n", "native.variables.undeclared", 4, CriticCategory::Semantic,
       "Declare the variable with 'my', 'our', or 'local' before use. Under 'use strict' this is a compile-time error."},
      {kStrict + "my $v;\nprint $v;\n", "native.variables.uninitialized", 4, CriticCategory::Semantic,
       "Assign a value to the variable before its first use to avoid unintended undef reads."},
      {kStrict + "my $w = bar;\nprint $w;\n", "native.syntax.unquoted_bareword", 4, CriticCategory::Syntax,
       "Barewords are ambiguous under use strict. Quote the string explicitly, declare a filehandle, or import the "
       "symbol."},
  };
  for (const auto& row : rows) {
    const auto found = critic(row.text, row.rule);
    // Exactly one finding: each text is cut down so that its rule has a single thing to report,
    // and a second finding would mean that the same issue was reported twice.
    ASSERT_EQ(found.size(), 1u) << row.rule;
    EXPECT_EQ(found[0].severity, row.severity) << row.rule;
    EXPECT_EQ(found[0].category, row.category) << row.rule;
    EXPECT_EQ(found[0].explanation, row.explanation) << row.rule;
  }
}

// Valid strict Perl (each passes `perl -c`) that none of the ten rules reports.
TEST(NativeCriticScopeRules, ValidCodeGivesNoFinding) {
  // Many rows sit next to a case that is reported: a name that already begins with `_`, `$t` in
  // two sibling blocks instead of nested ones, an assignment instead of a second `my`, `our`
  // instead of no declaration, and an undeclared `$t` without strict. An empty array counts as
  // initialized, and a word stays quoted by a fat comma on the next line.
  const std::vector<std::string> rows = {
      kStrict + "my $_count = 1;\nmy $c = 2;\nprint $c;\n",
      "use v5.36;\nsub add($x, $_y) { return $x }\nprint add(1, 2);\n",
      "use v5.36;\nsub two($v, $w) { return $v + $w }\nprint two(1, 2);\n",
      kStrict + "my $x = 1;\n$x = 2;\nprint $x;\n",
      kStrict + "{ my $t = 1; print $t; }\n{ my $t = 2; print $t; }\n",
      kStrict + "my $s = 'abc';\nif ($s =~ /(b)/) { print $1; }\n",
      kStrict + "our $t = 1;\nprint $t;\n",
      "$t = 1;\nprint $t;\n",
      kStrict + "my @a;\nprint scalar(@a);\nmy $v = 1;\nprint $v + 1;\n",
      kStrict + "my %h = (key => 1, other\n  => 2);\nprint %h;\n",
      kStrict + "while (my $line = <STDIN>) { chomp $line; print $line; }\n",
      // A match against a compiled pattern sets the captures; `local $1`
      // reads nothing.
      kStrict + "my $re = shift;\nsub f {\n  my $p = shift;\n  if ($p =~ $re) { print $1; }\n}\nf('a');\n",
      kStrict + "sub g {\n  local $1;\n  local ($2, $3);\n  return 1;\n}\ng();\n",
      kStrict + "sub h {\n  my $s = shift;\n  my $name = $1 if $s =~ /(\\w+)/;\n  return $name;\n}\nh('a');\n",
      // A negated import list brings in the rest of the module's default
      // list (a module exporting `$VERSION` and `$win_arch`).
      kStrict + "use Local::Settings qw(!$VERSION);\nprint $win_arch, \"\\n\";\n",
      // `not` takes the whole assignment: `$1` is read only after the match
      // succeeded.
      kStrict + "my %h = (a => 1);\nfor my $w (@ARGV) {\n  my $m;\n  if ($w !~ /^(\\w+)$/ || not $m = $h{ lc $1 }) { die \"bad $w\" }\n"
                "  print $m;\n}\n",
      // A module loaded at compile time defines the sub.
      kStrict + "use Symbol ();\nmy $s = Symbol::gensym;\nprint $s;\n",
  };
  CriticConfig config;
  config.min_severity = 1;
  const auto registry = NativeCriticRegistry::for_profile(NativeCriticProfile::Strict);
  const auto ids = registry.ids();
  config.include.assign(ids.begin() + 16, ids.begin() + 26);
  for (const auto& text : rows) {
    const auto outcome = vandrel::parser::parse(text);
    // One registry serves all rows, while each row gets a tree of its own, which must live until
    // the check is done.
    const auto found = registry.check({text, outcome.tree, config});
    std::string got;
    // Gathered for the failure message, which then names the rules that spoke and not just the
    // fact that some did.
    for (const auto& f : found) got += f.rule_id + " " + f.title + "\n";
    EXPECT_TRUE(found.empty()) << text << "\n" << got;
  }
}

// Fixes the place of the scope rules in the strict list. A rule added before or among them shifts
// the positions that other tests cut out by number, and this test then shows why those fail.
TEST(NativeCriticScopeRules, ProfilesHoldThemInTableOrder) {
  const auto strict = NativeCriticRegistry::for_profile(NativeCriticProfile::Strict).ids();
  ASSERT_EQ(strict.size(), 28u);
  const std::vector<std::string_view> scope_ids = {
      "native.variables.unused_lexical",  "native.variables.unused_parameter",
      "native.variables.duplicate_parameter", "native.variables.parameter_shadows_global",
      "native.variables.duplicate_lexical", "native.variables.shadowed_lexical",
      "native.regex.capture_without_match", "native.variables.undeclared",
      "native.variables.uninitialized",   "native.syntax.unquoted_bareword"};
  // The ten follow directly on the 16 rules that strict shares with the recommended profile.
  EXPECT_EQ(std::vector(strict.begin() + 16, strict.begin() + 26), scope_ids);
  EXPECT_EQ(strict[26], "native.documentation.require_pod_sections");
  EXPECT_EQ(strict[27], "native.syntax.prohibit_leading_zeros");
  const auto recommended = NativeCriticRegistry::for_profile(NativeCriticProfile::Recommended).ids();
  // The scope rules are the ones that need the scope analysis, so keeping them out of the
  // recommended profile lets its passes do without it.
  for (const auto id : scope_ids) EXPECT_EQ(std::find(recommended.begin(), recommended.end(), id), recommended.end());
}

TEST(NativeCriticScopeRules, OnePassAnalysesTheDocumentOnceAtMost) {
  // Sets off five scope rules at once: `$x` declared twice, `$x` shadowed in the block, `$t`
  // undeclared, the bareword `foo` and `$1` without a match. If each rule ran its own analysis,
  // the count would show it.
  const std::string text = kStrict + "my $x = 1;\nmy $x;\n{ my $x = 2; }\n$t = foo;\nprint $1;\n";
  const auto outcome = vandrel::parser::parse(text);
  CriticConfig config;
  config.min_severity = 1;
  // Starts at a value no pass should give, so a check that never writes the counter can't look
  // like a good one.
  std::size_t analyses = 9;
  const auto strict = NativeCriticRegistry::for_profile(NativeCriticProfile::Strict);
  // Behaves as check does and also stores in its second argument how many scope analyses the pass
  // made.
  const auto found = strict.check_counting({text, outcome.tree, config}, analyses);
  EXPECT_EQ(analyses, 1u) << "ten rules, one analysis";
  std::vector<std::string> ids;
  for (const auto& f : found) ids.push_back(f.rule_id);
  // Looks for each id anywhere in the list, since the tree rules run in this pass too and may add
  // findings of their own.
  for (const char* id : {"native.variables.duplicate_lexical", "native.variables.shadowed_lexical",
                         "native.variables.undeclared", "native.syntax.unquoted_bareword",
                         "native.regex.capture_without_match"})
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;

  const auto recommended = NativeCriticRegistry::for_profile(NativeCriticProfile::Recommended);
  (void)recommended.check_counting({text, outcome.tree, config}, analyses);
  // The counter still held 1 from the strict pass, so 0 also shows that it is set anew for each
  // pass and not added to.
  EXPECT_EQ(analyses, 0u) << "no scope rule in the profile";
  CriticConfig excluded = config;
  // The strict profile holds the scope rules, but this filter admits none of them. The analysis
  // must wait until an admitted rule asks for it, not run because the profile has such rules.
  excluded.include = {"native.io.pipe_open", "native.syntax.prohibit_leading_zeros"};
  (void)strict.check_counting({text, outcome.tree, excluded}, analyses);
  EXPECT_EQ(analyses, 0u) << "no scope rule admitted";

  // A caller's own analysis is used as it is.
  const std::vector<ScopeIssue> given = {{ScopeIssueKind::UnusedVariable, "$x", 3, {29, 31}, ""}};
  const auto from_given = strict.check_counting({text, outcome.tree, config}, analyses, &given);
  EXPECT_EQ(analyses, 0u);
  std::vector<std::string> scope_findings;
  for (const auto& f : from_given)
    if (f.category == CriticCategory::Semantic || f.rule_id == "native.syntax.unquoted_bareword")
      scope_findings.push_back(f.rule_id);
  // Just the one issue handed in comes back, under the rule that matches its kind; none of the
  // five problems seen above appears.
  EXPECT_EQ(scope_findings, std::vector<std::string>{"native.variables.unused_lexical"});
}

// The rules translate whatever the analysis hands them.
TEST(NativeCriticScopeRules, IssuesGivenByTheCaller) {
  // Builds a list with a single issue. The line is 1 whatever the offsets say, so these cases turn
  // on the byte range, the kind and the name.
  const auto one = [](ScopeIssueKind kind, std::string name, std::size_t start, std::size_t end) {
    return std::vector<ScopeIssue>{{kind, std::move(name), 1, {start, end}, ""}};
  };
  // A word before a fat comma is quoted by it, across blanks and lines.
  const std::string arrow = "my %h = (word \n  => 1, other = > 2);\n";
  // `word` takes bytes 9 to 12, with the end, 13, exclusive. A blank, a newline and two more
  // blanks lie between it and the `=>` at byte 17, and the rule has to look across them.
  auto issues = one(ScopeIssueKind::UnquotedBareword, "word", 9, 13);
  EXPECT_TRUE(critic(arrow, "native.syntax.unquoted_bareword", &issues).empty());
  // `other` at bytes 23 to 28 is followed by `= >`. The blank splits the two signs, so this is no
  // fat comma and the finding stays.
  issues = one(ScopeIssueKind::UnquotedBareword, "other", 23, 28);
  EXPECT_EQ(critic(arrow, "native.syntax.unquoted_bareword", &issues).size(), 1u);
  // With an end at 400 there is no text behind the word in which to look for an arrow. The rule
  // must keep the finding and not read past the end.
  issues = one(ScopeIssueKind::UnquotedBareword, "word", 9, 400);
  EXPECT_EQ(critic(arrow, "native.syntax.unquoted_bareword", &issues).size(), 1u) << "an end past the text keeps it";

  // `my ($y, $x)`: text other than blanks between the declarator and the name.
  const std::string list = "my $x = 1;\nmy ($y, $x) = (1, 2);\n";
  // The first line is 11 bytes, and `my ($y, ` takes 8 more, so the second `$x` stands at 19 to
  // 21.
  issues = one(ScopeIssueKind::VariableRedeclaration, "$x", 19, 21);
  const auto dup = critic(list, "native.variables.duplicate_lexical", &issues);
  ASSERT_EQ(dup.size(), 1u);
  // Taking out this `my` would also leave `$y` without a declaration, so the finding is reported
  // without a fix.
  EXPECT_FALSE(dup[0].fix);

  // A range past the text becomes an empty range at its clamped start.
  issues = one(ScopeIssueKind::UninitializedVariable, "$v", 50, 40);
  // Both ends lie past the text, and the end comes before the start as well, so one issue tests
  // the limit and the order together.
  const auto clamped = critic(list, "native.variables.uninitialized", &issues);
  ASSERT_EQ(clamped.size(), 1u);
  // The text has 33 bytes: start 50 is cut to 33, and end 40, cut the same way, can't fall before
  // it. Both therefore meet at 33.
  EXPECT_EQ(clamped[0].range.start.byte, list.size());
  EXPECT_EQ(clamped[0].range.end.byte, list.size());

  // The underscore goes behind the sigil, because `_$count` would be no variable. A name without a
  // sigil gets it in front.
  EXPECT_EQ(prefixed_unused_name("$count"), "$_count");
  EXPECT_EQ(prefixed_unused_name("@items"), "@_items");
  EXPECT_EQ(prefixed_unused_name("Foo"), "_Foo");
  // In `$#x` the `#` isn't counted as part of the sigil, which is `$` alone. In `%$h`, a
  // dereference, both signs belong to it.
  EXPECT_EQ(split_sigil("$#x").first, "$");
  EXPECT_EQ(split_sigil("%$h").first, "%$");
}

TEST(NativeCriticScopeRules, ColumnsCountCharacters) {
  // The finding is on the read of `$v` in the print, not on its declaration. Counted in
  // characters, that `$v` takes columns 30 to 32; the two-byte letter before it would make this 31
  // to 33 in bytes.
  const std::string text = kStrict + "my $s = \"\xc3\xa9\"; my $v; print $s, $v;\n";
  const auto found = critic(text, "native.variables.uninitialized");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].range.start.line, 2u);
  EXPECT_EQ(found[0].range.start.column, 30u);
  EXPECT_EQ(found[0].range.end.column, 32u);
}

TEST(NativeCriticScopeRules, SuppressionCommentsNameThem) {
  // Gives two findings of different rules, so a comment that names one of them can be seen to
  // leave the other alone.
  const std::string code = "my $count = 1;\nmy $v;\nprint $v;\n";
  CriticConfig config;
  config.min_severity = 1;
  const auto registry = NativeCriticRegistry::for_profile(NativeCriticProfile::Strict);
  // Runs the strict profile without an include list, so what disappears below does so through the
  // comment in the text and not through the config.
  const auto ids_of = [&](const std::string& text) {
    const auto outcome = vandrel::parser::parse(text);
    std::vector<std::string> ids;
    for (const auto& f : registry.check({text, outcome.tree, config})) ids.push_back(f.rule_id);
    return ids;
  };
  EXPECT_EQ(ids_of(kStrict + code),
            (std::vector<std::string>{"native.variables.unused_lexical", "native.variables.uninitialized"}));
  // The comment stands below the code it concerns, and its reason after `--` isn't taken for more
  // names.
  EXPECT_EQ(ids_of(kStrict + code + "## no critic native.variables.unused_lexical -- kept for later\n"),
            std::vector<std::string>{"native.variables.uninitialized"});
  // Here the comment is indented, stands above the code, uses the longer wording and has no blank
  // after the comma; both names must still be read.
  EXPECT_EQ(ids_of(kStrict + "  ## no vandrel-critic native.variables.uninitialized,native.variables.unused_lexical\n" +
                   code),
            std::vector<std::string>{});
}

} // namespace
