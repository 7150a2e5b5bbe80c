// The scope analyzer: exact issue texts and ranges, and a table of valid,
// strict Perl (each row accepted by `perl -c` with `use strict; use
// warnings;`) that must give no issue at all, beside code that must report.
#include "parser/parse.hpp"
#include "perl/pragmas/pragma_tracker.hpp"
#include "semantic/scope/scope_analyzer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vandrel::semantic {
namespace {

std::vector<ScopeIssue> analyze(std::string_view code) {
  const auto outcome = parser::parse(code);
  EXPECT_TRUE(outcome.errors.empty()) << "fixture does not parse cleanly: " << code;
  return ScopeAnalyzer{}.analyze(outcome.tree, code, perl::PragmaTracker::build(outcome.tree));
}

std::string describe(const std::vector<ScopeIssue>& issues) {
  std::string out;
  for (const auto& i : issues) out += "\n  " + i.message + " @" + std::to_string(i.range.start) + ".." + std::to_string(i.range.end);
  return out;
}

std::vector<ScopeIssue> of_kind(const std::vector<ScopeIssue>& issues, ScopeIssueKind kind) {
  std::vector<ScopeIssue> out;
  for (const auto& i : issues)
    if (i.kind == kind) out.push_back(i);
  return out;
}

// A row checked against perl: `warned` names the one variable perl warned
// about for this kind of issue, empty where perl gave no warning.
struct PerlWarningCase {
  std::string_view code;
  std::string_view warned;
};

// Each row's code is analysed between `before` and `after`.
void expect_warnings_as_perl(ScopeIssueKind kind, const std::vector<PerlWarningCase>& cases,
                             std::string_view before = "", std::string_view after = "") {
  for (const PerlWarningCase& c : cases) {
    std::string code(before);
    code += c.code;
    code += after;
    const auto found = of_kind(analyze(code), kind);
    if (c.warned.empty()) {
      EXPECT_TRUE(found.empty()) << c.code << describe(found);
    } else {
      ASSERT_EQ(found.size(), 1u) << c.code << describe(found);
      EXPECT_EQ(found[0].variable_name, c.warned) << c.code;
    }
  }
}

TEST(ScopeIssues, MessagesOfTheTenKinds) {
  const std::vector<std::pair<ScopeIssueKind, std::string_view>> cases = {
      {ScopeIssueKind::VariableShadowing, "Variable '$x' shadows a variable in outer scope"},
      {ScopeIssueKind::UnusedVariable, "Variable '$x' is declared but never used"},
      {ScopeIssueKind::UndeclaredVariable, "Variable '$x' is used but not declared"},
      {ScopeIssueKind::VariableRedeclaration, "Variable '$x' is already declared in this scope"},
      {ScopeIssueKind::DuplicateParameter, "Duplicate parameter '$x' in subroutine signature"},
      {ScopeIssueKind::ParameterShadowsGlobal, "Parameter '$x' shadows a variable from outer scope"},
      {ScopeIssueKind::UnusedParameter, "Parameter '$x' is declared but never used"},
      {ScopeIssueKind::UnquotedBareword, "Bareword '$x' not allowed under 'use strict'"},
      {ScopeIssueKind::UninitializedVariable, "Variable '$x' is used before being initialized"},
      {ScopeIssueKind::CaptureWithoutMatch, "Capture variable '$x' used without a preceding regex match in scope"},
  };
  for (const auto& [kind, message] : cases) EXPECT_EQ(format_scope_message(kind, "$x"), message);
}

TEST(ScopeAnalyzer, ExactTextsLinesAndRanges) {
  const auto unused = analyze("use strict;\nmy $unused = 1;\n");
  ASSERT_EQ(unused.size(), 1u) << describe(unused);
  EXPECT_EQ(unused[0].kind, ScopeIssueKind::UnusedVariable);
  EXPECT_EQ(unused[0].message, "Variable '$unused' is declared but never used");
  EXPECT_EQ(unused[0].line, 2u);
  EXPECT_EQ(unused[0].range, (base::ByteSpan{15, 22}));

  const auto strict = analyze("use strict;\n$y = 1;\n");
  ASSERT_EQ(strict.size(), 1u) << describe(strict);
  EXPECT_EQ(strict[0].message, "Variable '$y' is used but not declared");
  EXPECT_EQ(strict[0].range, (base::ByteSpan{12, 14}));
  EXPECT_TRUE(analyze("$y = 1;\n").empty()) << "only under strict";

  const auto params = analyze("use v5.36;\nsub f ($x, $x) { }\n");
  const auto duplicates = of_kind(params, ScopeIssueKind::DuplicateParameter);
  const auto unused_params = of_kind(params, ScopeIssueKind::UnusedParameter);
  ASSERT_EQ(duplicates.size(), 1u) << describe(params);
  EXPECT_EQ(duplicates[0].message, "Duplicate parameter '$x' in subroutine signature");
  ASSERT_EQ(unused_params.size(), 1u) << describe(params);
  EXPECT_EQ(unused_params[0].message, "Parameter '$x' is declared but never used");
  EXPECT_EQ(params.size(), 2u) << describe(params);

  const auto capture = analyze("print $1;\n");
  ASSERT_EQ(capture.size(), 1u) << describe(capture);
  EXPECT_EQ(capture[0].message, "Capture variable '$1' used without a preceding regex match in scope");
  EXPECT_EQ(capture[0].range, (base::ByteSpan{6, 8}));

  const auto shadow = analyze("my $x = 1;\n{ my $x = 2; print $x; }\nprint $x;\n");
  ASSERT_EQ(shadow.size(), 1u) << describe(shadow);
  EXPECT_EQ(shadow[0].message, "Variable '$x' shadows a variable in outer scope");
  EXPECT_EQ(shadow[0].line, 2u);
  EXPECT_EQ(shadow[0].range, (base::ByteSpan{16, 18}));

  EXPECT_TRUE(analyze("use strict;\nmy $name = 'x';\nprint \"Hello ${name}\";\n").empty());
}

// An issue's line far into a file, after runs of lines of every length:
// blank lines packed tighter than a byte can count, odd lengths that put
// the issue at any alignment, CR LF breaks (a CR is no line of its own
// here: only LF counts).
TEST(ScopeAnalyzer, IssueLinesCountEveryLineFeedBeforeThem) {
  const auto repeated = [](std::string_view line, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += line;
    return out;
  };
  const std::string prefixes[] = {
      "",
      "\n",
      repeated("\n", 5000),
      repeated("# c\n", 1021),
      repeated("# comment of seventeen\n", 333) + repeated("\n", 15),
      repeated("# crlf\r\n", 700),
      repeated("#" + std::string(4095, 'x') + "\n", 3),
  };
  for (const std::string& prefix : prefixes) {
    const std::string code = prefix + "use strict;\nmy $unused = 1;\n";
    const auto issues = analyze(code);
    ASSERT_EQ(issues.size(), 1u) << describe(issues);
    EXPECT_EQ(issues[0].line, static_cast<std::size_t>(std::count(prefix.begin(), prefix.end(), '\n')) + 2)
        << prefix.size() << " bytes before";
  }
}

TEST(ScopeAnalyzer, ValidStrictCodeGivesNoIssue) {
  // Each row passes `perl -c` after "use strict;\nuse warnings;\n" (with a
  // data section for the rows that read DATA).
  const std::vector<std::string> rows = {
      "print STDERR \"x\\n\";",
      "open(FH, '<', $0) or die; close FH;",
      "my %h = (-flag => 1); print %h;",
      "my $p = __PACKAGE__; my $f = __FILE__; my $l = __LINE__; print $p, $f, $l;",
      "print STDOUT \"x\"; my $line = <STDIN>; print $line if defined $line;",
      "sub by_name { $a cmp $b } my @l = sort by_name qw(b a); print @l;",
      "use Fcntl; my $mode = O_RDONLY; print $mode;",
      "print $ENV{HOME}, $SIG{INT} // '', $INC{'strict.pm'};",
      "my @list = (1); print $#list; my $r = [1]; print $#{$r}, $#$r;",
      "use FindBin qw($Bin); print $Bin;",
      "use Config; print $Config{osname};",
      "use English; print $PROGRAM_NAME, $EVAL_ERROR;",
      "my @a; push @a, 1; my %h; print scalar(@a), scalar(%h);",
      "my $n; $n++; print $n;",
      "my %h; $h{k} = 1; print %h;",
      "my $x; my $r = \\$x; print $r;",
      "my $fh; open($fh, '<', $0) or die; print <$fh>;",
      "my $v; print defined($v) ? 1 : 0;",
      "my $v; my $w = $v // 1; print $w;",
      "my %h = (a => 1); my @a = (1); print \"$h{a} $a[0]\\n\";",
      "my $x = 1; my $name = 'n'; print \"${x}[0] $name's $x::y $::q @ $) $0 @ARGV $ENV{A}\\n\";",
      "print <<'E';\n$nope @nope\nE\nprint 'a@foo.com $zz';",
      "my $r = [1]; my $h = {k => 1}; print \"$$r[0] @$r @{$r} ${$h}{k} $$h{k}\\n\";",
      "my @b = (1); my %a = (k => 1); my @s = sort { $a <=> $b } (2, 1); print $b[0], $a{k}, @s;",
      // A single colon ends the name: perl prints "1:g" for the first.
      "my $src = 1; print \"s:#x:$src:g\";",
      "my $t = 1; print \"$t: ${t}:\";",
      "sub f { my ($self) = @_; return $self } f();",
      "while (my $line = <STDIN>) { chomp $line; print $line }",
      "for my $i (1..3) { print $i }",
      "my $s = \"a1\"; if ($s =~ /(\\d)/) { print $1 }",
      "local $_ = 'x'; print;",
      "our $VERSION = '1.0'; print $VERSION;",
      "use vars qw($old); $old = 1; print $old;",
      "my $code = sub { return shift }; print $code->(1);",
      "eval { die \"x\" }; print $@ if $@;",
      "my @s = sort { $a <=> $b } (3, 1); print @s;",
      "printf STDERR \"%s\\n\", 'x';",
      "binmode STDOUT, ':utf8';",
      "-e $0 and print \"exists\";",
      "opendir(my $dh, '.') or die; my @f = readdir $dh; closedir $dh; print @f;",
      "my $str = \"x\"; $str =~ s/x/y/; print $str;",
      "use POSIX qw(floor); print floor(1.5);",
      "use Fcntl qw(:flock); open(my $lk, '<', $0) or die; flock($lk, LOCK_EX);",
      "use constant DEBUG => 0; my $d = DEBUG; print $d;",
      "my $name = \"x\"; print \"Hello ${name}\\n\";",
      "my $sep; { local $/; $sep = 1 } print $sep;",
      "print \"$0 $$ $< $>\\n\";",
      "my $g = *STDOUT; print $g;",
      "while (<DATA>) { print }",
      "my @args = @ARGV; print \"@args\";",
      "{ package Foo; sub a { 1 } } sub b { 2 } print b();",
      "sub Foo::bar { 1 } print Foo::bar();",
      "my ($first, $second) = (1, 2); print $first + $second;",
      "my $obj = Foo->can('a'); print $obj;",
      "my $re = qr/x/; print \"x\" =~ $re;",
      "my $t = time; print $t;",
      "my @w = map { $_ * 2 } grep { $_ } (1, 2); print @w;",
      "my $html .= \"x\"; print $html;",
      "my $gv = \\*STDOUT; my $io = *$gv{IO}; print $io;",
      "our $Verbose ||= 0; print $Verbose;",
      "my $fh = \\*STDOUT; print $fh (\"x\");",
      "my $r = \\1; my $rr = \\$r; print $$$rr;",
      "use warnings::register; my $on = warnings::enabled; print $on;",
      "my @sz = (1, 2); my $t = 2*$sz[1]; print $t;",
      "our @EXPORT; BEGIN { @EXPORT = qw($PERMUTE); } use vars @EXPORT; $PERMUTE = 1; print $PERMUTE;",
      // Imports the file shows: a `use vars` string, a class `use parent`
      // loads, a module's known default exports and a tag's exports.
      "use vars q{$level}; $level = 1; print $level;",
      "use parent qw(Carp); my $m = Carp::longmess; print $m;",
      "use Text::Tabs; $tabstop = 4; print expand(\"a\\tb\");",
      "use IO::Socket qw(:crlf); print \"x$CRLF\";",
      "use Safe::Isa; my $o = bless {}, 'X'; print $o->$_isa('X');",
      "foreach my $p (qw(Carp)) { eval { import $p (); }; }",
      "our %P; my $d = { f => 1, l => 0 }; undef $P{ $$d{f} }[ $$d{l} ];",
      "my @hs = ({ p => 1 }); sub xclose { 1 } xclose $hs[0]{p}, 1;",
      "my $o = bless {}, 'X'; sub X::m { 1 } $o->${ \\ (X->can('m') || sub { 0 }) }(1);",
      // A method named through a variable: the variable is read.
      "my $o = bless {}, q(X); sub X::hello { 1 } my $name = q(hello); $o->${\\ $name }(1);",
      "my $o = bless {}, q(X); sub X::hello { 1 } my $name = q(hello); $o->${\\$name}(1);",
      "my $o = bless {}, q(X); sub X::hello { 1 } my $ref = \\ q(hello); $o->$$ref(2);",
      "my $o = bless {}, q(X); sub X::hello { 1 } my $ref = \\ q(hello); $o->${ $ref }(2);",
      "my $o = bless {}, q(X); sub X::hello { 1 } my %m = (k => q(hello)); $o->${\\ $m{k} }(3);",
      // Names read inside a glob's braces (the glob installs `main::a` etc.).
      "no strict 'refs'; my $k = 'a'; *{\"main::$k\"} = sub { 1 }; print a();",
      "no strict 'refs'; my $k = 'b'; my $n = 'main::'; *{\"$n$k\"} = sub { 1 }; print b();",
      "no strict 'refs'; my $k = 'c'; *{ 'main::' . $k } = sub { 1 }; print c();",
      "no strict 'refs'; my $k = 'd'; my $n = 'main'; *{\"${n}::$k\"} = sub { 1 }; print d();"
  };
  for (const std::string& row : rows) {
    const std::string code = "use strict;\nuse warnings;\n" + row + "\n__DATA__\nx\n";
    const auto issues = analyze(code);
    EXPECT_TRUE(issues.empty()) << row << describe(issues);
  }
}

TEST(ScopeAnalyzer, ClassSyntaxMethodsFieldsAndAdjust) {
  // perl 5.38 syntax, checked by hand: parameters of a method are declared,
  // `$self` exists in every method and ADJUST block, fields hold values.
  const std::string code =
      "use v5.38;\nuse experimental 'class';\nclass Point {\n  field $x = 0;\n  field @log;\n"
      "  method move ($dx) { $x += $dx; push @log, $dx; return $self }\n  ADJUST { $x //= 0; $self->move(0) }\n}\n";
  const auto issues = analyze(code);
  EXPECT_TRUE(issues.empty()) << describe(issues);
}

TEST(ScopeAnalyzer, StillReports) {
  struct Case {
    std::string_view code;
    ScopeIssueKind kind;
    std::string_view name;
  };
  const std::vector<Case> cases = {
      {"use strict;\n$y = 1;\n", ScopeIssueKind::UndeclaredVariable, "$y"},
      {"use strict;\nfoo_bar;\n", ScopeIssueKind::UnquotedBareword, "foo_bar"},
      {"use strict;\nmy $z = Foo;\nprint $z;\n", ScopeIssueKind::UnquotedBareword, "Foo"},
      {"use strict;\nprint $h{a};\n", ScopeIssueKind::UndeclaredVariable, "$h"},
      {"use strict;\nmy $x = 1;\nprint $x[0], $x;\n", ScopeIssueKind::UndeclaredVariable, "$x"},
      {"use strict;\nmy $x;\nprint $x;\n", ScopeIssueKind::UninitializedVariable, "$x"},
      {"my $x;\nprint $x;\n", ScopeIssueKind::UninitializedVariable, "$x"},
      {"my $x = 1;\nmy $x = 2;\nprint $x;\n", ScopeIssueKind::VariableRedeclaration, "$x"},
      {"my @list;\n", ScopeIssueKind::UnusedVariable, "@list"},
      {"for my $i (1..3) { }\n", ScopeIssueKind::UnusedVariable, "$i"},
      {"my $o = 1;\nsub f ($o) { return $o }\n", ScopeIssueKind::ParameterShadowsGlobal, "$o"},
      {"use strict;\nmy $s = 'a';\nif ($s) { print $2 }\n", ScopeIssueKind::CaptureWithoutMatch, "$2"},
      {"use strict;\nuse Fcntl qw(:seek);\nmy $l = LOCK_EX;\nprint $l;\n", ScopeIssueKind::UnquotedBareword, "LOCK_EX"},
      {"use strict;\nuse Carp;\nprint $count;\n", ScopeIssueKind::UndeclaredVariable, "$count"},
      {"use strict;\nprint $CRLF;\n", ScopeIssueKind::UndeclaredVariable, "$CRLF"},
      {"use strict;\nmy $o;\n$o->$$nope(1);\n", ScopeIssueKind::UndeclaredVariable, "$nope"},
      // Interpolated names and sort's names as containers, each rejected by
      // `perl -c` ("Global symbol ... requires explicit package name"; for
      // "$x[0]" and $b[0] perl names @x and @b).
      {"use strict;\nprint \"$nope\\n\";\n", ScopeIssueKind::UndeclaredVariable, "$nope"},
      {"use strict;\nmy $x = 1;\nprint \"$x[0]\";\n", ScopeIssueKind::UndeclaredVariable, "$x"},
      {"use strict;\nprint \"a@foo.com\";\n", ScopeIssueKind::UndeclaredVariable, "@foo"},
      {"use strict;\nprint <<\"E\";\n$nope\nE\n", ScopeIssueKind::UndeclaredVariable, "$nope"},
      {"use strict;\nprint $b[0];\nmy @b = (1);\n", ScopeIssueKind::UndeclaredVariable, "$b"},
      {"use strict;\nsub k { $v }\nuse vars qw($v);\n", ScopeIssueKind::UndeclaredVariable, "$v"},
      // `"$src::"` is the package variable `$src::` (perl warns "Use of
      // uninitialized value $src::"), so the lexical stays unused.
      {"use strict;\nmy $src = 1;\nprint \"$src::\";\n", ScopeIssueKind::UnusedVariable, "$src"},
  };
  for (const Case& c : cases) {
    const auto issues = analyze(c.code);
    const auto found = of_kind(issues, c.kind);
    ASSERT_FALSE(found.empty()) << c.code << describe(issues);
    EXPECT_EQ(found[0].variable_name, c.name) << c.code;
  }
}

// A `my` in the body of an anonymous sub in a `use` list belongs to that
// sub. Each row was compiled with `perl -c -e 'use strict; ...'`: `warned`
// names the variable perl rejected ("Global symbol ... requires explicit
// package name"), empty where perl accepted the row; no row shadows.
TEST(ScopeAnalyzer, LexicalsOfSubsInAUseListStayInThoseSubs) {
  const std::vector<PerlWarningCase> undeclared = {
      {"use overload '-' => sub { my $c = $_[0]; $c }; print $c;", "$c"},
      {"use overload '-' => sub { my $c = $_[0]; $c }, '+' => sub { 1 }; sub f { my $c = 1; return $c } f();", ""},
      {"use overload '\"\"' => sub { my ($s) = @_; { my $t = $s } }; my $t = 1; print $t;", ""},
  };
  expect_warnings_as_perl(ScopeIssueKind::UndeclaredVariable, undeclared, "use strict;\n");
  const std::vector<PerlWarningCase> shadowing = {
      {"use overload '-' => sub { my $c = $_[0]; $c }; sub f { my $c = 1; return $c } f();", ""},
      {"use overload '-' => sub { my $c = $_[0]; $c }; my $c = 2; print $c;", ""},
  };
  expect_warnings_as_perl(ScopeIssueKind::VariableShadowing, shadowing, "use strict;\n");
}

// Redeclarations follow perl's "masks earlier declaration in same scope"
// warning: each row was compiled with `perl -Mstrict -wc -e`, and `warned`
// names the variable perl warned about (empty: no warning). A `my` in an
// `if` condition belongs to that statement; an imported or `use vars` name
// is a package variable, which a `my` hides without masking anything.
TEST(ScopeAnalyzer, RedeclarationsFollowPerl) {
  const std::vector<PerlWarningCase> cases = {
      {"my $x = 1; if (my $x = 2) { print $x } print $x;", ""},
      {"if (my $x = 2) { print $x } elsif (my $x = 3) { print $x }", "$x"},
      {"if ((my $x = 2)) { print $x } else { print $x } my $x = 1; print $x;", ""},
      {"unless (defined(my $p = $ENV{P})) { print 1 } my $p = 2; print $p;", ""},
      {"sub f { my $m = 1; return $m } sub g { if (my $m = shift) { return $m } my $m = 2; return $m }", ""},
      {"use vars qw($S); my $S = 1; print $S;", ""},
      {"use Config qw(%Config); my %Config = (a => 1); print %Config;", ""},
      {"use FindBin qw($Bin); my $Bin = 2; print $Bin;", ""},
      {"our $o = 1; my $o = 2; print $o;", "$o"},
      {"my ($e) = @ARGV; my $e = 1; print $e;", "$e"},
  };
  expect_warnings_as_perl(ScopeIssueKind::VariableRedeclaration, cases);
}

// Reads inside loops follow perl's flow: a value assigned in one iteration
// (or in a continue block, a loop condition, a C-style update) is there in
// the next, so a read of a variable declared outside the loop reports only
// where no assignment can reach it. Each row was run with `perl -we 'use
// strict; ...'`: `warned` is the variable perl's run time warned about
// ("Use of uninitialized value"), empty where it gave no warning.
TEST(ScopeAnalyzer, UninitialisedReadsInLoopsFollowPerl) {
  const std::vector<PerlWarningCase> cases = {
      {"my $x; for my $i (1..3) { print $x if $i > 1; $x = $i; }", ""},
      {"my $x; for my $i (1..3) { print \"$x\\n\" if $i > 1; $x = $i; }", ""},
      {"my $p; for my $v (1..3) { print \"$p<$v\\n\" if $p && $p < $v; $p = $v; }", ""},
      {"my $x; my $n = 0; while ($n++ < 3) { print $x if $n > 1; $x = 1; }", ""},
      {"my $x; my $n = 0; while ($n++ < 3) { $x = 1 if $n > 1; print $x if defined $x; }", ""},
      {"my $x; my $n = 0; until ($n++ >= 3) { print $x if $n > 1; $x = $n; }", ""},
      {"my $x; for (my $i = 0; $i < 3; $i++) { print $x if $i; $x = $i; }", ""},
      {"my $x; my $n = 0; do { print $x if $n; $x = $n; } while (++$n < 3);", ""},
      {"my $s; my $n = 0; $s = $n ? \"$s,x\" : \"x\" while $n++ < 3; print \"$s\\n\";", ""},
      {"my $s; $s = $_ > 1 ? \"$s,$_\" : \"$_\" for 1..3; print \"$s\\n\";", ""},
      {"my $x; for my $o (1..2) { for my $i (1..2) { print $x if $o > 1 } $x = 1 }", ""},
      {"my $x; my $n = 0; while (1) { last if $n++ > 2; next unless $x; print $x; } continue { $x = 1 }", ""},
      {"my $x; my $n = 0; while (!$x) { $x = 1 if $n++ > 1 } print \"$x\\n\";", ""},
      {"my $n = 0; while ($n++ < 2) { my $y; print $y; $y = 1; }", "$y"},
      {"my $x; print $x; my $n = 0; while ($n++ < 2) { $x = 1 }", "$x"},
      {"my $x; my $n = 0; while ($n++ < 2) { print $x } ", "$x"},
      {"my $x; my $n = 0; while ($n++ < 2) { last } print $x;", "$x"},
      {"my $n = 0; for my $i (1..2) { my $z; print $z if $i; $z = $i }", "$z"},
      {"my $x; for my $i (1..2) { print $x; }", "$x"},
      {"my $t; for my $i (1..3) { $t .= $i } print \"$t\\n\";", ""},
      {"my $c; for my $i (1..3) { $c++ } print \"$c\\n\";", ""},
      {"my %h; my $k; for my $i (1..2) { print $h{$k} if $i > 1; $k = 'a'; $h{a} = 1 }", ""},
      {"my $x; my @q = (1, 2); while (my $e = shift @q) { print $x if $e > 1; $x = $e }", ""},
      {"my $x; for $x (1..2) { print $x }", ""},
      {"my $f; my $l = 0; while ((my $p, $f) = caller($l++)) { print $p }", ""},
      {"my ($d, $n); foreach $d (1..2) { foreach $n (3..4) { print \"$d$n\" } }", ""},
      {"my $x; my $n = 0; while (my $e = $n++ < 2) { print $e } print $x;", "$x"},
  };
  expect_warnings_as_perl(ScopeIssueKind::UninitializedVariable, cases, "use strict;\n", "\n");
}

// A sub or method receives its arguments as aliases and may assign them, so
// passing a variable reads nothing and leaves it possibly initialised; perl
// autovivifies (or dies on) an undefined scalar it dereferences, never warns
// about it; `\my $x` hands the variable out to be filled; an END block and
// a block given to a sub (a code reference) run later, like sub bodies. A
// builtin's read still reports, as perl warns there. Rows checked with
// `perl -we 'use strict; ...'` (`warned`: the variable perl warned about).
TEST(ScopeAnalyzer, CallsDereferencesAndReferencesMayInitialise) {
  const std::vector<PerlWarningCase> cases = {
      {"sub fill { $_[0] = 1 } my $b; fill($b); print $b;", ""},
      {"package O; sub new { bless {}, shift } sub rd { $_[1] = 'x' } package main; my $o = O->new; my $buf; "
       "$o->rd($buf); print $buf;",
       ""},
      {"my $x; print $x;", "$x"},
      {"sub f { 1 } my $x; f(1); print $x;", "$x"},
      {"my $r; push @{$r->{ok}}, 1; print scalar @{$r->{ok}};", ""},
      {"my $s; push @$s, 2; print \"@$s\";", ""},
      {"my $r; my $x = $r->{a}; print ref $r;", ""},
      {"my $h; $h->{a}{b} = 1; print keys %$h;", ""},
      {"my $l; END { undef $l } undef($l);", ""},
      {"my $t; END { print $t if defined $t } $t = 1;", ""},
      {"my $t; END { print \"$t\" } $t = 1;", ""},
      {"my @l; sub later (&) { push @l, $_[0] } my $g; later { print $g }; $g = 1; $_->() for @l;", ""},
      {"CORE::open my $fh, '<', $0 or die; print scalar <$fh>;", ""},
      {"my $i; BEGIN { $INC{'Fill.pm'} = 1; sub Fill::import { ${$_[1]} = 'x' } } use Fill (\\$i); print \"$i\\n\";", ""},
      {"open my $fh, '>', \\my $buf or die; print $fh 'x'; close $fh; print $buf;", ""},
  };
  expect_warnings_as_perl(ScopeIssueKind::UninitializedVariable, cases, "use strict;\n", "\n");
}

TEST(ScopeAnalyzer, NothingDependsOnMapOrder) {
  const std::string code = "my $e; my $d; my $c; my $b1; my $a1; my @z; my %y;\n";
  const auto issues = analyze(code);
  std::vector<std::string> names;
  for (const auto& i : issues) names.push_back(i.variable_name);
  EXPECT_EQ(names, (std::vector<std::string>{"$e", "$d", "$c", "$b1", "$a1", "@z", "%y"}));
}

TEST(ScopeAnalyzer, OurVariablesAreQualifiedAndPackageStatementsEndWithTheirBlock) {
  EXPECT_TRUE(analyze("use strict;\npackage Foo;\nour $v = 1;\nprint $v;\npackage Bar;\nprint $v;\n").empty());
  const auto issues = analyze("use strict;\nmy @x;\nmy $r = \\@x;\nprint @$r, @{$r}, $r->[0], $$r[0];\n");
  EXPECT_TRUE(issues.empty()) << describe(issues);
}

} // namespace
} // namespace vandrel::semantic
