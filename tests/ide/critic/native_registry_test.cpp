// The native critic: which rules a profile holds, what each finds on small
// documents (with the fixes that keep a program's meaning), the filters of
// the registry and the suppression comments.
#include <gtest/gtest.h>

#include "ide/critic/native_registry.hpp"
#include "parser/parse.hpp"

namespace {

using namespace vandrel::ide::critic;

// Owns the findings of one check. What find returns points into this object, so a test keeps the
// Checked in a local for as long as it uses the pointer.
struct Checked {
  std::vector<CriticFinding> findings;
  // Keeps the order and the repeats of the findings, so that comparing with a list also checks how
  // often a rule reported and in what order.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.rule_id);
    return out;
  }
  // The first finding of the rule, or null; tests assert on it before they read through it.
  const CriticFinding* find(std::string_view id) const {
    for (const auto& f : findings)
      if (f.rule_id == id) return &f;
    return nullptr;
  }
};

// Parses and checks in one step. A minimum severity of 0 becomes 1, while a value the test chose,
// such as 4, stays. The tree ends with this call, and a text built in the argument soon after, so
// a finding must not depend on either of them.
Checked check(const std::string& text, CriticConfig config = {}, NativeCriticProfile profile = NativeCriticProfile::Strict) {
  auto outcome = vandrel::parser::parse(text);
  config.min_severity = config.min_severity == 0 ? 1 : config.min_severity;
  return {NativeCriticRegistry::for_profile(profile).check({text, outcome.tree, config})};
}

const std::string kPragmas = "use strict;\nuse warnings;\n";

TEST(NativeCritic, Profiles) {
  const auto recommended = NativeCriticRegistry::for_profile(NativeCriticProfile::Recommended).ids();
  ASSERT_EQ(recommended.size(), 16u);
  EXPECT_EQ(recommended.front(), "native.testing.require_use_strict");
  EXPECT_EQ(recommended.back(), "native.security.system_exec");
  const auto strict = NativeCriticRegistry::for_profile(NativeCriticProfile::Strict).ids();
  ASSERT_EQ(strict.size(), 28u);
  // Strict is the recommended list with more rules behind it. Tests that pick rules by position,
  // such as 16 to 25 for the scope rules, rely on this order.
  EXPECT_EQ(std::vector(strict.begin(), strict.begin() + 16), recommended);
}

TEST(NativeCritic, WhatEachRuleFinds) {
  struct Row {
    std::string code; // after the pragmas
    std::vector<std::string> want;
  };
  // Many rows stand beside a near twin that stays silent: "ls *" against "ls" in a pipe, `==`
  // against `eq` with undef, a constant against a call assigned in a condition, and the same
  // assignment in extra parentheses. The `or die` keeps native.io.unchecked_open_close out of the
  // rows on open; the bare close shows that rule by itself.
  const std::vector<Row> rows = {
      {"open(my $fh, '<', $path) or die;\n", {}},
      {"open(my $fh, \"-|\", \"ls *\") or die;\n", {"native.io.pipe_open"}},
      {"open(my $fh, \"-|\", \"ls\") or die;\n", {}},
      {"open(FH, \"ls * |\") or die;\n", {"native.io.bareword_filehandle", "native.io.two_arg_open", "native.io.pipe_open"}},
      {"open(my $fh, \"-|\", \"ls\", \"-l\") or die;\n", {}},
      {"defined(open(FH, \"-|\")) or die;\n", {"native.io.bareword_filehandle", "native.io.two_arg_open"}},
      {"open(FH) or die;\n", {}},
      {"eval { f() };\n", {}},
      {"my $c; eval $c;\n", {"native.security.string_eval"}},
      {"my ($a, $b); eval $a . $b;\n", {"native.security.string_eval"}},
      {"system('ls', '-l');\nexec('ls');\n", {"native.security.system_exec", "native.security.system_exec"}},
      {"my $o = `ls`;\n", {"native.security.backtick_exec"}},
      {"my $o = readpipe('ls');\n", {"native.security.qx_readpipe"}},
      {"my $x; print 1 if $x == undef;\n", {"native.common.undef_comparison"}},
      {"my $x; print 1 if $x eq undef;\n", {}},
      {"eval { f() };\nif ($@) { print 1; }\n", {"native.common.stale_dollar_at"}},
      {"local $@;\neval { f() };\nif ($@) { print 1; }\n", {}},
      {"my $x;\nif ($x = 5) { }\n", {"native.common.assignment_in_condition"}},
      {"open(my $fh, '<', 'f') or die;\nwhile (my $l = <$fh>) { print $l; }\n", {}},
      {"my $x;\nif ($x = f()) { }\n", {}},
      {"my $x;\nif ((($x = 5))) { }\n", {}},
      {"printf(\"%s %s\\n\", 1);\n", {"native.common.printf_format_arity"}},
      {"printf(\"%d%%\", 1);\n", {}},
      {"my @a; printf(\"%s %s\", @a);\n", {}},
      {"my @l; print 1 if defined(@l);\n", {"native.common.deprecated_defined"}},
      {"my $n = 0755; my $m = 07; my $h = 0x1F; my $f = 0.5;\nprint $n, $m, $h, $f;\n", {"native.syntax.prohibit_leading_zeros"}},
      {"sub f {\n  return 1;\n  print 2;\n}\n", {"native.common.unreachable_code"}},
      {"close($fh);\n", {"native.io.unchecked_open_close"}},
      {"open(my $fh, '<', 'f') or die(\"no: $!\");\n", {}},
      {"\n=pod\n\nText.\n\n=cut\n", {"native.documentation.require_pod_sections", "native.documentation.require_pod_sections"}},
      {"\n=head1 name\n\n=head1 DESCRIPTION:\n\n=cut\n", {}},
  };
  // The rules over the tree alone; the scope rules have tests of their own.
  CriticConfig tree_rules;
  const auto ids = NativeCriticRegistry::for_profile(NativeCriticProfile::Strict).ids();
  // Positions 16 to 25 are left out. The last two strict rules, 26 and 27, stay in, because the
  // pod and leading-zero rows need them.
  tree_rules.exclude.assign(ids.begin() + 16, ids.begin() + 26);
  for (const auto& row : rows) EXPECT_EQ(check(kPragmas + row.code, tree_rules).ids(), row.want) << row.code;
}

TEST(NativeCritic, PragmasDecideAsTheProviderDoes) {
  struct Row {
    std::string text;
    std::vector<std::string> want;
  };
  // `use v5.36` turns on both strict and warnings, and so does loading Moose, so neither rule may
  // ask for a line of its own there. With `use strict` alone, just the warnings rule speaks.
  const std::vector<Row> rows = {
      {"print 1;\n", {"native.testing.require_use_strict", "native.testing.require_use_warnings"}},
      {"use strict; use warnings;\nprint 1;\n", {}},
      {"use v5.36;\nprint 1;\n", {}},
      {"use Moose;\n1;\n", {}},
      {"use strict;\nprint 1;\n", {"native.testing.require_use_warnings"}},
  };
  for (const auto& row : rows) EXPECT_EQ(check(row.text).ids(), row.want) << row.text;
  const auto shebang = check("#!/usr/bin/perl\nprint 1;\n");
  const auto* strict = shebang.find("native.testing.require_use_strict");
  ASSERT_TRUE(strict && strict->fix);
  EXPECT_EQ(strict->fix->edits.at(0).new_text, "use strict;\n");
  // "#!/usr/bin/perl" is 15 bytes and its newline the 16th, so the insertion falls at the start of
  // the second line.
  EXPECT_EQ(strict->fix->edits.at(0).range.start.byte, 16u) << "after the #! line, which must stay first";
  EXPECT_EQ(strict->range, CriticRange{});
  // The place every pragma fix shares: after the first `package NAME;`,
  // never after a "package " in a comment.
  for (const auto& [text, at] : std::vector<std::pair<std::string, std::size_t>>{
           {"package Foo;\nprint 1;\n", 13}, {"# package Foo;\nprint 1;\n", 0}, {"#!perl\npackage Foo;\n1;\n", 20}}) {
    // "package Foo;\n" is 13 bytes long, hence 13 in the first text and 7 + 13 = 20 behind
    // "#!perl\n". The commented-out package leaves the insertion at 0.
    const auto found = check(text);
    const auto* f = found.find("native.testing.require_use_warnings");
    ASSERT_TRUE(f && f->fix) << text;
    EXPECT_EQ(f->fix->edits.at(0).range.start.byte, at) << text;
  }
}

// Compares the new text of the first edit. An empty string and no value differ here: the first is
// a fix that deletes, the second a finding that must come without a fix.
TEST(NativeCritic, FixesKeepTheProgramsMeaning) {
  struct Row {
    std::string code;
    std::string rule;
    std::optional<std::string> fix; // none: the finding has no fix
  };
  // A two-argument open is split only where mode and path can be read from a literal. `$p` may
  // bring its own mode at run time, and "ls |" is a command, not a file. Likewise `=` can become
  // `==`, but `-=` can't without losing the subtraction.
  const std::vector<Row> rows = {
      {"open(FH, \"data.txt\") or die;\n", "native.io.two_arg_open", "open(FH, '<', 'data.txt')"},
      {"open(FH, \">>log.txt\") or die;\n", "native.io.two_arg_open", "open(FH, '>>', 'log.txt')"},
      {"open(FH, '+< db') or die;\n", "native.io.two_arg_open", "open(FH, '+<', 'db')"},
      {"open(FH, \"ls |\") or die;\n", "native.io.two_arg_open", std::nullopt},
      {"my $p; open(FH, $p) or die;\n", "native.io.two_arg_open", std::nullopt},
      {"my $p; open(FH, \"<$p\") or die;\n", "native.io.two_arg_open", std::nullopt},
      {"open(LOG, '>', 'f') or die;\n", "native.io.bareword_filehandle", "my $log_fh"},
      {"my $x; print 1 if $x == undef;\n", "native.common.undef_comparison", "!defined($x)"},
      {"my $x;\nif ($x = 5) { }\n", "native.common.assignment_in_condition", "=="},
      {"my $x;\nif ($x -= 5) { }\n", "native.common.assignment_in_condition", std::nullopt},
      {"sub f {\n  return 1;\n  print 2;\n}\n", "native.common.unreachable_code", ""},
  };
  for (const auto& row : rows) {
    const auto found = check(kPragmas + row.code);
    const auto* f = found.find(row.rule);
    ASSERT_NE(f, nullptr) << row.code;
    // Stops the test when one side has a fix and the other has none, so that neither optional is
    // read while empty.
    ASSERT_EQ(f->fix.has_value(), row.fix.has_value()) << row.code;
    if (row.fix) {
      EXPECT_EQ(f->fix->edits.at(0).new_text, *row.fix) << row.code;
    }
  }
  // Unreachable: the statement's line goes, the exit before it stays.
  const std::string text = kPragmas + "sub f { return 1; print 2; }\nsub g {\n  return 1;\n  print 2;\n}\n";
  // The same dead statement twice: sharing its line with the return and the closing brace in f,
  // alone on its line in g.
  const auto found = check(text);
  std::vector<std::string> deleted;
  for (const auto& f : found.findings)
    if (f.rule_id == "native.common.unreachable_code")
      deleted.push_back(text.substr(f.fix->edits[0].range.start.byte,
                                    f.fix->edits[0].range.end.byte - f.fix->edits[0].range.start.byte));
  // In f the blank before the statement goes and the brace stays. In g the indent and the newline
  // go as well, so no blank line is left behind.
  EXPECT_EQ(deleted, (std::vector<std::string>{" print 2;", "  print 2;\n"}));
}

TEST(NativeCritic, ColumnsCountCharacters) {
  // The accented letter is one character in two bytes. `system` therefore starts at column 13,
  // where a count of bytes would give 14.
  const auto found = check(kPragmas + "my $s = \"\xc3\xa9\"; system(\"ls\");\n");
  const auto* f = found.find("native.security.system_exec");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->range.start.line, 2u);
  EXPECT_EQ(f->range.start.column, 13u);
  // "ls" holds nothing a shell would have to interpret, so the title doesn't speak of one.
  EXPECT_EQ(f->title, "system() runs an external command");
  // The title names a shell only where perl may start one.
  const auto shell = check(kPragmas + "system(\"ls *\");\nexec('ls', '-l');\nexec(\"ls | wc\");\n");
  std::vector<std::string> titles;
  for (const auto& finding : shell.findings)
    if (finding.rule_id == "native.security.system_exec") titles.push_back(finding.title);
  // The `*` and the `|` call for a shell; the list form of exec passes its arguments straight to
  // the program.
  EXPECT_EQ(titles, (std::vector<std::string>{"system() executes a shell command",
                                              "exec() replaces the current process with an external command",
                                              "exec() replaces the current process with a shell command"}));
}

TEST(NativeCritic, FiltersAndSuppressions) {
  CriticConfig only_pipe;
  only_pipe.include = {"native.io.pipe_open"};
  // Without `or die`, so this one line sets off four rules: the bareword handle, the two-argument
  // open, the pipe and the unchecked result. The filters below are told apart by which of them
  // remain.
  const std::string pipe = kPragmas + "open(FH, \"ls * |\");\n";
  EXPECT_EQ(check(pipe, only_pipe).ids(), (std::vector<std::string>{"native.io.pipe_open"}));
  // include still names the rule, so this shows that exclude wins when both do.
  only_pipe.exclude = {"native.io.pipe_open"};
  EXPECT_TRUE(check(pipe, only_pipe).ids().empty());
  CriticConfig prefix;
  prefix.include = {"native.io"};
  EXPECT_TRUE(check(pipe, prefix).ids().empty()) << "whole ids only";
  CriticConfig severe;
  severe.min_severity = 4;
  // The two-argument and pipe findings fall below 4 and drop out, though no filter names them.
  EXPECT_EQ(check(pipe, severe).ids(),
            (std::vector<std::string>{"native.io.bareword_filehandle", "native.io.unchecked_open_close"}));

  struct Row {
    std::string text;
    std::vector<std::string> names;
  };
  // Names are parted by commas or blanks, and `--` starts a reason that isn't read. Parentheses
  // stay part of the name, so a name written inside them matches no rule id. A comment without
  // names yields an empty list, not all rules, and `##no` without the blank isn't taken as a
  // suppression.
  const std::vector<Row> rows = {
      {"  ## no critic native.security.string_eval, native.io.pipe_open -- legacy code\n",
       {"native.security.string_eval", "native.io.pipe_open"}},
      {"## no vandrel-critic native.common.stale_dollar_at\r\n", {"native.common.stale_dollar_at"}},
      {"my $x = 1; ## no critic native.syntax.prohibit_leading_zeros\n", {}},
      {"## no critic (native.io.pipe_open)\n", {"(native.io.pipe_open)"}},
      {"## no critic\n## no critic -- reason\n##no critic native.io.pipe_open\n", {}},
      // Only a line that starts with the comment counts, each line once,
      // wherever it lies in the text.
      {"my $x; ## no critic a\n\t## no critic b, c\n", {"b", "c"}},
      {"## no critic a ## no critic b\n", {"a", "##", "no", "critic", "b"}},
      {"1;\n## no vandrel-critic d", {"d"}},
      {"\f## no critic e\n## no critic\n", {"e"}},
  };
  for (const auto& row : rows) EXPECT_EQ(critic_suppressions(row.text), row.names) << row.text;
  // Names all four rules that the pipe text sets off, so an empty result means that each name in
  // the list was read.
  EXPECT_TRUE(check("## no critic native.io.pipe_open, native.io.bareword_filehandle, native.io.two_arg_open, "
                    "native.io.unchecked_open_close\n" + pipe)
                  .ids()
                  .empty())
      << "a comment above or below suppresses for the whole document";
}

} // namespace
