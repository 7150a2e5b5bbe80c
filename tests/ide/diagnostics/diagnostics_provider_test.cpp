// The diagnostics provider end to end on small documents: codes, severities,
// ranges, tags and texts byte for byte, the clean-up steps, and the faults
// of the lints that must never flag code perl accepts.
#include "ide/diagnostics/provider.hpp"

#include "ide/diagnostics/directory_listings.hpp"
#include "ide/diagnostics/messages.hpp"
#include "ide/diagnostics/scope_lookup.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vandrel::ide::diagnostics {
namespace {

DiagnosticList run(std::string_view text, ProviderOptions options = {}) {
  auto outcome = parser::parse(text);
  return DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, text, options);
}

std::vector<std::string> codes(const DiagnosticList& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.code.value_or("-"));
  return out;
}

std::vector<std::string> codes_of(std::string_view text, ProviderOptions options = {}) { return codes(run(text, options)); }

const Diagnostic* find_code(const DiagnosticList& list, std::string_view code) {
  for (const auto& d : list)
    if (d.code == code) return &d;
  return nullptr;
}

bool has_code(std::string_view text, std::string_view code) {
  const auto list = run(text);
  return find_code(list, code) != nullptr;
}

// Strict and warnings on, so only the lint under test speaks.
std::string strict(std::string_view body) { return "use strict;\nuse warnings;\n" + std::string(body); }

using Codes = std::vector<std::string>;

// A script: no package declaration expected.
ProviderOptions script() {
  ProviderOptions options;
  options.file_path = "x.pl";
  return options;
}

TEST(DiagnosticsProviderTest, UndeclaredVariableUnderStrictIsAnError) {
  const auto list = run("use strict;\nuse warnings;\n$x = 1;\n");
  const Diagnostic* d = find_code(list, "PL103");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->severity, DiagnosticSeverity::Error);
  EXPECT_EQ(d->message, "Variable '$x' is used but not declared -- add 'my $x' to declare it in this scope");
  EXPECT_EQ(d->suggestion, "Add 'my $x;' before this line");
  ASSERT_EQ(d->related_information.size(), 2u);
  EXPECT_EQ(d->related_information[0].message, "\xF0\x9F\x92\xA1 Declare the variable with 'my', 'our', 'local', or 'state'");
  EXPECT_EQ(d->range.start, 26u);
  // Without strict vars perl accepts the same assignment: nothing.
  EXPECT_FALSE(has_code("$x = 1;\n", "PL103"));
  EXPECT_FALSE(has_code("use strict 'refs';\n$x = 1;\n", "PL103"));
}

// A lexical is visible from the end of its declaration to the end of its
// block; a sub body compiled before it cannot see it. Each row's error count
// is what `perl -c` says of it ("Global symbol ... requires explicit package
// name" is an error, "syntax OK" none).
TEST(DiagnosticsProviderTest, UndeclaredVariableFollowsDeclarationOrderAndBlocks) {
  struct Row {
    const char* text;
    int errors;
  };
  const Row rows[] = {
      {"sub u { return $later; } my $later = 1;", 1},
      {"my $later = 1; sub u { return $later; }", 0},
      {"print $x; my $x = 1;", 1},
      {"my $c = sub { $later }; my $later;", 1},
      {"{ print $x; } my $x = 1;", 1},
      {"{ my $x = 1; } print $x;", 1},
      {"my $x = 1; { { print $x; } }", 0},
      {"sub m1 { my $x = 1; } sub m2 { $x }", 1},
      {"sub h { $list[0] } my @list;", 1},
      {"sub k { $h{x} } my %h;", 1},
      {"my %h; sub k { $h{x} }", 0},
      {"for my $i (1..2) { print $i } print $i;", 1},
      {"if ((my $v = 1)) { print $v }", 0},
      {"while (my $line = <STDIN>) { print $line }", 0},
      // a condition's `my` lasts as long as its statement
      {"if ((my $v = 1)) { print $v } print $v;", 1},
      {"if (my $v = 1) { 1 } elsif ($v) { 1 } else { print $v }", 0},
      {"unless ((my $u = 0)) { print $u } else { print $u } print $u;", 1},
      {"while (my $w = 0) { print $w } print $w;", 1},
      {"while (my $w = 0) { 1 } continue { print $w }", 0},
      // `our` aliases a package variable for the rest of its block, across
      // package statements, but not before it nor outside its block.
      {"sub g { return $x; } our $x = 1;", 1},
      {"our $x = 1; sub g { return $x; }", 0},
      {"package A; our $x = 1; package B; print $x;", 0},
      {"{ our $x = 1; } print $x;", 1},
      {"sub f { our $x = 1; } sub g { return $x; }", 1},
      {"package P { our $x = 1; } print $x;", 1},
      {"use feature 'state'; sub f { return $n; } state $n = 0;", 1},
      {"use feature 'state'; state $n = 0; sub f { return $n; }", 0},
      {"use feature 'state'; sub f { state $n = 0; return $n++; } print $n;", 1},
      {"use vars qw($v); sub k { $v }", 0},
      {"sub k { $v } use vars qw($v);", 1},
      // A string eval compiles when it runs: perl -c accepts either order.
      {"eval 'print $later'; my $later = 1;", 0},
      {"my $later = 1; eval 'print $later';", 0},
      {"BEGIN { print $later } my $later = 1;", 1},
      {"my $later; BEGIN { $later = 1 }", 0},
  };
  for (const Row& row : rows) {
    const std::string text = "use strict;\n" + std::string(row.text) + "\n";
    const auto list = run(text, script());
    const auto errors = std::count_if(list.begin(), list.end(),
                                      [](const Diagnostic& d) { return d.severity == DiagnosticSeverity::Error; });
    EXPECT_EQ(errors, row.errors) << row.text;
  }
}

TEST(DiagnosticsProviderTest, UnusedVariableIsAWarningTaggedUnnecessary) {
  const auto list = run("my $unused = 1;");
  const Diagnostic* d = find_code(list, "PL102");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->severity, DiagnosticSeverity::Warning);
  EXPECT_EQ(d->tags, std::vector<DiagnosticTag>{DiagnosticTag::Unnecessary});
  EXPECT_EQ(d->message, "Variable '$unused' is declared but never used -- prefix with '_' or remove it");
  EXPECT_EQ(d->suggestion, "Prefix as '_unused'");
}

TEST(DiagnosticsProviderTest, MissingStrictAndWarnings) {
  const auto list = run("print 1;\n");
  ASSERT_EQ(codes(list), (Codes{"PL100", "PL101", "PL200"}));
  const Diagnostic& s = list[0];
  EXPECT_EQ(s.range, (base::ByteSpan{0, 0}));
  EXPECT_EQ(s.severity, DiagnosticSeverity::Warning);
  EXPECT_EQ(s.message, "Consider adding 'use strict;' for better error checking");
  ASSERT_EQ(s.related_information.size(), 2u);
  EXPECT_EQ(s.related_information[0].message, "\xF0\x9F\x92\xA1 Add 'use strict;' at the beginning of your script");
  EXPECT_EQ(s.related_information[1].message,
            "\xE2\x84\xB9\xEF\xB8\x8F The 'use strict' pragma enforces good coding practices by requiring variable "
            "declarations, disabling barewords, and preventing symbolic references.");
  EXPECT_EQ(list[1].message, "Consider adding 'use warnings;' for better error detection");
  EXPECT_EQ(list[1].suggestion, "Add 'use warnings;' at the top of the file");
  EXPECT_TRUE(run("").empty());
}

TEST(DiagnosticsProviderTest, PragmaTable) {
  struct Case {
    const char* text;
    Codes expected;
  };
  const Case cases[] = {
      {"BEGIN { use strict; use warnings; }\nprint 1;\n", {"PL100", "PL101", "PL200", "PL502", "PL503"}},
      {"use strict;\nBEGIN { use strict; use warnings; }\nprint 1;\n", {"PL101", "PL200", "PL503"}},
      {"use v5.36;\nprint 1;\n", {"PL200"}},
      {"use v5.12;\nprint 1;\n", {"PL101", "PL200"}},
      {"use v5.10;\nprint 1;\n", {"PL100", "PL101", "PL200"}},
      {"use strict; use warnings;\nno strict;\nprint 1;\n", {"PL100", "PL200"}},
      {"use Moose;\nprint 1;\n", {"PL200"}},
      {"{ use Moose; }\nprint 1;\n", {"PL100", "PL101", "PL200"}},
      {"package Foo { use strict; use warnings; sub f { 1 } }\n1;\n", {}},
      {"package Foo { use strict; sub f { 1 } }\n1;\n", {"PL101"}},
      {"package Foo { use strict; use warnings; }\nprint 1;\n", {"PL100", "PL101"}},
      {"package Foo;\nuse Moose::Role;\n1;\n", {}},
      {"package Foo;\nuse Mojolicious::Lite;\n1;\n", {}},
      {"package Foo;\nuse Role::Tiny;\n1;\n", {}},
      {"package Foo;\nuse common::sense;\n1;\n", {"PL700"}},
      {"package Foo;\nuse Mojolicious::Lite::Foo;\n1;\n", {"PL100", "PL101", "PL700"}},
  };
  for (const auto& c : cases) EXPECT_EQ(codes_of(c.text), c.expected) << c.text;
  const auto list = run("BEGIN { use strict; }\nprint 1;\n");
  const Diagnostic* d = find_code(list, "PL502");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->message, "`use strict` inside a BEGIN block does not enable strict for the rest of the file");
  EXPECT_EQ(d->range, (base::ByteSpan{8, 18}));
  ASSERT_EQ(d->related_information.size(), 2u);
  EXPECT_EQ(d->related_information[0].message,
            "Perl phase blocks are lexically scoped: `use strict` only applies inside `BEGIN` { ... }.");
  EXPECT_EQ(d->related_information[0].range, (base::ByteSpan{0, 5}));
}

TEST(DiagnosticsProviderTest, MisspelledPragma) {
  const auto list = run(strict("use stirct;\n"));
  const Diagnostic* d = find_code(list, "PL111");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->message, "Did you mean 'use strict;'? 'stirct' is not a known pragma");
  EXPECT_EQ(d->suggestion, "Replace 'use stirct;' with 'use strict;'");
  EXPECT_FALSE(has_code(strict("use v5.36;\n"), "PL111"));
}

TEST(DiagnosticsProviderTest, SecurityTable) {
  struct Case {
    const char* body;
    Codes expected;
  };
  const Case cases[] = {
      {"open(FH, '<data.txt');\n", {"PL401", "PL400"}},
      // Pipe opens as perl runs them (perlfunc open): "-" forks and runs
      // nothing, the list form runs its command with no shell, one command
      // string may go through /bin/sh (`echo $HOME` printed the home
      // directory; `'echo', '$HOME;ls'` printed the text as given).
      {"open(my $fh, '-|', 'ls', '-l');\n", {}},
      {"my @c = ('ls', '-l'); open(my $fh, '-|', @c);\n", {}},
      {"open(C, '-|') // die;\n", {"PL401", "PL400"}},
      {"open(my $fh, ' |- ') // die;\n", {"PL401"}},
      {"open(my $fh, '-|', '-') // die;\n", {}},
      {"open(my $fh, '-|', 'echo $HOME; ls');\n", {"PL605"}},
      {"my $c = 'ls'; open(my $fh, '|-', $c);\n", {"PL605"}},
      {"open(my $fh, 'ls -l | wc |');\n", {"PL401", "PL605"}},
      {"open(my $fh, '<', 'f');\n", {}},
      {"$SIG{__DIE__} = sub {};\n", {"PL602"}},
      {"local $SIG{__DIE__} = sub {};\n", {}},
      {"$SIG{INT} = 'IGNORE';\n", {}},
      {"{ my %SIG; $SIG{__DIE__} = sub {}; }\n", {}},
      {"my $code = '1'; eval $code;\n", {"PL600"}},
      {"eval { 1 };\n", {}},
      {"my $c = 'x'; exec($c);\n", {"PL604"}},
      {"readpipe('ls');\n", {"PL606"}},
      {"print join(',', system('ls *'));\n", {"PL603"}},
  };
  for (const auto& c : cases) EXPECT_EQ(codes_of(strict(c.body) + "1;\n", script()), c.expected) << c.body;

  const auto list = run(strict("open(FH, '|sendmail');\n"), script());
  const Diagnostic* bareword = find_code(list, "PL400");
  ASSERT_NE(bareword, nullptr);
  EXPECT_EQ(bareword->severity, DiagnosticSeverity::Information);
  EXPECT_EQ(bareword->message, "Use lexical filehandles instead of bareword filehandles");
  const auto sig = run(strict("$SIG{'__WARN__'} = sub {};\n"), script());
  ASSERT_EQ(sig.size(), 1u);
  EXPECT_EQ(sig[0].message,
            "Global assignment to $SIG{__WARN__} changes process-wide behavior. Use local $SIG{...} to scope the handler.");
}

// Whether perl starts /bin/sh for a command is perl's to say: each row was
// run under `strace -f -e trace=execve` with `true` as the program. A
// constant string without shell metacharacters is split into words and
// exec'd directly, as is the list form; a leading NAME=, "exec " or ". ",
// a metacharacter or a string not known until run time may reach the shell.
TEST(DiagnosticsProviderTest, CommandLintsReportOnlyWhatPerlMayRunThroughTheShell) {
  struct Case {
    const char* body;
    bool shell;
  };
  const Case cases[] = {
      {"system('true');\n", false},
      {"system(\"true\");\n", false},
      {"system q(true -x a=b);\n", false},
      {"system(' true %x !y ^z , # c');\n", false},
      {"system(\"true x 2>&1 \");\n", false},
      {"system('true', 'a;b');\n", false},
      {"system(qw(true a b));\n", false},
      {"my @c = ('true'); system(@c);\n", false},
      {"my $c = ['true', 'a;b']; system(@$c);\n", false},
      {"my $c = ['true']; system(@{$c});\n", false},
      {"my $c = ['true']; system($c->@*);\n", false},
      {"system('FOO=1 true');\n", true},
      {"system('exec true');\n", true},
      {"system('. true');\n", true},
      {"system('true;');\n", true},
      {"system('true *');\n", true},
      {"system('true ~');\n", true},
      {"system('true 2>/dev/null');\n", true},
      {"system(qq(true\\nfalse));\n", true},
      {"my $d = '*'; system(\"true $d\");\n", true},
      {"my $d = '*'; system('true ' . $d);\n", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_code(strict(c.body), "PL603"), c.shell) << c.body;
    std::string exec_body = c.body;
    exec_body.replace(exec_body.find("system"), 6, "exec");
    EXPECT_EQ(has_code(strict(exec_body), "PL604"), c.shell) << exec_body;
  }
  const struct {
    const char* body;
    bool shell;
  } opens[] = {
      {"open(my $fh, '-|', 'true') or die;\n", false},
      {"open(my $fh, 'true |') or die;\n", false},
      {"open(my $fh, \"| true\") or die;\n", false},
      {"open(my $fh, '-|', q{true}) or die;\n", false},
      {"my $c = ['true']; open(my $fh, '-|', @$c) or die;\n", false},
      {"open(my $fh, '-|', 'true;') or die;\n", true},
      {"open(my $fh, 'true * |') or die;\n", true},
      {"my $c = 'true *'; open(my $fh, \"$c |\") or die;\n", true},
  };
  for (const auto& c : opens) EXPECT_EQ(has_code(strict(c.body), "PL605"), c.shell) << c.body;
}

TEST(DiagnosticsProviderTest, ConditionsFormatsAndEvalErrors) {
  struct Case {
    const char* body;
    Codes expected;
  };
  const Case cases[] = {
      {"my $x; if ($x = 5) { }\n", {"PL403"}},
      {"my $x = 1; if ($x == 5) { }\n", {}},
      {"open(my $fh, '<', 'f') or die; while (my $l = <$fh>) { print $l }\n", {}},
      {"open(my $fh, '<', 'f') or die; my $l; while ($l = <$fh>) { print $l }\n", {}},
      {"my %h; my ($k, $v); while (($k, $v) = each %h) { print $k }\n", {}},
      {"my $y; print 'x' if $y = 1;\n", {"PL403"}},
      {"my $name = 'n'; printf('%s %d', $name);\n", {"PL405"}},
      {"my $x = 1; printf('%5.2f%%', $x);\n", {}},
      {"my ($w, $n) = (1, 2); printf('%*d', $w, $n);\n", {}},
      {"my @parts = (1, 2); print sprintf('%s-%s', @parts);\n", {}},
      {"print sprintf('%s-%s', f());\nsub f { (1, 2) }\n", {}},
      {"print sprintf('', 1);\n", {"PL405"}},
      {"print sprintf('100%');\n", {}},
      {"eval { f() }; if ($@) { warn $@ }\nsub f { 1 }\n", {}},
      {"eval { f() }; g(); if ($@) { }\nsub f { 1 }\nsub g { 1 }\n", {"PL407"}},
      {"my $ok = eval { 1 } or warn $@;\nprint $ok;\n", {}},
      // The eval in a condition is the one its branches test.
      {"if (!eval { f(); 1 }) { warn $@ }\nsub f { 1 }\n", {}},
      {"unless (eval { f(); 1 }) { warn $@ }\nsub f { 1 }\n", {}},
      {"if (eval { f(); 1 }) { } else { warn $@ }\nsub f { 1 }\n", {}},
      {"if (!eval { f(); 1 }) { f(); warn $@ }\nsub f { 1 }\n", {"PL407"}},
      {"$@ = '';\n", {}},
      // A foreach sets its variable; a reference lets a callee set it.
      {"my $type; foreach $type (1, 2) { print $type; }\n", {}},
      {"sub g { ${$_[0]} = 1 } g(\\my $v); print $v;\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(codes_of(strict(c.body), script()), c.expected) << c.body;

  const auto list = run(strict("my $name = 'n'; printf('%s %d', $name);\n"), script());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].message, "`printf` format string has 2 specifiers but 1 argument supplied");
  EXPECT_EQ(list[0].suggestion, "Add 2 arguments to match 2 format specifiers, or adjust the format string");
  const auto cond = run(strict("my $x; if ($x = 5) { }\n"), script());
  ASSERT_EQ(cond.size(), 1u);
  EXPECT_EQ(cond[0].message, "Assignment in condition - did you mean '=='?");
}

TEST(DiagnosticsProviderTest, UndefinedComparisonLooksInTheScopeOfTheComparison) {
  struct Case {
    const char* body;
    bool reported;
  };
  const Case cases[] = {
      {"sub f { my $n = shift; return $n == 0 }\n", false},
      {"for (1) { print 1 if $_ == 0 }\n", false},
      {"my $x = 1; print 1 if $x == undef;\n", true},
      {"my ($x, $y) = (1, 2); print 1 if $x == $y;\n", false},
      {"no strict 'vars'; print 1 if $count != 0;\n", true},
      {"print 1 if $main::count != 0;\n", false},
      {"print 1 if $1 == 0;\n", false},
      {"use vars qw($error);\nprint 1 if $error == 0;\n", false},
      // Declared with their values by the call around `my`.
      {"use Const::Fast;\nconst my $limit => 3;\nsub f { return $_[0] == $limit }\n", false},
      {"use Readonly;\nReadonly my $limit => 3;\nsub f { return $_[0] == $limit }\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_code(strict(c.body), "PL404"), c.reported) << c.body;
}

TEST(DiagnosticsProviderTest, UnreachableCode) {
  const std::string text = strict("sub f {\n  return 1;\n  print 2;\n}\nf();\n");
  const auto list = run(text, script());
  ASSERT_EQ(codes(list), Codes{"PL406"});
  EXPECT_EQ(list[0].message, "Unreachable code: this statement cannot be executed");
  EXPECT_EQ(list[0].severity, DiagnosticSeverity::Hint);
  EXPECT_EQ(list[0].tags, std::vector<DiagnosticTag>{DiagnosticTag::Unnecessary});
  EXPECT_EQ(text.substr(list[0].range.start, list[0].range.len()), "print 2");

  struct Case {
    const char* body;
    std::size_t count;
  };
  const Case cases[] = {
      {"sub f { return 1; print 2; print 3; }\n", 2},
      {"sub f { my $x = shift; if ($x) { return 1 } print 2; }\n", 0},
      {"sub f { my $x = shift; return 1 if $x; print 2; }\n", 0},
      {"for my $i (1) { next; print 2; }\n", 1},
      {"sub f { eval { return 1; print 2; }; 1 }\n", 0},
      // Compile-time statements after an exit still take effect.
      {"exit main();\nsub main { 0 }\n", 0},
      // A labelled statement that a `goto` names runs after the exit
      // (`f(1)` prints 2); a computed `goto` may name any label.
      {"sub f { goto DONE if $_[0]; return 1; DONE: print 2; }\nf(1);\n", 0},
      {"sub f { goto DONE if $_[0]; return 1;\nDONE:\n  if ($_[1]) { die \"x\\n\" }\n  print 2; print 3; }\nf(1);\n", 0},
      {"sub f { my $l = 'DONE'; goto $l if $_[0]; return 1; DONE: print 2; }\nf(1);\n", 0},
      {"sub f { return 1; DONE: print 2; }\nf(1);\n", 1},
      {"sub f { goto &g; }\nsub g { return 1; DONE: print 2; }\nf();\n", 1},
  };
  for (const auto& c : cases) {
    const auto got = run(strict(c.body), script());
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Diagnostic& d) { return d.code == "PL406"; }),
              static_cast<long>(c.count))
        << c.body;
  }
}

TEST(DiagnosticsProviderTest, VersionCompatibility) {
  const auto list = run("use v5.8;\nstate $n = 1;\n");
  const Diagnostic* d = find_code(list, "PL900");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->message, "'state' requires Perl v5.10+; declared version is v5.8");
  EXPECT_EQ(d->suggestion, "Update 'use v5.8' to 'use v5.10' or add 'use feature \"state\";'");

  struct Case {
    const char* text;
    bool reported;
  };
  const Case cases[] = {
      {"use v5.10;\nstate $n = 1;\n", false},
      {"use v5.8;\nuse feature 'state';\nstate $n = 1;\n", false},
      {"state $n = 1;\n", false},
      {"use v5.36;\nuse Try::Tiny;\ntry { 1 } catch { 2 };\n", false},
      {"use v5.36;\nuse experimental 'try';\ntry { 1 } catch ($e) { 2 }\n", false},
      {"use v5.20;\nuse experimental 'signatures';\nsub f ($x) { $x }\n", false},
      {"use v5.36;\nsub f ($x) { $x }\n", false},
      {"use v5.20;\nsub f ($x) { $x }\n", true},
      {"use v5.24;\nmy $r = []; print $r->@*;\n", false},
      // A module supplies the keyword, whatever version it asks for.
      {"use Feature::Compat::Class 0.04;\nuse v5.12;\nclass Point;\n", false},
      // Called only where the running perl has the function.
      {"use 5.005;\nuse constant CORE_BOOL => defined &builtin::is_bool;\nprint builtin::is_bool(1) if CORE_BOOL;\n",
       false},
      {"use 5.005;\nprint builtin::trim(' a ') if builtin->can('trim');\n", false},
      {"use 5.005;\nprint builtin::is_bool(1);\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_code(c.text, "PL900"), c.reported) << c.text;

  // At or above the version the construct needs, the feature is what is
  // off: never suggest a lower version.
  const auto tried = run("use v5.36;\ntry { 1 } catch ($e) { 2 }\n");
  const Diagnostic* t = find_code(tried, "PL900");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->suggestion, "Add 'use feature \"try\";'");
  EXPECT_EQ(t->message.find("requires"), std::string::npos);
}

// `perl -c` shows what runs while compiling: the first text prints "x", the
// second, whose BEGIN block is a heredoc's text, prints nothing; a format's
// picture line is text whatever it holds.
TEST(DiagnosticsProviderTest, HeredocFindingsComeOnlyFromCode) {
  struct Case {
    const char* text;
    const char* code;
    bool reported;
  };
  const Case cases[] = {
      {"BEGIN { print <<EOT;\nx\nEOT\n}\n", "PL801", true},
      {"my $src = <<'CODE';\nBEGIN { print <<EOT;\nx\nEOT\n}\nCODE\neval $src;\n", "PL801", false},
      {"our $x = 1;\nformat STDOUT =\n@<<<<<<<< ^<<<<<\n$x, $x\n.\nwrite;\n", "PL800", false},
      {"our $x = 1;\nformat STDOUT =\n@<<<\n<<EOT\nx\nEOT\n.\nwrite;\n", "PL800", true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_code(c.text, c.code), c.reported) << c.text;
}

TEST(DiagnosticsProviderTest, PackagesAndSubroutines) {
  struct Case {
    const char* text;
    std::optional<std::string> path;
    Codes expected;
  };
  const Case cases[] = {
      {"", "lib/Foo.pm", {"PL200"}},
      {"", std::nullopt, {}},
      {"use strict; use warnings;\n1;\n", "lib/Foo.pm", {"PL200"}},
      {"use strict; use warnings;\n1;\n", "t/basic.t", {}},
      {"use strict; use warnings;\n1;\n", "bin/run.PL", {}},
      {"\n#!/usr/bin/perl\nuse strict; use warnings;\n1;\n", std::nullopt, {}},
      {"package Foo;\nuse strict; use warnings;\npackage Foo;\n1;\n", std::nullopt, {"PL201"}},
      {"package Foo;\nuse strict; use warnings;\nsub run {}\nsub run {}\n", std::nullopt, {"PL300"}},
      {"package A;\nuse strict; use warnings;\nsub run {}\npackage B;\nsub run {}\n", std::nullopt, {}},
      {"use strict; use warnings;\npackage A { sub run {} }\nsub run {}\n1;\n", std::nullopt, {}},
      {"package A { use strict; use warnings; sub run {} }\n1;\n", std::nullopt, {}},
      {"package M;\nuse strict; use warnings;\n{ package A; sub run {} }\nsub run {}\n", std::nullopt, {}},
      {"package A;\nuse strict; use warnings;\nsub A::run {}\nsub run {}\n", std::nullopt, {"PL300"}},
      {"package A;\nuse strict; use warnings;\nsub run;\nsub run { 1 }\n", std::nullopt, {}},
      // A package statement holds to the end of its innermost block, and
      // a package block's name to the end of that block (perl -w says
      // "Subroutine run redefined" exactly where a code is expected).
      {"package M;\nuse strict; use warnings;\n{ package A; { sub x {} } sub run {} }\nsub run {}\n", std::nullopt, {}},
      {"package A;\nuse strict; use warnings;\nsub run {}\n{ 1 }\nsub run {}\n", std::nullopt, {"PL300"}},
      {"use strict; use warnings;\npackage A { package B; sub run {} }\nsub run {}\n", std::nullopt, {}},
      {"package A;\nuse strict; use warnings;\n{ package B; }\nsub run {}\npackage A;\nsub run {}\n", std::nullopt,
       {"PL201", "PL300"}},
      {"package M;\nuse strict; use warnings;\n{ package A; sub run { { package B; } } }\nsub A::run {}\n",
       std::nullopt, {"PL300"}},
      // Package statements only at the top: a sub is in the last one
      // before it, however deep in blocks and subs it lies.
      {"use strict; use warnings;\nsub run {}\npackage A;\nsub run {}\npackage main;\nsub run {}\n", std::nullopt,
       {"PL300"}},
      {"package A;\nuse strict; use warnings;\nsub outer { sub inner {} }\nsub inner {}\n", std::nullopt, {"PL300"}},
      {"package A;\nuse strict; use warnings;\nfor (1) { sub run {} }\npackage B;\nsub run {}\n", std::nullopt, {}},
      {"package A;\nuse strict; use warnings;\nif (1) { sub run {} }\nsub A::run {}\n", std::nullopt, {"PL300"}},
  };
  for (const auto& c : cases) {
    ProviderOptions options;
    options.file_path = c.path;
    EXPECT_EQ(codes_of(c.text, options), c.expected) << c.text;
  }
  const auto dup = run("package Foo;\nuse strict; use warnings;\nsub run {}\nsub run {}\n");
  ASSERT_EQ(dup.size(), 1u);
  EXPECT_EQ(dup[0].message, "Subroutine 'run' is defined more than once");
  // Every definition after a name's first, in the order of the text.
  const std::string repeats = "package P;\nuse strict; use warnings;\nsub a {}\nsub b {}\nsub a {}\nsub a {}\nsub b {}\nsub c {}\n";
  std::vector<std::pair<std::size_t, std::string>> marked;
  for (const auto& d : run(repeats))
    if (d.code == "PL300") marked.emplace_back(d.range.start, d.message);
  const std::size_t third = repeats.find("sub a", repeats.find("sub b")) + 4;
  EXPECT_EQ(marked, (std::vector<std::pair<std::size_t, std::string>>{
                        {third, "Subroutine 'a' is defined more than once"},
                        {repeats.find("sub a", third) + 4, "Subroutine 'a' is defined more than once"},
                        {repeats.rfind("sub b") + 4, "Subroutine 'b' is defined more than once"}}));
  // The second definition's name is marked, in both walks.
  const std::string nested = "package A;\nuse strict; use warnings;\nsub outer { sub inner {} }\nsub inner {}\n";
  const auto again = run(nested);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].range.start, nested.rfind("inner"));
  const std::string blocked = "package A { sub outer { sub inner {} } }\npackage A { sub inner {} }\n";
  const auto in_blocks = run(blocked);
  ASSERT_FALSE(in_blocks.empty());
  EXPECT_EQ(in_blocks.back().code, "PL300");
  EXPECT_EQ(in_blocks.back().range.start, blocked.rfind("inner"));
}

TEST(DiagnosticsProviderTest, WalkerLints) {
  struct Case {
    const char* body;
    Codes expected;
  };
  const Case cases[] = {
      {"my @list; if (defined(@list)) { }\n", {"PL500"}},
      {"goto DONE;\nDONE: print 1;\n", {}},
      {"goto DONE;\n", {"PL409"}},
      {"for (1) { next OUTER; }\n", {"PL410"}},
      {"OUTER: for (1) { next OUTER; }\n", {}},
      // In a sub the label may be a loop of the caller (Test::More's skip).
      {"sub skip_all { last SKIP; }\nSKIP: { skip_all(); }\n", {}},
      {"sub skip_rest { last SKIP; }\nskip_rest();\n", {}},
      {"my $cb = sub { next ITEM };\n$cb->();\n", {}},
      {"for (1) { last SKIP; }\nsub after { 1 }\n", {"PL410"}},
      {"my %h = ('a' => 1, 'b' => 2, 'a' => 3);\nprint %h;\n", {"PL408"}},
      // perl makes one key of each of these pairs (`keys` counts one).
      {"my %h = ('a' => 1, \"a\" => 2);\nprint %h;\n", {"PL408"}},
      {"my %h = (May => 1, 'May' => 2);\nprint %h;\n", {"PL408"}},
      // And two of these.
      {"my $x = 'b';\nmy %h = (\"a$x\" => 1, 'a$x' => 2);\nprint %h;\n", {}},
      // Triples are no hash, whatever `=>` suggests.
      {"my @t = (A => 'x', 1, B => 'x', 2);\nprint @t;\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(codes_of(strict(c.body), script()), c.expected) << c.body;
  // The key is named as perl has it, not as it is quoted.
  const auto dup = run(strict("my %h = ('May' => 1, May => 2);\nprint %h;\n"), script());
  ASSERT_EQ(codes(dup), Codes{"PL408"});
  EXPECT_EQ(dup[0].message, "Duplicate hash key 'May' -- only the last value will be used");
}

TEST(DiagnosticsProviderTest, ImportsAndMissingModules) {
  ProviderOptions options;
  options.file_path = "x.pl";
  options.module_resolver = [](std::string_view module, std::size_t) { return module != "No::Such::Module"; };
  EXPECT_EQ(codes_of(strict("use No::Such::Module;\n"), options), Codes{"PL701"});
  EXPECT_EQ(codes_of(strict("use Foo::Bar;\nFoo::Bar->new;\n"), options), Codes{});
  EXPECT_EQ(codes_of(strict("use Foo::Bar;\nFoo::BarBaz->new;\n"), options), Codes{"PL700"});
  EXPECT_EQ(codes_of(strict("use Foo::Bar qw(x);\n"), options), Codes{});
  EXPECT_EQ(codes_of(strict("use POSIX;\n"), options), Codes{});
  // Core packages that live in another module's file: perl finds no file of
  // their own name, so `use` of them fails.
  const auto core_only = [](std::string_view module, std::size_t) {
    return module != "Tie::StdHash" && module != "Tie::StdArray" && module != "Tie::StdScalar" && module != "POSIX";
  };
  ProviderOptions core_options = options;
  core_options.module_resolver = core_only;
  for (const char* text : {"use Tie::StdHash;\n", "use Tie::StdArray;\n", "use Tie::StdScalar;\n"})
    EXPECT_EQ(codes_of(strict(text), core_options), Codes{"PL701"}) << text;
  EXPECT_EQ(codes_of(strict("use POSIX;\n"), core_options), Codes{});
  EXPECT_EQ(codes_of(strict("use Foo::Bar 1.2;\nFoo::Bar->new;\n"), options), Codes{});
  // Without a resolver nothing is ever missing.
  EXPECT_EQ(codes_of(strict("use No::Such::Module;\n"), script()), Codes{"PL700"});

  const auto list = run(strict("use No::Such::Module;\n"), options);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].severity, DiagnosticSeverity::Warning);
  EXPECT_EQ(list[0].message, "Module 'No::Such::Module' not found in workspace or configured include paths");

  std::vector<std::string> ten(10, "/p");
  options.include_paths = ten;
  EXPECT_EQ(run(strict("use No::Such::Module;\n"), options)[0].message,
            "Module 'No::Such::Module' not found. Searched @INC: /p, /p, /p, /p, /p, /p, /p, /p, /p, /p. Add to lib "
            "path or install the module.");
  options.include_paths.push_back("/q");
  EXPECT_EQ(run(strict("use No::Such::Module;\n"), options)[0].message,
            "Module 'No::Such::Module' not found. Searched @INC: /p, /p, /p, /p, /p, /p, /p, /p, /p, /p, ... and 1 "
            "more. Add to lib path or install the module.");
  EXPECT_EQ(with_pl701_setup_guidance("Hi!").substr(0, 4), "Hi! ");
  EXPECT_EQ(with_pl701_setup_guidance("").substr(0, 2), ". ");
}

// Where a BEGIN block before a `use` changes @INC or %INC, or a `use lib`
// adds computed or absolute directories (never read outside the checkout),
// perl looks in what that code left; the lookup here does not follow it,
// so it cannot say the module is missing. Each row was run with `perl -c -e` and the
// module placed in the directory the row adds: `found` is perl's verdict
// ("syntax OK" or "Can't locate"); what perl finds gets at most a hint,
// what it cannot find keeps the warning.
TEST(DiagnosticsProviderTest, MissingModuleAfterCodeThatChangesInc) {
  ProviderOptions options;
  options.file_path = "x.pl";
  options.module_resolver = [](std::string_view module, std::size_t) { return module != "No::Such::Module"; };
  struct Case {
    const char* text;
    bool found;
  };
  const Case cases[] = {
      {"BEGIN { unshift @INC, '/opt/inc' }\nuse No::Such::Module;\n", true},
      {"BEGIN { $INC{'No/Such/Module.pm'} = __FILE__ }\nuse No::Such::Module;\n", true},
      {"BEGIN { require lib; lib->import('/opt/inc') }\nuse No::Such::Module;\n", true},
      {"use No::Such::Module;\nBEGIN { unshift @INC, '/opt/inc' }\n", false},
      {"BEGIN { print STDERR \"@INC\\n\" }\nuse No::Such::Module;\n", false},
      {"BEGIN { push @INC, '/opt/inc'; use No::Such::Module; }\n", false},
      {"sub f { unshift @INC, '/opt/inc' }\nuse No::Such::Module;\n", false},
      {"use File::Spec;\nuse lib File::Spec->catdir('/opt', 'inc');\nuse No::Such::Module;\n", true},
      {"use lib 'empty';\nuse No::Such::Module;\n", false},
      {"use lib '/opt/inc';\nuse No::Such::Module;\n", true},
      {"use lib qw(t/lib /opt/inc);\nuse No::Such::Module;\n", true},
  };
  for (const auto& c : cases) {
    const auto list = run(c.text, options);
    const Diagnostic* d = find_code(list, "PL701");
    ASSERT_NE(d, nullptr) << c.text;
    EXPECT_EQ(d->severity, c.found ? DiagnosticSeverity::Hint : DiagnosticSeverity::Warning) << c.text;
    if (c.found) {
      EXPECT_NE(d->message.find("changes @INC or %INC"), std::string::npos) << d->message;
      ASSERT_EQ(d->related_information.size(), 1u);
      EXPECT_LT(d->related_information[0].range.end, d->range.start) << c.text;
    }
  }
}

TEST(DiagnosticsProviderTest, PodCoverage) {
  const std::string module =
      "package Foo;\nuse strict; use warnings;\nuse Exporter 'import';\nour @EXPORT_OK = qw(one two);\n"
      "sub one { 1 }\nsub two { 2 }\n1;\n__END__\n\n=head2 one\n\n=cut\n";
  const auto list = run(module);
  ASSERT_EQ(codes(list), Codes{"PL304"});
  EXPECT_EQ(list[0].message, "Exported subroutine 'two' has no POD documentation");
  EXPECT_EQ(module.substr(list[0].range.start, 13), "sub two { 2 }");
}

TEST(DiagnosticsProviderTest, RoleConflicts) {
  const std::string text =
      "package RoleA;\nuse Moose::Role;\nsub greet { 1 }\n"
      "package RoleB;\nuse Moose::Role;\nsub greet { 2 }\n"
      "package Klass;\nuse Moose;\nwith 'RoleA', 'RoleB';\n1;\n";
  const auto list = run(text);
  const Diagnostic* d = find_code(list, "PL303");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->message, "Roles `RoleA` and `RoleB` both provide method `greet` consumed by `Klass`");
  const std::string own = text.substr(0, text.size() - 3) + "sub greet { 3 }\n1;\n";
  EXPECT_EQ(find_code(run(own), "PL303"), nullptr);
}

TEST(DiagnosticsProviderTest, NativeLibraries) {
  // Unknown is silence: a bare name found in a standard directory whatever
  // `libpath` says; a path-like name is never probed.
  EXPECT_EQ(codes_of(strict("use FFI::CheckLib;\nfind_lib(lib => 'c', libpath => '/opt/x');\n"), script()),
            Codes{"PL700"});
  EXPECT_EQ(codes_of(strict("use FFI::CheckLib;\nfind_lib(lib => '../../etc/passwd');\n"), script()),
            Codes{"PL700"});
  const auto list = run(strict("use FFI::CheckLib;\nfind_lib(lib => 'nosuchlibvandrel');\n"), script());
  ASSERT_EQ(codes(list), (Codes{"PL700", "-"}));
  EXPECT_EQ(list[1].severity, DiagnosticSeverity::Warning);
  EXPECT_EQ(list[1].message, "FFI::CheckLib could not find native library `nosuchlibvandrel` in the configured search paths");
  // Without the module, an unqualified call is not examined.
  EXPECT_EQ(codes_of(strict("find_lib(lib => 'nosuchlibvandrel');\nsub find_lib { 1 }\n"), script()), Codes{});
}

// The connection's listings are read once within their lifetime; a direct
// read always sees the directory as it is; a missing directory is empty.
TEST(DirectoryListingsTest, KeptForTheirLifetimeAndReadAnewOtherwise) {
  const test_support::TempDir dir("listings");
  dir.write("libfoo.so.1", "");
  DirectoryListings listings;
  EXPECT_EQ(listings.list(dir.str()).names, std::vector<std::string>{"libfoo.so.1"});
  dir.write("libbar.a", "");
  EXPECT_EQ(listings.list(dir.str()).names, std::vector<std::string>{"libfoo.so.1"}) << "kept";
  EXPECT_EQ(read_directory_listing(dir.str()).names, (std::vector<std::string>{"libbar.a", "libfoo.so.1"}));
  const auto missing = listings.list((dir / "gone").string());
  EXPECT_TRUE(missing.readable);
  EXPECT_TRUE(missing.names.empty());
}

TEST(DiagnosticsProviderTest, ParseErrorsSitWhereTheyAreFound) {
  const std::string text = "use strict;\nuse warnings;\nmy $x = ;\n";
  const auto list = run(text);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].severity, DiagnosticSeverity::Error);
  EXPECT_GE(list[0].range.start, 26u); // on the third line, not at 0
  EXPECT_TRUE(list[0].code == "PL001" || list[0].code == "PL002");
}

TEST(DiagnosticsProviderTest, ParseErrorRecordsAndThinning) {
  using PE = parser::ParseError;
  const std::string text(40, ' ');
  const auto eof = parse_error_records({PE::unexpected_eof(3)}, text);
  EXPECT_EQ(eof[0].code, "PL003");
  EXPECT_EQ(eof[0].range, (base::ByteSpan{40, 41}));
  EXPECT_EQ(eof[0].suggestion, "The file ended unexpectedly -- check for unclosed delimiters or missing semicolons");
  const auto beyond = parse_error_records({PE::unexpected("';'", "x", 99)}, text);
  EXPECT_EQ(beyond[0].code, "PL001");
  EXPECT_EQ(beyond[0].range, (base::ByteSpan{40, 41}));
  EXPECT_EQ(beyond[0].message, "Missing semicolon after statement. Add `;` here (found `x`)");
  EXPECT_EQ(beyond[0].related_information[0].message, "Suggestion: Missing semicolon after statement. Add `;` here.");
  // A one-byte range never cuts a character.
  const std::string wide = "\xE2\x82\xAC = ;\n";
  const auto outcome = parser::parse(wide);
  for (const auto& d : DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, wide))
    EXPECT_TRUE(d.range.start == 0 || d.range.start >= 3 || d.range.end >= 3) << d.message;
  const auto recovered = parse_error_records({PE::recovered(parser::RecoveryKind::InsertedCloser,
                                                            parser::RecoverySite::ArgList, 17)},
                                             text);
  EXPECT_EQ(recovered[0].range.start, 17u);

  auto five = parse_error_records({PE::unexpected("x", "}", 10), PE::unexpected("x", "}", 15)}, text);
  deduplicate_diagnostics(five);
  EXPECT_EQ(five.size(), 1u);
  auto eleven = parse_error_records({PE::unexpected("x", "}", 10), PE::unexpected("x", "}", 21)}, text);
  deduplicate_diagnostics(eleven);
  EXPECT_EQ(eleven.size(), 2u);
  EXPECT_EQ(eleven[0].message, "Unexpected `}` -- possible unmatched brace. Check the opening `{` earlier in this scope");
}

TEST(DiagnosticsProviderTest, DeduplicationKeepsTheFirstOfEqualRecords) {
  DiagnosticList list;
  list.push_back(make_diagnostic({5, 6}, DiagnosticSeverity::Warning, "PL104", "m", std::string("first")));
  list.push_back(make_diagnostic({1, 2}, DiagnosticSeverity::Warning, "PL104", "m"));
  list.push_back(make_diagnostic({5, 6}, DiagnosticSeverity::Warning, "PL104", "m", std::string("second")));
  deduplicate_diagnostics(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].range.start, 1u);
  EXPECT_EQ(list[1].suggestion, "first");

  DiagnosticList imports;
  imports.push_back(make_diagnostic({0, 9}, DiagnosticSeverity::Hint, "PL700", "unused"));
  imports.push_back(make_diagnostic({0, 9}, DiagnosticSeverity::Warning, "PL701", "missing"));
  suppress_unused_imports_for_missing_modules(imports);
  EXPECT_EQ(codes(imports), Codes{"PL701"});
}

TEST(DiagnosticsProviderTest, ScopeTexts) {
  semantic::ScopeIssue issue;
  issue.kind = semantic::ScopeIssueKind::UnusedParameter;
  issue.variable_name = "$$x";
  EXPECT_EQ(build_enhanced_scope_message(issue),
            "Parameter '$$x' is never used -- prefix with '_' (e.g., $_x) to suppress this warning");
  EXPECT_EQ(build_scope_suggestion(issue), "Rename to '$_x'");
  issue.kind = semantic::ScopeIssueKind::UnquotedBareword;
  issue.variable_name = "foo";
  EXPECT_EQ(build_scope_related_info(issue)[0].message,
            "\xF0\x9F\x92\xA1 Quote the bareword as a string: 'word' or \"word\"");
}

// What perl accepts because a module declares it never becomes an error.
TEST(DiagnosticsProviderTest, ImportedVariablesAndQualifiedBarewordsAreNotErrors) {
  struct Case {
    const char* text;
    bool has_module_file;
    Codes expected;
  };
  const Case cases[] = {
      {"use strict;\nuse vars q{$t};\n$t = 1;\n", true, {}},
      {"use strict;\nuse Foo qw($t);\n$t = 1;\n", true, {}},
      {"use strict;\nuse IO::Socket qw(:DEFAULT :crlf);\nprint $CRLF;\n", true, {}},
      // A module that cannot be read may export anything; one that never
      // names the variable does not export it.
      {"use strict;\nuse Made::Up::Tabs;\n$tabstop = 4;\n", false, {}},
      {"use strict;\nuse Made::Up::Tabs;\n$tabstop = 4;\n", true, {"PL103"}},
      // A negation keeps the rest of the default list, and the modules the
      // module re-exports from: anything may come in.
      {"use strict;\nuse Made::Up::Tabs qw(!$VERSION);\n$tabstop = 4;\n", true, {}},
      // Text::Tabs exports $tabstop by default, whatever its file says here.
      {"use strict;\nuse Text::Tabs;\n$tabstop = 4;\n", true, {}},
      {"use strict;\nmy $x = Symbol::gensym;\nprint $x;\n", true, {}},
  };
  // An empty module file (a device such as /dev/null is never read).
  const test_support::TempDir dir("imported-variables");
  const std::string empty_module = dir.write("Empty.pm", "").string();
  for (const auto& c : cases) {
    ProviderOptions options;
    options.file_path = "x.pl";
    if (c.has_module_file)
      options.module_file = [&](std::string_view) { return std::optional<std::string>(empty_module); };
    Codes got;
    for (const auto& d : run(c.text, options))
      if (d.severity == DiagnosticSeverity::Error) got.push_back(*d.code);
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// The caller gets the analysis the provider made, unfiltered, to hand on.
TEST(DiagnosticsProviderTest, HandsItsScopeAnalysisToTheCaller) {
  // The provider drops `$t` (a negated import list may bring it in).
  const std::string text = "use strict;\nuse Foo qw(!$x);\n$t = 1;\nmy $u;\n";
  std::vector<semantic::ScopeIssue> issues;
  ProviderOptions options;
  options.scope_issues_out = &issues;
  const auto list = run(text, options);
  std::vector<std::string> names;
  for (const auto& issue : issues) names.push_back(issue.variable_name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"$t", "$u"}));
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const Diagnostic& d) { return d.code == "PL103"; }), 0);
}

// The scope lookup climbs enclosing scopes instead of walking back over
// earlier siblings, or reads every scope for its first few lookups: at
// every offset either must name the scope a full search
// finds (the covering scope with the latest start, the narrowest, then the last made, on ties).
TEST(DiagnosticsProviderTest, ScopeLookupFindsTheInnermostScopeEverywhere) {
  const std::string text =
      "my $a = 1;\nsub f { my $x = 1; if ($x) { my $y = 2; for my $i (1) { print $i } } return $x }\n"
      "{ my $b; { my $c; } }\nsub g { my $s = sub { my $t = 1; $t }; $s->() }\npackage P { sub h { 1 } }\nprint $a;\n";
  const auto outcome = parser::parse(text);
  const semantic::SymbolTable table = semantic::extract_symbols(text, outcome.tree);
  ASSERT_GT(table.scopes.size(), 5u);
  // The same scopes numbered against walk order, with two of one span, so
  // the lookup cannot lean on the order the extraction makes them in.
  semantic::SymbolTable shuffled;
  for (std::size_t i = table.scopes.size() - 1; i > 0; --i) {
    semantic::Scope scope = table.scopes.at(i);
    scope.id = shuffled.scopes.size();
    ASSERT_TRUE(shuffled.scopes.emplace(scope.id, scope));
    if (i == 2) {
      scope.id = shuffled.scopes.size();
      ASSERT_TRUE(shuffled.scopes.emplace(scope.id, scope));
    }
  }
  for (const semantic::SymbolTable* t : {&table, static_cast<const semantic::SymbolTable*>(&shuffled)}) {
    const ScopeFinder finder(*t);
    for (std::size_t offset = 0; offset <= text.size(); ++offset) {
      semantic::ScopeId best = 0;
      base::ByteSpan best_span{0, SIZE_MAX};
      for (const auto& [id, scope] : t->scopes) {
        if (id == 0 || offset < scope.location.start || offset >= scope.location.end) continue;
        const auto& l = scope.location;
        if (best == 0 || l.start > best_span.start || (l.start == best_span.start && l.end < best_span.end) ||
            (l.start == best_span.start && l.end == best_span.end && id > best)) {
          best = id;
          best_span = l;
        }
      }
      // A fresh lookup reads every scope; the shared one, past its first
      // few, the index it builds.
      EXPECT_EQ(ScopeFinder(*t).at(offset), best) << "offset " << offset << (t == &table ? "" : " (renumbered)");
      EXPECT_EQ(finder.at(offset), best) << "offset " << offset << (t == &table ? "" : " (renumbered)");
    }
  }
}

} // namespace
} // namespace vandrel::ide::diagnostics
