// Whether `use strict` may be offered for a file: each row's text and what
// perl makes of it with the pragma added on top. Rows perl compiles and
// runs under strict are offered; rows perl rejects (a bareword strict subs
// does not allow) or that die under strict refs are not; a few rows perl
// would accept are refused all the same, since the gate cannot see what a
// module exports, and say so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ide/code_actions/provider.hpp"
#include "ide/code_actions/strict_check.hpp"
#include "parser/parse.hpp"
#include "support/perl_check.hpp"

namespace vandrel::ide::code_actions {
namespace strict_gate_test {

enum class Perl {
  Accepts,       // compiles and runs under strict: offered
  Rejects,       // `perl -c` fails under strict: not offered
  DiesAtRun,     // compiles, dies under strict refs: not offered
  AcceptsUnseen, // perl accepts, the gate cannot show it: not offered
};

struct Row {
  std::string text;
  Perl perl;
};

// What perl does with `use strict;` on top: the text must compile without it.
void check_against_perl(const Row& row) {
  ASSERT_TRUE(test::perl_compiles_text(row.text)) << "the row itself must compile";
  const std::string strict = "use strict;\n" + row.text;
  switch (row.perl) {
  case Perl::Accepts:
  case Perl::AcceptsUnseen:
    EXPECT_TRUE(test::perl_compiles_text(strict));
    break;
  case Perl::Rejects: EXPECT_FALSE(test::perl_compiles_text(strict)); break;
  case Perl::DiesAtRun: {
    EXPECT_TRUE(test::perl_compiles_text(strict));
    const auto out = test::perl_script_output(strict + "\nprint qq(ran\\n);\n");
    EXPECT_FALSE(out && out->find("ran") != std::string::npos);
    break;
  }
  }
}

void check(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(compiles_under_strict(row.text), row.perl == Perl::Accepts);
    check_against_perl(row);
  }
}

TEST(StrictGate, BarewordsStrictSubsRejects) {
  check({
      // A qualified word is not auto-quoted as a hash key.
      {"$Carp::Internal{AnyEvent::Strict} = 1;\n", Perl::Rejects},
      {"our %h; my $x = $h{ Foo::Bar };\n", Perl::Rejects},
      {"our %h; my $x = $h{foo::bar};\n", Perl::Rejects},
      {"our %h; $h{foo}{Bar::Baz} = 1;\n", Perl::Rejects},
      {"our $r; $r->{Foo::Bar} = 1;\n", Perl::Rejects},
      {"our %h; $h{+foo} = 1;\n", Perl::Rejects},
      {"our %h; my @v = @h{a, b};\n", Perl::Rejects},
      {"our @a; my $x = $a[FOO];\n", Perl::Rejects},
      // Nor is it on the left of `=>`.
      {"my %h = (Foo::Bar => 1);\n", Perl::Rejects},
      {"my $r = { Foo::Bar => 1 };\n", Perl::Rejects},
      // Plain values.
      {"my $x = Foo;\n", Perl::Rejects},
      {"my $x = Foo::Bar;\n", Perl::Rejects},
      {"my $x = STDIN;\n", Perl::Rejects},
      {"my $x = SUPER::foo;\n", Perl::Rejects},
      {"my $x = CORE::GLOBAL::die;\n", Perl::Rejects},
      {"my $r = { foo, 1 };\n", Perl::Rejects},
      {"my $x = bless {}, Foo;\n", Perl::Rejects},
      {"my $x = ref(1) eq HASH;\n", Perl::Rejects},
      {"local $SIG{ALRM} = IGNORE;\n", Perl::Rejects},
      {"tie my %t, Tie::StdHash;\n", Perl::Rejects},
      {"my @x = map { foo } 1;\n", Perl::Rejects},
      {"print {STDERR} 'x';\n", Perl::Rejects},
      // A sub perl does not know yet, or knows in another package.
      {"foo;\nsub foo { 1 }\n", Perl::Rejects},
      {"package A; sub foo { 1 }\npackage B; foo;\n", Perl::Rejects},
      // A known sub makes the word after it an argument, not a class.
      {"sub f { 1 } f Foo::Bar;\n", Perl::Rejects},
      {"sub new { 1 } my $o = new Foo;\n", Perl::Rejects},
      // Inside strings and patterns the subscripts are code too.
      {"our %h; print \"$h{Foo::Bar}\\n\";\n", Perl::Rejects},
      {"our $r; print \"$r->{Foo::Bar}\";\n", Perl::Rejects},
      {"print \"@{[ Foo::Bar ]}\\n\";\n", Perl::Rejects},
      {"our %h; $_ = ''; print 1 if /$h{Foo::Bar}/;\n", Perl::Rejects},
      {"our %h; print <<EOT;\n$h{Foo::Bar}\nEOT\n", Perl::Rejects},
      {"$_ = 'x'; s/x/Foo::Bar/e;\n", Perl::Rejects},
      // And so is a `use` list.
      {"use POSIX floor;\n", Perl::Rejects},
      {"use constant DEBUG, 0;\n", Perl::Rejects},
      // `no strict 'refs'` leaves strict subs on.
      {"{ no strict 'refs'; my $x = Foo; }\n", Perl::Rejects},
      {"my $x = Foo; no strict;\n", Perl::Rejects},
  });
}

TEST(StrictGate, BarewordsPerlReadsAsSomethingElse) {
  check({
      {"our %h; $h{foo} = 1; $h{ foo } = 2; $h{-foo} = 3; $h{Foo::} = 4; $h{__PACKAGE__} = 5;\n", Perl::Accepts},
      {"our %h; my @v = @h{foo};\nmy $r = \\%h; $r->{foo}{bar} = 1;\n", Perl::Accepts},
      {"my %h = (foo => 1, -bar => 2);\nmy $r = { foo => 1 };\n", Perl::Accepts},
      {"my $x = Foo::; my $y = Foo::Bar::; my $z = -foo; my $w = -Foo::Bar; my $v = - foo;\n", Perl::Accepts},
      {"my $x = Foo::Bar::->can('x'); my $y = Foo->can('x'); my $o = __PACKAGE__->can('y');\n", Perl::Accepts},
      {"sub f { 1 }\nmy $o = new Foo if 0;\n", Perl::Accepts},
      {"print STDOUT 'x'; print STDERR 'x'; printf STDERR '%s', 1; print STDOUT;\n", Perl::Accepts},
      {"open(FH, '<', '/dev/null'); my $l = <FH>; close(FH);\nopen FH, '<', '/dev/null'; close FH;\n",
       Perl::Accepts},
      {"binmode STDOUT; my $e = eof STDIN; my $n = fileno STDIN; my $s = select STDERR; select(STDOUT);\n",
       Perl::Accepts},
      {"my $t = -t STDIN; my $m = -M STDIN;\npipe(R, W);\n", Perl::Accepts},
      {"LINE: for (1) { next LINE; }\ngoto FOO if 0; FOO: 1;\n", Perl::Accepts},
      {"sub byname { $a cmp $b } my @x = sort byname 1, 2;\n", Perl::Accepts},
      {"sub foo { 1 } foo;\nsub bar; bar;\nmy $x = __FILE__ . __LINE__ . __PACKAGE__;\n", Perl::Accepts},
      {"package A; sub foo { 1 }\npackage main; my $x = A::foo;\n", Perl::Accepts},
      {"use constant FOO => 1; print FOO;\nuse constant { BAR => 2, BAZ => 3 }; our @a; my $x = $a[BAZ];\n",
       Perl::Accepts},
      {"use POSIX qw(floor); my $x = floor 1.5;\nmy $t = CORE::time; my $w = wantarray;\n", Perl::Accepts},
      {"require Foo::Bar if 0;\nmy $x = *STDIN{IO}; my $y = \\*STDIN;\n", Perl::Accepts},
      {"our %h; print \"$h{foo} $h{ bar } $h{-baz} ${\\ 'x'} @{[ 1 + 2 ]}\\n\";\n", Perl::Accepts},
      {"my $name = 'x'; print \"${name}\\n\"; print \"\\$h{Foo::Bar}\\n\";\n", Perl::Accepts},
      {"$_ = 'x'; s/x/uc('y')/e; s/(x)/$1/g;\n", Perl::Accepts},
      {"use POSIX 1.0 qw(floor);\nuse Getopt::Long qw(:config bundling);\nuse constant DEBUG => 0;\n",
       Perl::Accepts},
      {"{ no strict; my $x = Foo; }\n{ no strict 'subs'; my $y = Bar; }\n", Perl::Accepts},
      // Words a module exports by default or by tag: perl knows them, the
      // gate does not.
      {"use Fcntl ':flock'; my $x = LOCK_EX;\n", Perl::AcceptsUnseen},
      // `print WORD;` prints `$_` to the handle WORD: no bareword.
      {"print LOCK_EX;\n", Perl::Accepts},
      {"use Fcntl; my $x = O_RDONLY;\n", Perl::AcceptsUnseen},
  });
}

TEST(StrictGate, StringsUsedAsReferences) {
  check({
      {"*{\"main::x\"} = sub { 1 };\n", Perl::DiesAtRun},
      {"my $c = 'main'; *{\"${c}::x\"} = sub { 1 };\n", Perl::DiesAtRun},
      {"my $c = 'main'; *{$c . '::x'} = sub { 1 };\n", Perl::DiesAtRun},
      {"our $v = 1; my $x = ${\"main::v\"};\n", Perl::DiesAtRun},
      {"our @ISA; push @{\"main::ISA\"}, 'Foo';\n", Perl::DiesAtRun},
      {"our %h; my @k = keys %{\"main::h\"};\n", Perl::DiesAtRun},
      {"sub x { 1 } my $r = &{\"main::x\"}();\n", Perl::DiesAtRun},
      {"our $v = 1; my $x = ${__PACKAGE__ . '::v'};\n", Perl::DiesAtRun},
      // Allowed under strict refs.
      {"sub x { 1 } my $r = \\&{\"main::x\"}; my $d = defined &{\"main::x\"};\n", Perl::Accepts},
      {"my $m = 'can'; my $c = main->$m('x');\n", Perl::Accepts},
      // A glob looked up through a variable is most often looked up by
      // name; a glob reference there would pass, but the text cannot tell.
      {"my $meth; foreach $meth (qw(cget)) { *{$meth} = sub { 1 } }\n", Perl::DiesAtRun},
      {"my $g = \\*STDOUT; my $h = *{$g};\n", Perl::AcceptsUnseen},
      {"sub x { 1 } { no strict 'refs'; *{\"main::y\"} = \\&x; my $r = &{\"main::x\"}(); }\n", Perl::Accepts},
      {"sub x { 1 } { no strict; my $v = ${\"main::z\"}; }\n", Perl::Accepts},
      // Strict subs stays on under `no strict 'refs'`; strict refs under
      // `no strict 'subs'`.
      {"{ no strict 'subs'; *{\"main::y\"} = sub { 1 }; }\n", Perl::DiesAtRun},
  });
}

// Strict vars: what the scope analysis lets pass as a global perl knows or
// a variable a loaded module might export.
TEST(StrictGate, VariablesDeclaredNowhere) {
  check({
      {"package P;\nrequire Exporter;\nour @ISA = ('Exporter');\n@EXPORT = qw(x);\n", Perl::Rejects},
      {"$VERSION = '1.0';\n", Perl::Rejects},
      {"@ISA = ();\nmy $x = $ISA[0];\n", Perl::Rejects},
      {"use File::Basename;\nprint $MW;\n", Perl::Rejects},
      {"use File::Basename;\nprint \"$MW\\n\";\n", Perl::Rejects},
      {"use File::Basename;\nprint \"$MW{x}\\n\";\n", Perl::Rejects},
      {"my $x; $_ = 'a'; print 1 if /$Pattern/;\n", Perl::Rejects},
      {"our @EXPORT; @EXPORT = qw(x);\nuse vars qw($VERSION %TAGS); $VERSION = 1; $TAGS{all} = 1;\n", Perl::Accepts},
      {"use English; print $PROGRAM_NAME;\nuse Config; print $Config{osname};\n", Perl::Accepts},
      {"print $ENV{HOME}, $0, $ARGV[0] // '', $_ // '', $a // '', $^W, \"@ARGV $INC[0]\", $SIG{INT} // '';\n",
       Perl::Accepts},
      {"my @list = (1); my %seen; print \"$list[0] $seen{x} $#list @list[0] @seen{'a'}\" if 0;\n", Perl::Accepts},
      {"{ no strict 'vars'; $loose = 1; }\n", Perl::Accepts},
  });
}

// The offset names the place perl complains of.
TEST(StrictGate, HazardSaysWhere) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"$Carp::Internal{AE} = 1;\n$Carp::Internal{AnyEvent::Strict} = 1;\n", "AnyEvent::Strict"},
      {"sub f { 1 }\nmy $x = f;\nmy $y = g;\n", "g;"},
      {"sub f {\n  *{\"main::x\"} = 1;\n}\n", "*{"},
  };
  for (const auto& [text, place] : rows) {
    SCOPED_TRACE(text);
    const auto parsed = parser::parse(text);
    EXPECT_EQ(strict_hazard(text, parsed.tree), text.find(place));
  }
}

// Text that is no Perl at all still gets an answer.
TEST(StrictGate, UnreadableTextNeverStopsTheReading) {
  for (const std::string text : {"$h{", "\"@{[", "s/x/{/e", "use constant {", "*{\"", "\"${\\", "$x{\"a\\", "qq{$h{",
                                 "print <<EOT;\n$h{Foo::\n", "package;\n{ no strict", "sub ($$$) {"}) {
    const auto parsed = parser::parse(text);
    (void)strict_hazard(text, parsed.tree);
    (void)compiles_under_strict(text);
  }
}

} // namespace strict_gate_test
} // namespace vandrel::ide::code_actions
