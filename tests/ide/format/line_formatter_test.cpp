// The per-line engine: which lines it re-spaces, how, and which it keeps.
// Each table pairs an input line (and a style) with the expected text, or
// with nothing when the line must be kept as written.
#include "ide/format/line_formatter.hpp"
#include "ide/format/line_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vandrel::ide::format {
namespace {

struct Case {
  std::string_view line;
  std::optional<std::string_view> expected; // nothing: refused
};

void expect_cases(std::initializer_list<Case> cases, const NativeFormatStyle& style = {}) {
  for (const auto& c : cases) {
    const auto got = format_simple_line(c.line, style);
    if (c.expected) {
      EXPECT_EQ(got, std::optional<std::string>(std::string(*c.expected))) << "line: " << c.line;
    } else {
      EXPECT_EQ(got, std::nullopt) << "line: " << c.line;
    }
  }
}

NativeFormatStyle style_width(std::uint32_t line_width) {
  NativeFormatStyle style;
  style.line_width = line_width;
  return style;
}

constexpr std::nullopt_t kKept = std::nullopt;

TEST(LineFormatter, StatementsAndDeclarations) {
  expect_cases({
      {"my $x=1;", "my $x = 1;"},
      {"my ($a,$b)=($b ,$a);", "my ($a, $b) = ($b, $a);"},
      {"our %seen = ( );", "our %seen = ();"},
      {"my %h=();", "my %h = ();"},
      {"state $n;", "state $n;"},
      {"my ( ) = foo();", "my () = foo();"},
      {"my %h = {a=>1 , b=>2};", "my %h = {a => 1, b => 2};"},
      {"my $h = { };", "my $h = {};"},
      {"my $h = {'a'=>1, 2=>\"b\"};", "my $h = {'a' => 1, 2 => \"b\"};"},
      {"$total=$total+$n;", "$total = $total + $n;"},
      {"$ x = 1;", "$x = 1;"}, // sigil and name apart read as one variable
      {"@list = (1,2);", "@list = (1, 2);"},
      {"return ;", "return;"},
      {"return $a<=>$b;", "return $a <=> $b;"},
      {"return (1,2);", "return (1, 2);"},
      {"return {a=>1};", "return {a => 1};"},
      {"next LINE ;", "next LINE;"},
      {"next;", "next;"},
      {"last  OUTER;", "last OUTER;"},
      {"redo ;", "redo;"},
      {"foo( $a,bar( 1 ) );", "foo($a, bar(1));"},
      {"foo( );", "foo();"},
      {"my $r=$obj->fetch( 'id' )->name();", "my $r = $obj->fetch('id')->name();"},
      {"my $r = $obj -> list( ) ;", "my $r = $obj->list();"},
      {"return $x -> bneg();", "return $x->bneg();"},
      {"my @a = @ $ref;", "my @a = @$ref;"},
  });
}

TEST(LineFormatter, OperatorsAreCopiedAndSpacedOnce) {
  expect_cases({
      {"$x=$a.$b;", "$x = $a . $b;"},
      {"$x=$a//$b;", "$x = $a // $b;"},
      {"$x=$a||$b;", "$x = $a || $b;"},
      {"$x=$a&&$b;", "$x = $a && $b;"},
      {"$x = $a   and   $b;", "$x = $a and $b;"},
      {"$x = $a or $b;", "$x = $a or $b;"},
      {"$x=$a cmp $b;", "$x = $a cmp $b;"},
      {"$x=$a%2;", "$x = $a % 2;"},
      {"$x=$a*$b;", "$x = $a * $b;"},
      {"$x=$a-1;", "$x = $a - 1;"},
      {"$x=$a!=$b;", "$x = $a != $b;"},
      {"$x=$a>=$b;", "$x = $a >= $b;"},
  });
}

TEST(LineFormatter, RefusesWhatTheGrammarDoesNotCover) {
  expect_cases({
      {"$x = $a + $b + $c;", kKept}, // a second operator
      {"$x = $a / $b;", kKept},
      {"$x = $a ** 2;", kKept},
      {"$x = $a =~ $b;", kKept},
      {"$x = 1 .. 2;", kKept},
      {"$x = -1;", kKept}, // unary operators
      {"$x = !$y;", kKept},
      {"$x = $a eq $b;", kKept}, // word operators other than and/or/cmp
      {"$x += 1;", kKept},
      {"local $x = 1;", kKept},
      {"$obj->run();", kKept}, // a bare method call is no statement shape
      {"foo($a + 1);", kKept}, // arguments are atoms
      {"foo(1) or die;", kKept},
      {"42;", kKept},
      {"my $y = $x->name;", kKept}, // method without parentheses
      {"my $y = $x->[0];", kKept},
      {"my $y = $x->{a};", kKept},
      {"my $y = $x[0];", kKept},
      {"$h{a} = 1;", kKept},
      {"foo(1, 2,);", kKept}, // a comma before the closing bracket
      {"my $h = {a => 1,};", kKept},
      {"my $h = {$k => 1};", kKept}, // variable keys
      {"my $h = {a => 1 b => 2};", kKept},
      {"next LINE if $x;", kKept},
      {"next 1;", kKept},
      {"return $x $y;", kKept},
      {"my $x = 1", kKept}, // no ";"
      {"my $x = 1; my $y = 2;", kKept},
      {"use List::Util qw(max);", kKept},
  });
}

TEST(LineFormatter, BracketedListsBreakAtTheirOwnColumn) {
  // Flat, "foo($a, $b)" is 11 characters from column 0.
  expect_cases({{"foo($a,$b);", "foo($a, $b);"}}, style_width(11));
  expect_cases({{"foo($a,$b);", "foo(\n    $a,\n    $b\n);"}}, style_width(10));
  // After "$x = " the call starts at column 5; after "my $x = " at 8; after "return " at 7.
  expect_cases({{"$x = foo($a,$b);", "$x = foo($a, $b);"}}, style_width(16));
  expect_cases({{"$x = foo($a,$b);", "$x = foo(\n    $a,\n    $b\n);"}}, style_width(15));
  expect_cases({{"my $x = foo(1);", "my $x = foo(1);"}}, style_width(14));
  expect_cases({{"my $x = foo(1);", "my $x = foo(\n    1\n);"}}, style_width(13));
  expect_cases({{"return foo(1);", "return foo(1);"}}, style_width(13));
  expect_cases({{"return foo(1);", "return foo(\n    1\n);"}}, style_width(12));
  // The leading indentation is not counted, and continuation lines are not shifted by it.
  expect_cases({{"        foo($a,$b);", "        foo(\n    $a,\n    $b\n);"}}, style_width(10));
  expect_cases({{"        foo($a,$b);", "        foo($a, $b);"}}, style_width(11));
}

TEST(LineFormatter, NestedListsMeasureFromTheirOwnStart) {
  // "bar(2)" starts at column 7 (after "foo(", "1" and ", "): it fits at 13
  // while the whole call, 14 characters, does not.
  expect_cases({{"foo(1, bar(2));", "foo(\n    1,\n    bar(2)\n);"}}, style_width(13));
  // A nested list that breaks forces its parent to break; its own lines stay as rendered.
  expect_cases({{"foo(bar(1, 2), 3);", "foo(\n    bar(\n    1,\n    2\n),\n    3\n);"}}, style_width(12));
  // Hash values start five characters plus the key after the brace.
  expect_cases({{"my $h = {k => f(1)};", "my $h = {k => f(1)};"}}, style_width(19));
  expect_cases({{"my $h = {k => f(1)};", "my $h = {\n    k => f(1)\n};"}}, style_width(18));
  expect_cases({{"my $h = {k => f(1)};", "my $h = {\n    k => f(\n    1\n)\n};"}}, style_width(17));
  // Once a link of a method chain broke, the following links break too.
  expect_cases({{"$x = $o->a(1, 2)->b(3);", "$x = $o->a(1, 2)->b(3);"}});
  expect_cases({{"$x = $o->a(1, 2)->b(3);", "$x = $o->a(\n    1,\n    2\n)->b(\n    3\n);"}}, style_width(12));
}

TEST(LineFormatter, ListStyles) {
  NativeFormatStyle trailing = style_width(10);
  trailing.trailing_comma = true;
  expect_cases({{"foo($a,$b);", "foo(\n    $a,\n    $b,\n);"}, {"foo($a);", "foo($a);"}}, trailing);

  NativeFormatStyle tabs = style_width(10);
  tabs.use_tabs = true;
  expect_cases({{"\tfoo($a,$b);", "\tfoo(\n\t$a,\n\t$b\n);"}}, tabs);
}

TEST(LineFormatter, ModuleLines) {
  expect_cases({
      {"use strict ;", "use strict;"},
      {"no  warnings 'once';", "no warnings 'once';"},
      {"use POSIX ( ) ;", "use POSIX();"},
      {"use Foo::Bar 1.02;", "use Foo::Bar 1.02;"},
      {"use 5.010 ;", "use 5.010;"},
      {"package Foo ;", "package Foo;"},
      {"package Foo 1.02 ;", "package Foo 1.02;"},
      {"require Foo::Bar ;", "require Foo::Bar;"},
      {"require  'foo.pl';", "require 'foo.pl';"},
      {"  use strict;  # always", "  use strict; # always"},
      {"use;", kKept},
      {"use constant PI => 3;", kKept},
      {"use Foo 'a', 'b';", kKept},
      {"use Foo qw(a b);", kKept},
      {"requires 'Foo';", kKept},
      {"package;", kKept},
      {"package Foo {", kKept},
  });
}

TEST(LineFormatter, LineEntryIndentationAndComments) {
  expect_cases({
      {"", kKept},
      {"  \t  ", kKept},
      {"# just a comment", kKept},
      {"    # indented comment", kKept},
      {"\tmy $x=1;", "\tmy $x = 1;"},
      {" \t my $x=1;", " \t my $x = 1;"},
      {"my $x=1;   # count", "my $x = 1; # count"},
      {"my $x=1;#tight", "my $x = 1; #tight"},
      {"my $x=1;    #  note  ", "my $x = 1; #  note  "},
      {"my $x=1;   ", "my $x = 1;"},
      {"my $s='a#b' ;", "my $s = 'a#b';"},
      {"my $s=\"a#b\" ; # c", "my $s = \"a#b\"; # c"},
      {"my $s='it\\'s # not' ;", "my $s = 'it\\'s # not';"},
      {"my $s='a'; # it's", "my $s = 'a'; # it's"},
      {"my $n = $#a;", kKept}, // "#" of "$#" cuts the statement
      {"my $x = 'abc;", kKept},
  });
}

TEST(SplitTrailingComment, TracksTheThreeQuoteKinds) {
  struct SplitCase {
    std::string_view text;
    std::string_view code;
    std::optional<std::string_view> comment;
  };
  const SplitCase cases[] = {
      {"foo(); # c", "foo();", "# c"},
      {"foo();\t\xC2\xA0# c  ", "foo();", "# c  "}, // Unicode blanks before the comment go too
      {"# only", "# only", std::nullopt},
      {"  # only", "  # only", std::nullopt},
      {"'#' # c", "'#'", "# c"},
      {"\"a\\\"#\" # c", "\"a\\\"#\"", "# c"},
      {"`ls #` # c", "`ls #`", "# c"},
      {"\"it's\" # c", "\"it's\"", "# c"}, // other quotes are plain inside a run
      {"\\'# c", "\\'# c", std::nullopt},  // a backslash outside a run escapes nothing
      {"'open # c", "'open # c", std::nullopt},
      {"'ends in \\", "'ends in \\", std::nullopt},
      {"q{#} # c", "q{", "#} # c"}, // only quote characters are tracked
  };
  for (const auto& c : cases) {
    const auto split = split_trailing_comment(c.text);
    EXPECT_EQ(split.code, c.code) << c.text;
    EXPECT_EQ(split.comment, c.comment) << c.text;
  }
  EXPECT_EQ(append_trailing_comment("x;", std::nullopt), "x;");
  EXPECT_EQ(append_trailing_comment("x;", "# y"), "x; # y");
  EXPECT_EQ(indent_unit(4, false), "    ");
  EXPECT_EQ(indent_unit(0, false), "");
  EXPECT_EQ(indent_unit(8, true), "\t");
}

TEST(LineFormatter, ConditionChains) {
  const std::string_view chain = "if ($n>0) { total($n); } elsif ($n<0) { neg(); } else { return; }";
  expect_cases({{chain,
                 "if ($n > 0) {\n    total($n);\n} elsif ($n < 0) {\n    neg();\n} else {\n    return;\n}"}});

  NativeFormatStyle else_placement;
  else_placement.else_placement = true;
  expect_cases({{chain,
                 "if ($n > 0) {\n    total($n);\n}\nelsif ($n < 0) {\n    neg();\n}\nelse {\n    return;\n}"}},
               else_placement);

  NativeFormatStyle keyword_spacing;
  keyword_spacing.keyword_spacing = true;
  expect_cases({{chain, "if($n > 0) {\n    total($n);\n} elsif($n < 0) {\n    neg();\n} else {\n    return;\n}"},
                {"for my $x (@a) { }", "for my $x (@a) {\n}"},
                {"sub f { }", "sub f {\n}"}},
               keyword_spacing);

  NativeFormatStyle brace_placement;
  brace_placement.brace_placement = true;
  expect_cases({{chain, "if ($n > 0)\n{\n    total($n);\n} elsif ($n < 0)\n{\n    neg();\n} else\n{\n    return;\n}"},
                {"  sub f { a(); }", "  sub f\n  {\n      a();\n  }"}},
               brace_placement);
}

TEST(LineFormatter, ConditionBlocks) {
  expect_cases({
      {"if ($x) { }", "if ($x) {\n}"},
      {"if ($x) { a(); b(); }", "if ($x) {\n    a();\n    b();\n}"},
      {"  if ($x) { foo(); }", "  if ($x) {\n      foo();\n  }"},
      {"if ($x) { a(); } # c", "if ($x) {\n    a();\n} # c"},
      {"unless ($x) { a(); } else { b(); }", "unless ($x) {\n    a();\n} else {\n    b();\n}"},
      {"if ($x) { a(); } elsif ($y) { b(); }", "if ($x) {\n    a();\n} elsif ($y) {\n    b();\n}"},
      {"until ($done) { step(); }", "until ($done) {\n    step();\n}"},
      {"while ($x) { a(); } continue { b(); }", "while ($x) {\n    a();\n} continue {\n    b();\n}"},
      // An else or continue body runs to the line's end, so a hash literal is fine there.
      {"if ($x) { a(); } else { my $h = {}; }", "if ($x) {\n    a();\n} else {\n    my $h = {};\n}"},
      {"if ($x) {", kKept},
      {"}", kKept},
      {"} else {", kKept},
      {"} elsif ($x) { a(); }", kKept},
      {"else { a(); }", kKept},
      {"if ($x) { foo() }", kKept},
      {"if (foo($x)) { bar(); }", kKept},  // the first ")" ends the condition
      {"if ($x) { my $h = {}; }", kKept}, // the first "}" ends the body
      {"if ($x) { a(); } elsif ($y) { my $h = {}; }", kKept},
      {"if ($x) { if ($y) { a(); } }", kKept},
      {"unless ($x) { a(); } elsif ($y) { b(); }", kKept},
      {"if ($x) { a(); } b();", kKept},
      {"if ($x) { a(); } else { b(); } c();", kKept},
      {"if ($x) { a(); } else { b(); } else { c(); }", kKept},
      {"while ($x) { a(); } foo();", kKept},
      {"while ($x) { a(); } continue { b() }", kKept},
      {"if () { a(); }", kKept},
      {"if ($x > 1 + 2) { a(); }", kKept},
  });

  // The header never breaks; a long call in the body still may.
  expect_cases({{"if ($a_long_variable_name == $another_long_name) { foo($a_long_variable_name, $b); }",
                 "if ($a_long_variable_name == $another_long_name) {\n    foo(\n    $a_long_variable_name,\n    $b\n);\n}"}},
               style_width(29));

  // else_placement leaves the continue clause where it is.
  NativeFormatStyle else_placement;
  else_placement.else_placement = true;
  expect_cases({{"while ($x) { a(); } continue { b(); }", "while ($x) {\n    a();\n} continue {\n    b();\n}"}},
               else_placement);
}

TEST(LineFormatter, LoopsAndSubs) {
  expect_cases({
      {"for (;;) { }", "for (;;) {\n}"},
      {"for (my $i=0;$i<10;$i++) { foo($i); }", "for (my $i = 0; $i < 10; $i++) {\n    foo($i);\n}"},
      {"for ($i=0;$i<3;$i--) { }", "for ($i = 0; $i < 3; $i--) {\n}"},
      {"for (my $i=f(1);$i<3;++$i) { }", "for (my $i = f(1); $i < 3; ++$i) {\n}"},
      {"for (;;$i=$i+1) { }", "for (;; $i = $i + 1) {\n}"},
      {"for ( ; $i ; ) { }", "for (; $i;) {\n}"},
      {"for (;;;) { }", kKept},
      {"for (local $i = 0; $i < 3; $i++) { }", kKept},
      {"for (;; $i += 1) { }", kKept},
      {"for (;; $i,) { }", kKept},
      {"for (;; ++) { }", kKept},
      {"foreach (my $i=0;$i<3;$i++) { }", kKept},
      {"foreach my $x (@list) { print($x); }", "foreach my $x (@list) {\n    print($x);\n}"},
      {"for my $x (@list) { }", "for my $x (@list) {\n}"},
      {"for $x (@list) { }", "for $x (@list) {\n}"},
      {"for our $x (keys) { }", "for our $x (keys) {\n}"},
      {"for my $x (@a) { a(); } continue { b(); }", "for my $x (@a) {\n    a();\n} continue {\n    b();\n}"},
      {"for my $x (1, 2) { }", kKept},
      {"for my $x () { }", kKept},
      {"for local $x (@a) { }", kKept},
      {"for (@a) { }", kKept},
      {"for my $x (@a) { a(); } b();", kKept},
      {"sub foo { my ($a, $b) = @_; return $a + $b; }",
       "sub foo {\n    my ($a, $b) = @_;\n    return $a + $b;\n}"},
      {"sub f { return {a=>1}; }", "sub f {\n    return {a => 1};\n}"},
      {"sub f {}", "sub f {\n}"},
      {"sub foo ($x) { }", kKept},
      {"sub { a(); }", kKept},
      {"sub foo { 1 }", kKept},
      {"sub foo { return 1; } sub bar { return 2; }", kKept},
      {"my $f = sub { a(); };", kKept},
  });

  NativeFormatStyle tabs;
  tabs.use_tabs = true;
  expect_cases({{"\tif ($x) { foo(); }", "\tif ($x) {\n\t\tfoo();\n\t}"}}, tabs);
  NativeFormatStyle flush;
  flush.indent_width = 0;
  expect_cases({{"if ($x) { foo(); }", "if ($x) {\nfoo();\n}"}}, flush);
}

// Rules that, applied as written, would change or lose code.
TEST(LineFormatter, KeepsLinesWhoseRespacingWouldChangeThem) {
  expect_cases({
      // The quote tracking of the comment split takes the apostrophe of an
      // old-style package name for a string, so the comment stays in the code
      // part; rebuilding the line from its tokens would drop it.
      {"my $x = $main'y; # note", kKept},
      {"Foo'bar(1); # note", kKept},
      // Perl reads a "." that touches a number as part of the number.
      {"my $y = foo.5;", kKept},  // foo(.5) for a known sub
      {"my $y = foo .5;", kKept},
      {"my $v = 1.5.6;", kKept},  // a version string
      {"my $y = 1.$x;", kKept},   // a syntax error, not a concatenation
      {"my $y = $a . 5;", "my $y = $a . 5;"},
      {"my $y = $a .$b;", "my $y = $a . $b;"},
      // A sigil joined to a name that is not a plain one makes another variable.
      {"return $ @a;", kKept}, // "$@a": the error variable and a word
      {"my $y = $ %h;", kKept},
      // Module arguments written without a blank between them stay so:
      // "$$x" dereferences, "$$ x" is the process id followed by a word.
      {"use Foo $$x;", kKept},
      {"use Foo 1.0();", kKept},
      {"use Foo 1.0 ();", "use Foo 1.0 ();"},
      // Perl ends the program at these words anywhere; the lexer only at a
      // line's start, where a broken list could put them.
      {"foo(1, __END__);", kKept},
      {"my $x = __DATA__;", kKept},
  });
  // Without a comment, the old-style package name is plain code.
  expect_cases({{"my $x=$main'y;", "my $x = $main'y;"}});
}

TEST(LineFormatter, BadInputIsKeptWithoutHarm) {
  // Nesting deep enough to exhaust the stack of a recursive rule.
  const std::string deep = "foo(" + std::string(7000, '(') + "1" + std::string(7000, ')') + ");";
  EXPECT_EQ(format_simple_line(deep, {}), std::nullopt);
  const std::string fine = "foo(((((((((1)))))))));";
  EXPECT_EQ(format_simple_line(fine, {}), fine);

  // Generated lines far longer than any hand-written one are left alone.
  std::string chain = "$x = $o";
  for (int i = 0; i < 20'000; ++i) chain += "->m(1)";
  chain += ";";
  EXPECT_EQ(format_simple_line(chain, {}), std::nullopt);

  for (std::string_view odd : {std::string_view("\xFF\xFE my $x=1;"), std::string_view("my $x = \"\xC3\";"),
                               std::string_view("\0;", 2), std::string_view("my $x = \"\xE2\x82\";")})
    (void)format_simple_line(odd, {}); // no crash; any answer is fine
  EXPECT_EQ(format_simple_line("my $s = \"\xC3\xA9t\xC3\xA9\" ;", {}), "my $s = \"\xC3\xA9t\xC3\xA9\";");
}

} // namespace
} // namespace vandrel::ide::format
