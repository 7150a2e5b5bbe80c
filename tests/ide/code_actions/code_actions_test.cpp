// The code-action producers on real diagnostics: each row names a text, a
// selection and an action title, and gives the text the action leaves,
// which perl must compile. Rows that expect no action name a title that
// must be missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "ide/code_actions/provider.hpp"
#include "ide/code_actions/quick_fixes.hpp"
#include "ide/code_actions/refactorings.hpp"
#include "ide/code_actions/text_scan.hpp"
#include "ide/diagnostics/provider.hpp"
#include "parser/parse.hpp"
#include "semantic/scope/scope_issue.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "support/perl_check.hpp"

namespace vandrel::ide::code_actions {
namespace {

std::string apply(std::string text, std::vector<TextEdit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.start > b.start; });
  for (const auto& e : edits) text.replace(e.start, e.end - e.start, e.new_text);
  return text;
}

std::vector<QuickFixDiagnostic> diagnostics_of(const std::string& text, const parser::Node& tree,
                                               const std::vector<parser::ParseError>& errors) {
  std::vector<QuickFixDiagnostic> out;
  for (const auto& d : diagnostics::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(tree, errors, text))
    out.push_back({d.range.start, d.range.end, d.code, d.message});
  return out;
}

// Every action of a request, in answer order.
std::vector<CodeAction> all_actions(const std::string& text, std::size_t start, std::size_t end) {
  const auto parsed = parser::parse(text);
  CodeActionInputs in{text, &parsed.tree, start, end, diagnostics_of(text, parsed.tree, parsed.errors)};
  const CodeActionSet set = collect_code_actions(in);
  std::vector<CodeAction> out;
  for (const auto* list : {&set.pragma, &set.server, &set.critic, &set.core, &set.refactorings})
    for (const auto& a : *list) out.push_back(a);
  return out;
}

std::size_t offset_of(const std::string& text, const std::string& needle) {
  const std::size_t p = text.find(needle);
  EXPECT_NE(p, std::string::npos) << needle;
  return p == std::string::npos ? 0 : p;
}

struct Row {
  std::string text;
  std::string select;  // the selected text (its first occurrence); empty: offset 0
  std::string title;
  std::optional<std::string> result; // none: no action of that title
  bool compile = true;               // whether perl -c must accept the result
};

void check(const Row& row) {
  SCOPED_TRACE(row.text + " / " + row.title);
  const std::size_t start = row.select.empty() ? 0 : offset_of(row.text, row.select);
  const std::size_t end = start + row.select.size();
  const auto actions = all_actions(row.text, start, end);
  const auto found = std::find_if(actions.begin(), actions.end(), [&](const CodeAction& a) { return a.title == row.title; });
  if (!row.result) {
    EXPECT_EQ(found, actions.end());
    return;
  }
  ASSERT_NE(found, actions.end());
  const std::string fixed = apply(row.text, found->edits);
  EXPECT_EQ(fixed, *row.result);
  if (row.compile) {
    EXPECT_TRUE(test::perl_compiles_text(fixed)) << fixed;
  }
}

TEST(CodeActions, QuickFixesLeaveCompilingText) {
  const std::vector<Row> rows = {
      {"use strict;\nprint $count;\n", "$count", "Declare '$count' with 'my'", "use strict;\nmy $count;\nprint $count;\n"},
      {"use strict;\nprint $count;\n", "$count", "Declare '$count' with 'our'", "use strict;\nour $count;\nprint $count;\n"},
      {"use strict;\nprint(1,\n  $count);\n", "$count", "Declare '$count' with 'my'", std::nullopt},
      {"printf(\"%s %s %s\\n\", $a);\n", "printf", "Add 2 missing arguments as undef",
       "printf(\"%s %s %s\\n\", $a, undef, undef);\n"},
      {"open(FH, $file);\n", "open", "Convert to three-argument open() for safety", "open(FH, '<', $file);\n"},
      {"open(FH, \">$out\");\n", "open", "Convert to three-argument open() for safety", "open(FH, '>', \"$out\");\n"},
      {"open(FH, '>>log.txt');\n", "open", "Convert to three-argument open() for safety", "open(FH, '>>', 'log.txt');\n"},
      {"open(FH, \"ls |\");\n", "open", "Convert to three-argument open() for safety", std::nullopt},
      {"open(FH, \"|cmd\");\n", "open", "Convert to three-argument open() for safety", std::nullopt},
      // The call inside a condition: its list ends at the `)` (perl -c takes
      // the rewrite); a pipe stays as it is, however the call is written.
      {"my $u = 'x';\nunless (open FH, \"<$u\") {\n  print 1;\n}\n", "open",
       "Convert to three-argument open() for safety", "my $u = 'x';\nunless (open(FH, '<', \"$u\")) {\n  print 1;\n}\n"},
      {"my $u = 'x';\nunless (open FH, \"wget $u |\") {\n  print 1;\n}\n", "open",
       "Convert to three-argument open() for safety", std::nullopt},
      {"open FH, \"ls |\" if 0;\n", "open", "Convert to three-argument open() for safety", std::nullopt},
      {"open FH, \"ls |\" or die;\n", "open", "Convert to three-argument open() for safety", std::nullopt},
      {"my $tmp = 1;\n", "$tmp", "Remove unused variable", ""},
      {"my $tmp = 1;\n", "$tmp", "Rename to '$_tmp'", "my $_tmp = 1;\n"},
      {"my $u = work();\n", "$u", "Remove unused variable", std::nullopt},
      // A use the finding may miss keeps the name (perl: Global symbol
      // "$caller" requires explicit package name).
      {"use strict;\nsub import {\n  my $caller = caller;\n  no strict 'refs';\n  *{$caller . '::X'} = \\1;\n}\n",
       "$caller", "Rename to '$_caller'", std::nullopt},
      {"use strict;\nmy %op = (a => 1);\nsub f { return $op{$_[0]} }\nf('a');\n", "%op", "Rename to '%_op'",
       std::nullopt},
      // perl prints "s:1:g": the string uses `$src` (a lone ':' ends a name).
      {"use strict;\nfor my $set ([1]) {\n  my $src = $set->[0];\n  print \"s:$src:g\\n\";\n}\n", "$src",
       "Remove unused variable", std::nullopt},
      {"my $gone = 1; my $keep = 2; print $keep;\n", "$gone", "Remove unused variable",
       "my $keep = 2; print $keep;\n"},
      {"print 1; my $gone = 2;\n", "$gone", "Remove unused variable", "print 1; \n"},
      {"use feature 'signatures'; no warnings;\nsub f ($x) { 1 }\nf(1);\n", "$x", "Rename to '$_x'",
       "use feature 'signatures'; no warnings;\nsub f ($_x) { 1 }\nf(1);\n"},
      {"use strict; my $x = 1;\nif ($x = 5) { print 1 }\n", "$x = 5", "Change to comparison (==)",
       "use strict; my $x = 1;\nif ($x == 5) { print 1 }\n"},
      {"use strict; my $x = 1;\nif ($x = 5) { print 1 }\n", "$x = 5", "Keep assignment (add parentheses)",
       "use strict; my $x = 1;\nif (($x = 5)) { print 1 }\n"},
      // Titles that would not say what their command does are never offered.
      {"$x = 1;\nprint $x;\n", "$x", "Convert globals to 'my' declarations", std::nullopt},
      {"$x = 1;\nprint $x;\n", "print", "Add debug print", std::nullopt},
  };
  for (const auto& row : rows) check(row);
}

// The critic's fixes reach the lints that state the same fact: a rename
// moves every use bound to the name, a removal takes the statement alone.
TEST(CodeActions, CriticFixesAnswerTheLintsOfTheirFacts) {
  const std::string pragmas = "use strict;\nuse warnings;\n";
  const std::vector<Row> rows = {
      {pragmas + "sub f {\n  return 1;\n  print 2;\n}\nf();\n", "print 2", "Remove unreachable code",
       pragmas + "sub f {\n  return 1;\n}\nf();\n"},
      {pragmas + "sub f {\n  return 1;\n  print(2, [3], {4 => 5});\n}\nf();\n", "print(2", "Remove unreachable code",
       pragmas + "sub f {\n  return 1;\n}\nf();\n"},
      // The statement whole, through the braces and parentheses of its value.
      {pragmas + "sub f {\n  die 'x';\n  return ( { any => 1 } );\n}\nf();\n", "return (", "Remove unreachable code",
       pragmas + "sub f {\n  die 'x';\n}\nf();\n"},
      {pragmas + "sub f {\n  die 'x';\n  return { a => '}' };\n}\nf();\n", "return {", "Remove unreachable code",
       pragmas + "sub f {\n  die 'x';\n}\nf();\n"},
      {pragmas + "sub f {\n  die 'x';\n  return (1);\n}\nf();\n", "return (", "Remove unreachable code",
       pragmas + "sub f {\n  die 'x';\n}\nf();\n"},
      {pragmas + "sub f {\n  die 'x';\n  return 1 if (f());\n}\nf();\n", "return 1", "Remove unreachable code",
       pragmas + "sub f {\n  die 'x';\n}\nf();\n"},
      // A rename never writes over another variable's `my`: here the inner
      // `my $mode ||= 1` starts its own variable, and renaming it with the
      // unused parameter would leave `print $mode` undeclared (perl: Global
      // symbol "$mode" requires explicit package name).
      {pragmas + "sub carry {\n  my ($self, $mode) = @_;\n  if ($self) {\n    my $mode ||= 1;\n    print $mode;\n  }\n}\n"
                 "carry(1);\n",
       "$mode)", "Rename to '$_mode'",
       pragmas + "sub carry {\n  my ($self, $_mode) = @_;\n  if ($self) {\n    my $mode ||= 1;\n    print $mode;\n  }\n}\n"
                 "carry(1);\n"},
      // A use in a string the finding missed keeps the name: `$ {dest}` is
      // `$dest` (perl: Global symbol "$dest" requires explicit package name).
      {pragmas + "sub f {\n  my $dest = shift;\n  no strict 'refs';\n  local *SYM = *{\"$ {dest}::x\"};\n}\nf('main');\n",
       "$dest", "Rename to '$_dest'", std::nullopt},
      // A heredoc's body would stay behind as code (perl: syntax error at
      // `body }`).
      {pragmas + "sub f {\n  return 1;\n  print <<EOT;\nbody }\nEOT\n}\nf();\n", "print <<", "Remove unreachable code",
       std::nullopt},
      {pragmas + "sub f {\n  return 1;\n  print <<EOT, 2;\nbody\nEOT\n  print 3;\n}\nf();\n", "print 3", "Remove unreachable code",
       pragmas + "sub f {\n  return 1;\n  print <<EOT, 2;\nbody\nEOT\n}\nf();\n"},
      // Nor a declaration the unreachable code after it still names.
      {pragmas + "sub f {\n  return 1;\n  my @dn = (1);\n  print @dn;\n}\nf();\n", "my @dn", "Remove unreachable code",
       std::nullopt},
      {pragmas + "sub f {\n  return 1;\n  my @dn = (1);\n  print @dn;\n}\nf();\n", "print @dn", "Remove unreachable code",
       pragmas + "sub f {\n  return 1;\n  my @dn = (1);\n}\nf();\n"},
      {pragmas + "my $x = 1;\n{ my $x = 2; print $x; }\nprint $x;\n", "my $x = 2", "Rename to '$inner_x'",
       pragmas + "my $x = 1;\n{ my $inner_x = 2; print $inner_x; }\nprint $x;\n"},
      {pragmas + "use feature 'signatures'; no warnings;\nmy $x = 1;\nsub f ($x) { return $x }\nprint f($x);\n",
       "($x)", "Rename parameter to '$p_x'",
       pragmas + "use feature 'signatures'; no warnings;\nmy $x = 1;\nsub f ($p_x) { return $p_x }\nprint f($x);\n"},
      // Not where the fix would change what runs: the handle's other uses.
      {pragmas + "open(LOG, '>', 'f') or die;\nprint LOG 1;\n", "LOG", "Replace bareword filehandle 'LOG' with lexical '$log_fh'",
       std::nullopt},
      {pragmas + "my $x = 0;\nprint 1 if $x == undef;\n", "$x == undef", "Use defined() check", std::nullopt},
  };
  for (const auto& row : rows) check(row);
  // The fix the core offers under the same title is the one kept.
  const std::string text = "my $tmp = 1;\n";
  const auto actions = all_actions(text, 3, 7);
  EXPECT_EQ(std::count_if(actions.begin(), actions.end(), [](const CodeAction& a) { return a.title == "Rename to '$_tmp'"; }),
            1);
}

// Handed the document's scope analysis and symbol table, as the server
// holds them, the critic's fixes are the ones it finds on its own.
TEST(CodeActions, CriticFixesReadTheAnalysisTheCallerHolds) {
  const std::string pragmas = "use strict;\nuse warnings;\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {pragmas + "my $x = 1;\n{ my $x = 2; print $x; }\nprint $x;\n", "my $x = 2"},
      {pragmas + "sub f {\n  return 1;\n  print 2;\n}\nf();\n", "print 2"},
      {pragmas + "use feature 'signatures'; no warnings;\nmy $x = 1;\nsub f ($x) { return $x }\nprint f($x);\n",
       "($x)"},
      {"my $tmp = 1;\n", "$tmp"},
      {pragmas + "sub h { my $unused = shift; return 1 }\nh();\n", "$unused"},
  };
  const auto described = [](const std::vector<CodeAction>& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions) {
      std::string line = a.title;
      for (const auto& e : a.edits) line += " " + std::to_string(e.start) + "-" + std::to_string(e.end) + ":" + e.new_text;
      out.push_back(line);
    }
    return out;
  };
  for (const auto& [text, select] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = parser::parse(text);
    const semantic::SymbolTable symbols = semantic::extract_symbols(text, parsed.tree);
    std::vector<semantic::ScopeIssue> issues;
    diagnostics::ProviderOptions options;
    options.scope_issues_out = &issues;
    options.symbol_table = &symbols;
    std::vector<QuickFixDiagnostic> diagnostics;
    for (const auto& d :
         diagnostics::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(parsed.tree, parsed.errors, text, options))
      diagnostics.push_back({d.range.start, d.range.end, d.code, d.message});
    const std::size_t start = offset_of(text, select), end = start + select.size();
    const CodeActionSet own = collect_code_actions({text, &parsed.tree, start, end, diagnostics});
    const CodeActionSet held = collect_code_actions({text, &parsed.tree, start, end, diagnostics, &issues, &symbols});
    EXPECT_FALSE(own.critic.empty() && own.core.empty());
    EXPECT_EQ(described(held.critic), described(own.critic));
    EXPECT_EQ(described(held.core), described(own.core));
  }
}

constexpr const char* kQualifiedKey = "package AnyEvent::Strict;\n$Carp::Internal{AnyEvent::Strict} = 1;\n";

TEST(CodeActions, PragmasGoAfterShebangAndPackageStatement) {
  const std::vector<Row> rows = {
      {"#!/usr/bin/perl\nprint 1;\n", "", "Add use strict;", "#!/usr/bin/perl\nuse strict;\nprint 1;\n"},
      {"print 1;\n", "", "Add use warnings;", "use warnings;\nprint 1;\n"},
      {"package Foo;\nprint 1;\n", "", "Add use strict;", "package Foo;\nuse strict;\nprint 1;\n"},
      {"package Foo; sub x { 1 }\n", "", "Add use strict;", "package Foo;use strict;\n sub x { 1 }\n"},
      {"# package Foo;\nprint 1;\n", "", "Add use strict;", "use strict;\n# package Foo;\nprint 1;\n"},
      {"my $package = 1;\nprint \"package X;\\n\";\n", "", "Add use strict;",
       "use strict;\nmy $package = 1;\nprint \"package X;\\n\";\n"},
      {"print <<EOT;\npackage Foo;\nEOT\n", "", "Add use strict;", "use strict;\nprint <<EOT;\npackage Foo;\nEOT\n"},
      {"package Foo;", "", "Add use warnings;", "package Foo;\nuse warnings;\n"},
      // Under strict the file would not compile any more.
      {"print $count;\n", "", "Add use strict;", std::nullopt},
      {"print $count;\n", "", "Add use warnings;", "use warnings;\nprint $count;\n"},
      {"use Mojo::Base -strict;\nprint 1;\n", "", "Add use strict;", std::nullopt},
      // perl: Global symbol "$count" requires explicit package name; a
      // plain `use` is no proof the module declares it.
      {"use File::Temp;\n$count = 1;\nprint $count;\n", "", "Add use strict;", std::nullopt},
      {"use strict;\nuse warnings;\nprint 1;\n", "", "Add use strict;", std::nullopt},
      // perl: Bareword "AnyEvent::Strict" not allowed while "strict subs" in
      // use; every title that adds strict stays away, warnings is still offered.
      {kQualifiedKey, "", "Add use strict;", std::nullopt},
      {kQualifiedKey, "", "Add missing pragmas (use strict;, use warnings;)", std::nullopt},
      {kQualifiedKey, "", "Modernize: add use strict; and use warnings;", std::nullopt},
      {kQualifiedKey, "", "Add missing pragmas (use warnings;)",
       "package AnyEvent::Strict;\nuse warnings;\n$Carp::Internal{AnyEvent::Strict} = 1;\n"},
  };
  for (const auto& row : rows) check(row);
}

TEST(CodeActions, RefactoringsKeepMeaning) {
  const std::string version_test = "my ($r, $v) = (1, 2);\nif ( $r and ($] > 5 ? $v : $r) ) { print 1 }\n";
  const std::vector<Row> rows = {
      // `$]` closes no bracket: the span up to the ternary leaves the
      // parenthesis open (perl: syntax error); and `and` binds looser than
      // the new `my`'s `=` (perl would assign `$r` alone).
      {version_test, "$r and ($] > 5 ? $v : $r)", "Extract '$r and ($] > 5 ? $v : $r' to variable", std::nullopt},
      {"my ($r, $v) = (1, 2);\nmy $t = ($r and $v);\n", "$r and $v", "Extract '$r and $v' to variable",
       std::nullopt},
      {"my ($r, $v) = (1, 2);\nmy $t = (not $r);\n", "not $r", "Extract 'not $r' to variable", std::nullopt},
      // `$)` may end a quote (`qw$Id ... $`): read both ways, the span of a
      // `$]` stays unbalanced one way and is left alone.
      {"our $VERSION = (qw$Id: LP.pm 1857 $)[1];\n", "qw$Id: LP.pm 1857 $)[1]",
       "Extract 'qw$Id: LP.pm 1857 $)[1]' to variable", std::nullopt},
      {"if ($] > 5) { print 1 }\n", "$] > 5", "Extract '$] > 5' to variable", std::nullopt},
      {"my $v = 1;\nif ($v > 5) { print 1 }\n", "$v > 5", "Extract '$v > 5' to variable",
       "my $v = 1;\nmy $is_valid = $v > 5;\nif ($is_valid) { print 1 }\n"},
      {"my $t = $a + $b;\n", "$a + $b", "Extract '$a + $b' to variable", "my $result = $a + $b;\nmy $t = $result;\n"},
      {"my $result = 1;\nmy $t = $a * $b;\n", "$a * $b", "Extract '$a * $b' to variable",
       "my $result = 1;\nmy $result2 = $a * $b;\nmy $t = $result2;\n"},
      // A heredoc's body stays below the line that starts it.
      {"use strict;\nmy $x = 1;\n\nmy $v = lc(<<'EOF');\nA\nEOF\nprint $v, $x;\n", "lc(<<'EOF')",
       "Extract 'lc(<<'EOF')' to variable", std::nullopt},
      // A shift starts no heredoc; an operator outside the arithmetic ones names "$value".
      {"my $x = 1;\nmy $v = $x << 2;\n", "$x << 2", "Extract '$x << 2' to variable",
       "my $x = 1;\nmy $value = $x << 2;\nmy $v = $value;\n"},
      // The ";" of a comment or a string ends no statement.
      {"use strict;\nmy $v = 1;\n# $v =~ tr/ /+/;  more\nif (ref $v eq 'X') { print 1 }\n", "ref $v",
       "Extract 'ref $v' to variable",
       "use strict;\nmy $v = 1;\nmy $result = ref $v;\n# $v =~ tr/ /+/;  more\nif ($result eq 'X') { print 1 }\n"},
      {"use strict;\nmy $v = 1;\nmy $w = 'a;b' . ($v + 2);\n", "$v + 2", "Extract '$v + 2' to variable",
       "use strict;\nmy $v = 1;\nmy $result = $v + 2;\nmy $w = 'a;b' . ($result);\n"},
      // A ";" ending a line inside a string of the statement before: put
      // there, the new `my` is text of the string (perl: Global symbol
      // "$result" requires explicit package name).
      {"use strict;\nmy %opts = (a => 1);\nprint('\n  my $q;\n');\nif (defined $opts{a}) { print 1 }\n",
       "defined $opts{a}", "Extract 'defined $opts{a}' to variable",
       "use strict;\nmy %opts = (a => 1);\nprint('\n  my $q;\n');\nmy $result = defined $opts{a};\n"
       "if ($result) { print 1 }\n"},
      // `our` declares the variable its initializer reads; above the
      // statement it is undeclared (perl: Global symbol "$ops" requires
      // explicit package name). Another variable moves out as for `my`.
      {"use strict;\nour $ops = defined $ops ? 1 : 0;\n", "defined $ops ? 1 : 0",
       "Extract 'defined $ops ? 1 : 0' to variable", std::nullopt},
      {"use strict;\nmy $w = 1;\nour $v = $w + 1;\n", "$w + 1", "Extract '$w + 1' to variable",
       "use strict;\nmy $w = 1;\nmy $result = $w + 1;\nour $v = $result;\n"},
      // A `state` initializer runs on the first call only: moved out, g()
      // would run on every call (perl: 1 call of three becomes 3).
      {"use v5.36;\nsub g { 5 }\nsub f { state $n = g() + 1; $n }\n", "g() + 1", "Extract 'g() + 1' to variable",
       std::nullopt},
      // Not what `delete` acts on (perl: delete argument is not a HASH or
      // ARRAY element or slice), nor what `map` evaluates per element.
      {"my $r = {a => 1};\nmy $v = delete $r->{a} || 2;\n", "$r->{a}", "Extract '$r->{a}' to variable", std::nullopt},
      {"my @l = ('A');\nmy @m = map lc($_), @l;\n", "lc($_)", "Extract 'lc($_)' to variable", std::nullopt},
      {"my %h = (a => 1);\nprint 1 if keys %h > 0;\n", "%h > 0", "Extract '%h > 0' to variable", std::nullopt},
      // `unless` is no part of its condition.
      {"our %h;\nunless (%h) { print 1 }\n", "unless (%h)", "Extract 'unless (%h)' to variable", std::nullopt},
      {"my $x = 1;\nunless ($x + 1 > 2) { print 1 }\n", "$x + 1 > 2", "Extract '$x + 1 > 2' to variable",
       "my $x = 1;\nmy $is_valid = $x + 1 > 2;\nunless ($is_valid) { print 1 }\n"},
      // Evaluated on every pass, or only when the left side is false.
      {"while ($i < 10) { $i++ }\n", "$i < 10", "Extract '$i < 10' to variable", std::nullopt},
      {"my $v = $x || $a + $b;\n", "$a + $b", "Extract '$a + $b' to variable", std::nullopt},
      // perl: `my $f = 1; sub g { print "g\n"; {} } $f ||= g()->{a};` prints
      // nothing; with `my $value = g()->{a};` before it, "g".
      {"my $f = 1;\nsub g { print \"g\\n\"; {} }\n$f ||= g()->{a};\n", "g()->{a}", "Extract 'g()->{a}' to variable",
       std::nullopt},
      {"my $f = 1;\nsub g { 0 }\n$f &&= g() + 1;\n", "g() + 1", "Extract 'g() + 1' to variable", std::nullopt},
      {"my $f = 1;\nsub g { 0 }\n$f //= g() + 1;\n", "g() + 1", "Extract 'g() + 1' to variable", std::nullopt},
      {"my $f = 1;\nsub g { 0 }\n$f += g() + 1;\n", "g() + 1", "Extract 'g() + 1' to variable",
       "my $f = 1;\nsub g { 0 }\nmy $result = g() + 1;\n$f += $result;\n"},
      // A list in list context is no scalar.
      {"my @parts = split(/,/, $s);\n", "split(/,/, $s)", "Extract 'split(/,/, $s)' to variable", std::nullopt},
      {"use v5.36;\nsub f () {}\nf();\n", "sub f", "Add parameter to signature",
       "use v5.36;\nsub f ($options = {}) {}\nf({});\n"},
      {"use v5.36;\nsub f ($x) { $x }\nf(1);\n", "sub f", "Add parameter to signature",
       "use v5.36;\nsub f ($x, $options = {}) { $x }\nf(1, {});\n"},
      {"use v5.36;\nsub f ($x, @rest) { $x }\nf(1);\n", "sub f", "Add parameter to signature", std::nullopt},
      // Without signatures turned on, `()` is a prototype.
      {"sub f () {}\nf();\n", "sub f", "Add parameter to signature", std::nullopt},
      {"my @a = (1);\nfor (@a) { print $_, \"$_\\n\"; $_ = $_[0] }\n", "for", "Use explicit loop variable instead of $_",
       "my @a = (1);\nforeach my $item (@a) { print $item, \"$item\\n\"; $item = $_[0] }\n"},
      // The topic read implicitly, or by a sub that may read it.
      {"my @a = (1);\nfor (@a) { print; }\n", "for", "Use explicit loop variable instead of $_", std::nullopt},
      {"my @a = (1);\nfor (@a) { chomp; }\n", "for", "Use explicit loop variable instead of $_", std::nullopt},
      {"my @a = (1);\nfor (@a) { print 1 if /x/; }\n", "for", "Use explicit loop variable instead of $_", std::nullopt},
      // perl: `for ('a=1') { print "$1\n" if m/=(.*)/ }` prints 1; the
      // rewritten loop matches an undefined $_.
      {"my @a = ('a=1');\nfor (@a) { if (m/=(.*)/) { print $1 } }\n", "for", "Use explicit loop variable instead of $_",
       std::nullopt},
      {"my @a = ('a=1');\nfor (@a) { if (m{=}) { print 1 } }\n", "for", "Use explicit loop variable instead of $_",
       std::nullopt},
      {"my @a = ('a=1');\nfor (@a) { /=(.*)/ and print $1; }\n", "for", "Use explicit loop variable instead of $_",
       std::nullopt},
      {"my @a = ('a=1');\nfor (@a) { if ($_ =~ m/=/) { print 1 } }\n", "for", "Use explicit loop variable instead of $_",
       "my @a = ('a=1');\nforeach my $item (@a) { if ($item =~ m/=/) { print 1 } }\n"},
      {"my @a = ('a=1');\nfor (@a) { if ($_ =~ qr/=/) { print 1 } }\n", "for", "Use explicit loop variable instead of $_",
       "my @a = ('a=1');\nforeach my $item (@a) { if ($item =~ qr/=/) { print 1 } }\n"},
      // A substitution or transliteration without `=~` edits the element.
      {"my @a = ('a b');\nfor (@a) { s/ //g; }\n", "for", "Use explicit loop variable instead of $_", std::nullopt},
      {"my @a = ('a b');\nfor (@a) { tr/a/b/; }\n", "for", "Use explicit loop variable instead of $_", std::nullopt},
      {"sub f { }\nmy @a = (1);\nfor (@a) { f($_); }\n", "for (", "Use explicit loop variable instead of $_", std::nullopt},
      {"my @a = (1);\nfor (my $i = 0; $i < @a; $i++) { print $a[$i]; }\n", "for", "Convert to foreach loop",
       "my @a = (1);\nforeach my $item (@a) { print $item; }\n"},
      {"my @a = (1);\nfor (my $i = 0; $i < scalar(@a); $i++) { print \"$a[$i]\"; }\n", "for", "Convert to foreach loop",
       "my @a = (1);\nforeach my $item (@a) { print \"$item\"; }\n"},
      {"my @a = (1);\nfor (my $i = 0; $i < @a; $i++) { print $i, $a[$i]; }\n", "for", "Convert to foreach loop", std::nullopt},
      {"my @a = (1);\nfor (my $i = 0; $i < @a; $i--) { print $a[$i]; }\n", "for", "Convert to foreach loop", std::nullopt},
      {"my @a = (1);\nfor (my $i = 0; $i < @a; $i++) { push @a, 1 if $a[$i]; }\n", "for", "Convert to foreach loop", std::nullopt},
      {"use Zeta;\nuse warnings;\nuse Alpha;\nuse strict;\n", "", "Organize imports",
       "use strict;\nuse warnings;\nuse Alpha;\nuse Zeta;\n", false},
      {"use POSIX ();\nuse lib 'lib';\nuse FindBin;\nuse Carp;\nuse strict;\n", "", "Organize imports",
       "use strict;\nuse lib 'lib';\nuse FindBin;\nuse Carp;\nuse POSIX ();\n"},
      {"use strict;\nuse warnings;\nuse Carp;\n", "", "Organize imports", std::nullopt},
      {"use Carp;\nuse constant X => 1;\nuse strict;\n", "", "Organize imports", std::nullopt},
      {"#!/opt/perl5/bin/perl\nprint 1;\n", "", "Use portable shebang (#!/usr/bin/env perl)",
       "#!/usr/bin/env perl\nprint 1;\n"},
      {"#!/usr/bin/perl -w\nprint 1;\n", "", "Use portable shebang (#!/usr/bin/env perl)", std::nullopt},
      {"require 5.006;\nprint 1;\n", "", "Modernize: use v5.6 instead of require 5.006", "use v5.6;\nprint 1;\n"},
      {"require 5.010001;\n", "", "Modernize: use v5.10.1 instead of require 5.010001", std::nullopt},
      {"print \"\xC3\xA9\";\n", "", "Add UTF-8 support", "use utf8;\nprint \"\xC3\xA9\";\n"},
  };
  for (const auto& row : rows) check(row);
}

// A file stored in Latin-1 reaches the server decoded; the editor writes it
// back in Latin-1, where `use utf8` has perl reject the byte \xE9 (perl:
// "Malformed UTF-8 character (fatal)"). Only a file stored as UTF-8 is
// offered it.
TEST(CodeActions, Utf8SupportOnlyForAFileStoredAsUtf8) {
  const std::string stored = "use strict;\nuse warnings;\nprint \"caf\xE9\\n\";\n";
  ASSERT_TRUE(test::perl_compiles_text(stored));
  ASSERT_FALSE(test::perl_compiles_text("use utf8;\n" + stored));
  const std::string decoded = "use strict;\nuse warnings;\nprint \"caf\xC3\xA9\\n\";\n";
  const auto parsed = parser::parse(decoded);
  for (const bool utf8_source : {true, false}) {
    SCOPED_TRACE(utf8_source);
    CodeActionInputs in{decoded, &parsed.tree, 0, 0, diagnostics_of(decoded, parsed.tree, parsed.errors)};
    in.utf8_source = utf8_source;
    const CodeActionSet set = collect_code_actions(in);
    std::vector<std::string> titles;
    for (const auto* list : {&set.pragma, &set.server, &set.critic, &set.core, &set.refactorings})
      for (const auto& a : *list) titles.push_back(a.title);
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "Add UTF-8 support") != titles.end(), utf8_source);
  }
}

// Extract to subroutine keeps the block's braces and moves what they hold
// into a sub placed before the top-level statement; it is offered only
// where the sub would see and do what the block did.
TEST(CodeActions, ExtractToSubroutineOnlyWhereTheSubMeansTheBlock) {
  const std::string s = "use strict;\n";
  const std::string e = "Extract to subroutine";
  const std::vector<Row> rows = {
      // A lexical of the enclosing sub is passed; the sub's own lines keep
      // their indentation.
      {s + "sub f {\n    my ($n, $m) = @_;\n    {\n        my $y = $n + 1;\n        print \"value: $y $m\\n\";\n    }\n}\nf(1, 2);\n",
       "$y = ", e,
       s + "sub process_data {\n        my ($n, $m) = @_;\n        my $y = $n + 1;\n        print \"value: $y $m\\n\";\n}\n\n"
           "sub f {\n    my ($n, $m) = @_;\n    {\n        process_data($n, $m);\n    }\n}\nf(1, 2);\n"},
      // The file scope's variables are the sub's too: written, or arrays.
      {s + "my $count = 0;\nmy @a = (1);\n{ $count++; push @a, $count; }\nprint $count;\n__END__\n{ 1 }\n", "push", e,
       s + "my $count = 0;\nmy @a = (1);\nsub process_data { $count++; push @a, $count; }\n\n{ process_data(); }\nprint $count;\n__END__\n{ 1 }\n"},
      // `last` in a loop of the block leaves that loop; a foreach variable
      // is read where nothing could change what it aliases.
      {s + "for my $e (1, 2) { { for (1) { last; } print $e; } }\n", "print", e,
       s + "sub process_data { my ($e) = @_; for (1) { last; } print $e; }\n\nfor my $e (1, 2) { { process_data($e); } }\n"},
      // A heredoc's body inside the block moves with it.
      {s + "sub f {\n  my $x = shift;\n  {\n    print <<EOT;\n$x\nEOT\n  }\n}\n", "print", e,
       s + "sub process_data {\n    my ($x) = @_;\n    print <<EOT;\n$x\nEOT\n}\n\nsub f {\n  my $x = shift;\n  {\n    process_data($x);\n  }\n}\n"},
      {s + "sub process_data {}\n{ print 1; }\n", "print 1", e,
       s + "sub process_data {}\nsub process_data2 { print 1; }\n\n{ process_data2(); }\n"},
      // A closure made in the block over its own variables.
      {s + "sub f { my $k = shift; { my $v = $k * 2; my $c = sub { return $v }; print $c->(); } }\n", "my $v", e,
       s + "sub process_data { my ($k) = @_; my $v = $k * 2; my $c = sub { return $v }; print $c->(); }\n\n"
           "sub f { my $k = shift; { process_data($k); } }\n"},
      // A lexical pragma in the block governs the sub's body as it governed the block.
      {s + "sub f {\n  my $class = shift;\n  {\n    no strict 'refs';\n    *{\"${class}::x\"} = sub { 1 };\n  }\n}\n", "no strict", e,
       s + "sub process_data {\n    my ($class) = @_;\n    no strict 'refs';\n    *{\"${class}::x\"} = sub { 1 };\n}\n\n"
           "sub f {\n  my $class = shift;\n  {\n    process_data($class);\n  }\n}\n"},
      {s + "{ use POSIX (); print 1; }\n", "print 1", e, std::nullopt},
      // Written, returned from, left, or read through @_ and the caller.
      {s + "sub f { my $n = shift; { $n++; } }\n", "$n++", e, std::nullopt},
      {s + "sub f { my $n = shift; { chomp($n); } }\n", "chomp", e, std::nullopt},
      {s + "sub f { my $n = shift; { return $n; } }\n", "return", e, std::nullopt},
      {s + "sub f { { last; } }\n", "last", e, std::nullopt},
      {s + "sub f { { print @_; } }\n", "print", e, std::nullopt},
      {s + "sub f { { print $_[0]; } }\n", "print", e, std::nullopt},
      {s + "sub f { { my $x = shift; print $x; } }\n", "print", e, std::nullopt},
      {s + "sub f { { print wantarray ? 1 : 0; } }\n", "print", e, std::nullopt},
      {s + "our $g = 1;\nsub f { { local $g = 2; print $g; } }\n", "print", e, std::nullopt},
      // A copy is no alias: an aggregate, an invocant, an argument a sub may
      // assign through $_[0], a dereference that vivifies.
      {s + "sub f { my @a = (1); { print $a[0]; } }\n", "print", e, std::nullopt},
      {s + "sub f { my $self = shift; { $self->go; } }\n", "go", e, std::nullopt},
      {s + "sub g {}\nsub f { my $x = shift; { g($x); } }\n", "g($x)", e, std::nullopt},
      {s + "sub f { my $h = shift; { print $h->{a}; } }\n", "print", e, std::nullopt},
      {s + "sub f { my $h = shift; { print \"$h->{a}\"; } }\n", "print", e, std::nullopt},
      // Something else could change it while the block runs.
      {s + "sub f { my $x = 1; my $c = sub { $x++ }; { print $x; } }\n", "print $x", e, std::nullopt},
      {s + "sub f { my $x = 1; my $r = \\$x; { print $x; } }\n", "print $x", e, std::nullopt},
      {s + "sub g {}\nfor my $e (1, 2) { { g(); print $e; } }\n", "print $e", e, std::nullopt},
      // Compiled elsewhere, the code would see other declarations.
      {s + "{ my $x = 1; sub foo { $x } }\n", "my $x", e, std::nullopt},
      {s + "sub f { no strict 'refs'; { print 1; } }\n", "print 1", e, std::nullopt},
      {s + "sub f { my $x = shift; { print $x; my $x = 2; print $x; } }\n", "print $x", e, std::nullopt},
      {s + "sub f { my $x = shift; { print <<EOT; }\n$x\nEOT\n}\n", "print", e, std::nullopt},
      {s + "sub f { my $x = shift; { eval 'print $x'; } }\n", "eval", e, std::nullopt},
      {s + "sub f { my $n = shift; { f($n - 1) if $n; } }\n", "f($n", e, std::nullopt},
      // The body of an if, a loop or a sub is no bare block.
      {s + "my $x = 1;\nif ($x) { print 1; }\n", "print", e, std::nullopt},
  };
  for (const auto& row : rows) check(row);
}

TEST(CodeActions, PostfixIfOnlyWhereTheBlockScopedNothing) {
  const std::string p = "Convert to postfix if";
  const std::vector<Row> rows = {
      {"my $x = 1;\nif ($x) { print 1; }\n", "if", p, "my $x = 1;\nprint 1 if $x;\n"},
      {"my $x = 1;\nunless ($x) { print 1 }\n", "unless", p, "my $x = 1;\nprint 1 unless $x;\n"},
      {"my ($a, $b) = (1, 0);\nif ($a or $b) { print 1 }\n", "if", p, "my ($a, $b) = (1, 0);\nprint 1 if $a or $b;\n"},
      {"for my $x (1) { if ($x) { next } }\n", "if", p, "for my $x (1) { next if $x; }\n"},
      {"sub f { my $x = $_[0]; if ($x > 1) {\n  return 1;\n}\n}\n", "if (", p, "sub f { my $x = $_[0]; return 1 if $x > 1;\n}\n"},
      // `my $y = 1 if $x` leaves $y's value undefined in perl; `local` and
      // the capture variables end with the block.
      {"my $x = 1;\nif ($x) { my $y = 1; }\n", "if", p, std::nullopt},
      {"our $g;\nmy $x = 1;\nif ($x) { local $g = 1; }\n", "if", p, std::nullopt},
      {"my $x = 1;\nif ($x) { 'a' =~ /(a)/; }\n", "if", p, std::nullopt},
      {"sub f { 1 }\nif ((my $y = f())) { print $y }\n", "if", p, std::nullopt},
      {"my $x = 1;\nif ($x) { print 1 } else { print 2 }\n", "if", p, std::nullopt},
      {"my $x = 1;\nif ($x) { print 1 } elsif ($x > 2) { print 2 }\n", "if", p, std::nullopt},
      {"my $x = 1;\nif ($x) { print 1; print 2; }\n", "if", p, std::nullopt},
      {"my $x = 1;\nif ($x) { print 1 for 1, 2; }\n", "if", p, std::nullopt},
      {"my $x = 1;\nif ($x) { print 1; # why\n}\n", "if", p, std::nullopt},
      {"my $x = 1;\nif ($x) { print <<EOT; }\nbody\nEOT\n", "if", p, std::nullopt},
      // 80 bytes, then 79.
      {"my $x = 1;\nif ($x) { print \"" + std::string(72, 'a') + "\"; }\n", "if", p, std::nullopt},
      {"my $x = 1;\nif ($x) { print \"" + std::string(71, 'a') + "\"; }\n", "if", p,
       "my $x = 1;\nprint \"" + std::string(71, 'a') + "\" if $x;\n"},
  };
  for (const auto& row : rows) check(row);
}

TEST(CodeActions, ErrorCheckingTakesExactlyTheCall) {
  const std::vector<Row> rows = {
      {"my $f = 'x';\nopen(my $fh, '<', $f);\n", "open", "Add error checking to 'open'",
       "my $f = 'x';\nopen(my $fh, '<', $f) or die \"Failed to open: $!\";\n"},
      {"my $f = 'x';\nopen FH, $f;\n", "open", "Add error checking to 'open'",
       "my $f = 'x';\nopen FH, $f or die \"Failed to open: $!\";\n"},
      {"my $x = 1;\nprint 'a' if $x;\n", "print", "Add error checking to 'print'",
       "my $x = 1;\nprint 'a' or die \"Failed to print: $!\" if $x;\n"},
      {"print;\n", "print", "Add error checking to 'print'", "print or die \"Failed to print: $!\";\n"},
      {"close(STDOUT);\n", "close", "Add error checking to 'close'", "close(STDOUT) or die \"Failed to close: $!\";\n"},
      // perl: `read` gives 0 at end of file, so `read(...) or die` dies on
      // /dev/null; `defined(read(...)) or die` does not.
      {"my $b;\nread(STDIN, $b, 10);\n", "read", "Add error checking to 'read'",
       "my $b;\ndefined(read(STDIN, $b, 10)) or die \"Failed to read: $!\";\n"},
      {"my $b;\nread STDIN, $b, 10;\n", "read", "Add error checking to 'read'",
       "my $b;\ndefined(read STDIN, $b, 10) or die \"Failed to read: $!\";\n"},
      // Checked already, or part of a larger expression.
      {"my $f = 'x';\nopen(my $fh, '<', $f) or die;\n", "open", "Add error checking to 'open'", std::nullopt},
      {"my $f = 'x';\nmy $ok = open(my $fh, '<', $f);\n", "open", "Add error checking to 'open'", std::nullopt},
      {"print 'a';\nwarn 'b';\n", "print", "Add error checking to 'print'", std::nullopt},
      {"print 'a';\n" + std::string(50, '#') + "\ndie;\n", "print", "Add error checking to 'print'",
       "print 'a' or die \"Failed to print: $!\";\n" + std::string(50, '#') + "\ndie;\n"},
      // perl: `close("x")`, `seek("x", 0, 0)` and `read("x", ...)` fail
      // every time, so their check would always die: a handle the text shows
      // only (opened, taken from a glob, a bareword), never a name or an
      // argument that may be one.
      {"my $f = 'x';\nclose($f);\n", "close", "Add error checking to 'close'", std::nullopt},
      {"sub f { my $f = shift; close($f); }\n", "close", "Add error checking to 'close'", std::nullopt},
      {"my $f = 'x';\nseek($f, 0, 0);\n", "seek", "Add error checking to 'seek'", std::nullopt},
      {"my ($f, $b) = ('x');\nread($f, $b, 1);\n", "read", "Add error checking to 'read'", std::nullopt},
      {"open(my $fh, '<', $0);\n$fh = 'x';\nclose($fh);\n", "close", "Add error checking to 'close'", std::nullopt},
      {"open(my $fh, '<', $0);\nclose($fh);\n", "close", "Add error checking to 'close'",
       "open(my $fh, '<', $0);\nclose($fh) or die \"Failed to close: $!\";\n"},
      {"sub f { my $fh = shift; open($fh, '<', $0); close $fh; }\n", "close", "Add error checking to 'close'",
       "sub f { my $fh = shift; open($fh, '<', $0); close $fh or die \"Failed to close: $!\"; }\n"},
      {"my $fh = \\*STDIN;\nclose($fh);\n", "close", "Add error checking to 'close'",
       "my $fh = \\*STDIN;\nclose($fh) or die \"Failed to close: $!\";\n"},
      {"close(*STDIN);\n", "close", "Add error checking to 'close'", "close(*STDIN) or die \"Failed to close: $!\";\n"},
      {"close;\n", "close", "Add error checking to 'close'", "close or die \"Failed to close: $!\";\n"},
  };
  for (const auto& row : rows) check(row);
}

// What perl makes of the rewritten text: the same output for the moved
// code and the postfix form, and `or` taking exactly the call.
TEST(CodeActions, StatementRefactoringsRunAsBefore) {
  struct Case {
    std::string program;
    std::string select;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"use strict;\nmy $count = 0;\nsub bump { $count += 10 }\n{ bump(); $count++; print \"$count\\n\"; }\n"
       "print \"$count\\n\";\n",
       "bump();", "Extract to subroutine"},
      {"use strict;\nsub f {\n  my ($n) = @_;\n  {\n    my $y = $n * 2;\n    print \"y=$y\\n\";\n  }\n  return $n;\n}\n"
       "print f(3), \"\\n\";\n",
       "my $y", "Extract to subroutine"},
      // The block's value, as the sub's last statement, in both contexts.
      {"use strict;\nsub g { my $k = shift; { my @a = ($k, $k + 1, $k + 2); @a } }\nmy $n = g(1);\nmy @l = g(1);\n"
       "print \"$n @l\\n\";\n",
       "my @a", "Extract to subroutine"},
      {"use strict;\nfor my $e (1 .. 3) { { print \"e=$e\\n\"; } }\n", "print", "Extract to subroutine"},
      {"sub a1 { my $c = shift; if ($c) { 5 } }\nprint join(',', map { defined($_) ? \"<$_>\" : 'u' } a1(0), a1(''), "
       "a1(7), a1(undef)), \"\\n\";\n",
       "if (", "Convert to postfix if"},
      {"sub u1 { my $c = shift; unless ($c) { 5 } }\nprint join(',', map { defined($_) ? \"<$_>\" : 'u' } u1(0), "
       "u1(7), scalar(u1(3))), \"\\n\";\n",
       "unless", "Convert to postfix if"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const std::size_t start = offset_of(c.program, c.select);
    const auto actions = all_actions(c.program, start, start + c.select.size());
    const auto found = std::find_if(actions.begin(), actions.end(), [&](const CodeAction& a) { return a.title == c.title; });
    ASSERT_NE(found, actions.end());
    const std::string after = apply(c.program, found->edits);
    ASSERT_NE(after, c.program);
    const auto before_out = test::perl_script_output(c.program);
    if (!before_out) GTEST_SKIP() << "no working perl";
    EXPECT_EQ(test::perl_script_output(after), before_out) << after;
  }
  // `perl -MO=Deparse,-p` shows what `or` binds.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"open FH, $f;\n", "(open(FH, $f) or die((\"Failed to open: $!\")));"},
      {"print $_ for @x;\n", "(print($_) or die((\"Failed to print: $!\"))) foreach (@x);"},
      {"seek STDIN, 0, 0;\n", "(seek(STDIN, 0, 0) or die((\"Failed to seek: $!\")));"},
  };
  for (const auto& [text, deparsed] : calls) {
    SCOPED_TRACE(text);
    const auto actions = all_actions(text, 0, 0);
    const auto found = std::find_if(actions.begin(), actions.end(),
                                    [](const CodeAction& a) { return a.title.starts_with("Add error checking to"); });
    ASSERT_NE(found, actions.end());
    const auto path = std::filesystem::temp_directory_path() / ("vandrel-deparse-" + std::to_string(::getpid()) + ".pl");
    std::ofstream(path, std::ios::binary) << apply(text, found->edits);
    const auto out = test::perl_script_output("exec $^X, '-MO=Deparse,-p', '" + path.string() + "';\n");
    std::filesystem::remove(path);
    if (!out) GTEST_SKIP() << "no working perl";
    EXPECT_NE(out->find(deparsed), std::string::npos) << *out;
  }
}

TEST(CodeActions, OrganizeImportsTwiceIsOnce) {
  const std::string text = "use Zeta;\nuse warnings;\nuse Alpha;\nuse strict;\nprint 1;\n";
  const auto parsed = parser::parse(text);
  const auto once = organize_imports(text, parsed.tree);
  ASSERT_TRUE(once);
  const std::string after = apply(text, once->edits);
  EXPECT_FALSE(organize_imports(after, parser::parse(after).tree));
}

TEST(CodeActions, DottedVersionsReadTheFractionInThrees) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"5.006", "v5.6"}, {"5.010001", "v5.10.1"}, {"5.6.1", "v5.6.1"}, {"5", "v5"}, {"5.01", "v5.10"}, {"abc", std::nullopt}};
  for (const auto& [in, out] : rows) EXPECT_EQ(dotted_version(in), out) << in;
}

TEST(CodeActions, TwoArgumentOpenReading) {
  struct OpenRow {
    std::string fragment;
    std::optional<std::string> replacement;
  };
  const std::vector<OpenRow> rows = {
      {"open(FH, $file);", "open(FH, '<', $file)"},
      {"open FH, $file;", "open(FH, '<', $file)"},
      {"open(my $fh, \"< $in\")", "open(my $fh, '<', \"$in\")"},
      {"open(FH, \"$mode$file\")", "open(FH, '<', \"$mode$file\")"},
      {"open(FH, \"<\", $file)", std::nullopt},
      {"opendir(D, $d)", std::nullopt},
      {"open(FH, $file) or die \"x\"", std::nullopt},
      {"open(FH, '>&STDOUT')", std::nullopt},
      {"open(FH, '-')", std::nullopt},
      {"open FH, $x; # note", std::nullopt},
      // The list ends before the text: a modifier, `or`, the condition's `)`.
      {"open FH, $x if $y;", std::nullopt},
      {"open FH, \"ls |\" or die;", std::nullopt},
      {"open FH, \"wget |\") {", std::nullopt},
      {"open FH, $h{if};", "open(FH, '<', $h{if})"},
      {"open FH, $if;", "open(FH, '<', $if)"},
  };
  for (const auto& row : rows) {
    const auto got = parse_two_arg_open_call(row.fragment);
    EXPECT_EQ(got ? std::optional<std::string>(got->replacement) : std::nullopt, row.replacement) << row.fragment;
  }
}

} // namespace
} // namespace vandrel::ide::code_actions
