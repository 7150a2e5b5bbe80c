// The rename engine on one file: each row renames at a position and states
// the text that results (checked with `perl -c` too, when perl is there)
// or the refusal; the target rules and the blocked contexts as tables.
#include "ide/rename/rename_plan.hpp"
#include "ide/rename/rename_target.hpp"
#include "ide/navigation/navigation_test_support.hpp"
#include "support/temp_dir.hpp"
#include "workspace/index/workspace_index.hpp"
#include "workspace/installed/installed_modules.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace vandrel::ide::rename {
namespace {

using nav_test::ParsedDoc;

std::string rename_apply(std::string text, const std::vector<RenameTextEdit>& edits) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) text.replace(it->start, it->end - it->start, it->new_text);
  return text;
}

RenameOutcome rename_plan_at(const ParsedDoc& doc, std::uint32_t line, std::uint32_t character, const std::string& name,
                      RenameIndexState state = RenameIndexState::Absent) {
  RenameContext context;
  context.document = navigation::NavigationDocument{doc.uri, doc.text, &doc.tree};
  context.index_state = state;
  context.index_label = "index building (indexing files)";
  return plan_rename(context, doc.offset(line, character), name);
}

bool rename_perl_accepts(const std::string& text) {
  if (std::system("perl -e 1 >/dev/null 2>&1") != 0) return true;
  const auto path = std::filesystem::temp_directory_path() / ("vandrel-rename-" + std::to_string(::getpid()) + ".pl");
  std::ofstream(path) << text;
  const std::string command = "perl -c " + path.string() + " >/dev/null 2>&1";
  const bool ok = std::system(command.c_str()) == 0;
  std::filesystem::remove(path);
  return ok;
}

struct EditRow {
  const char* name;
  const char* text;
  std::uint32_t line, character;
  const char* new_name;
  const char* expected; // the text after the edits
};

TEST(RenamePlan, EditsEveryUseAndNothingElse) {
  const std::vector<EditRow> rows = {
      {"lexical by a use", "my $count = 1;\nprint $count;\n", 1, 8, "total", "my $total = 1;\nprint $total;\n"},
      {"sigil given with the name", "my $count = 1;\nprint $count;\n", 0, 4, "$total", "my $total = 1;\nprint $total;\n"},
      {"inner my takes over only once declared", "my $x = 1;\n{ print $x; my $x = 2; print $x; }\nprint $x;\n", 0, 4,
       "y", "my $y = 1;\n{ print $y; my $x = 2; print $x; }\nprint $y;\n"},
      // perl -c on the old rename: `Global symbol "$mode" requires explicit
      // package name`; the inner `my $mode ||= 1` is its own variable.
      {"an inner my assigned in place is not the outer's use",
       "sub carry { my ($self, $mode) = @_; if ($self) { my $mode ||= 1; print $mode; } return $mode; }\n", 0, 24,
       "other",
       "sub carry { my ($self, $other) = @_; if ($self) { my $mode ||= 1; print $mode; } return $other; }\n"},
      // AnyEvent::Log: perl -c under strict rejects the old rename, which
      // edited the declaration alone (`Global symbol "$conf"` in the body).
      {"a my in a foreach list is the body's",
       "use strict;\nfor (my $conf = $ENV{X}) {\n  print \"($conf)\\n\", $conf;\n}\nforeach (my @l = (1, 2)) { print @l, $l[0]; }\n",
       1, 9, "s",
       "use strict;\nfor (my $s = $ENV{X}) {\n  print \"($s)\\n\", $s;\n}\nforeach (my @l = (1, 2)) { print @l, $l[0]; }\n"},
      // Dancer2::Plugin's `for (my $i = 1; my $caller = caller($i); $i++)`:
      // perl -c under strict rejected the old rename, which left the body's
      // `$caller` (prints c1, c2, outer).
      {"a my in a C-style loop's condition is the body's",
       "use strict;\nmy $caller = 'outer';\nfor (my $i = 1; my $caller = $i < 3 ? \"c$i\" : undef; $i++) { print $caller, \"\\n\" }\n"
       "print $caller, \"\\n\";\n",
       2, 20, "c",
       "use strict;\nmy $caller = 'outer';\nfor (my $i = 1; my $c = $i < 3 ? \"c$i\" : undef; $i++) { print $c, \"\\n\" }\n"
       "print $caller, \"\\n\";\n"},
      {"a my in a foreach list, the array", "use strict;\nforeach (my @l = (1, 2)) { print @l, $l[0]; } continue { print $#l }\n",
       1, 13, "m", "use strict;\nforeach (my @m = (1, 2)) { print @m, $m[0]; } continue { print $#m }\n"},
      // texi2any: the eval's literal names `$format` and an element of
      // `%formats_table`; left as they were, the program dies ("Can't use an
      // undefined value as a subroutine reference"), renamed it prints `c`.
      {"an eval joining literals that name it with a class name",
       "use strict;\nmy %formats_table = (x => {module => 'main'});\nmy $format = 'x';\nsub converter { 'c' }\n"
       "eval '$formats_table{$format}->{\\'converter\\'} = sub{'.\n  $formats_table{$format}->{'module'}\n"
       "  .'->converter(@_)};';\nprint $formats_table{$format}->{converter}->(), \"\\n\";\n",
       2, 4, "fmt",
       "use strict;\nmy %formats_table = (x => {module => 'main'});\nmy $fmt = 'x';\nsub converter { 'c' }\n"
       "eval '$formats_table{$fmt}->{\\'converter\\'} = sub{'.\n  $formats_table{$fmt}->{'module'}\n"
       "  .'->converter(@_)};';\nprint $formats_table{$fmt}->{converter}->(), \"\\n\";\n"},
      // Catalyst::Utils: the value in `use base qw/.../` is a class's name,
      // as after `package`; the eval's code names no variable.
      {"an eval string putting a value in a use base list",
       "use strict;\npackage Base1; sub hi { \"hi\" }\npackage main;\nmy $component = q(Base1);\nmy $pkg = q(Made);\n"
       "eval \"package $pkg; use base qw/$component/; 1;\" or die $@;\nprint Made->hi, \"\\n\";\n",
       3, 4, "c",
       "use strict;\npackage Base1; sub hi { \"hi\" }\npackage main;\nmy $c = q(Base1);\nmy $pkg = q(Made);\n"
       "eval \"package $pkg; use base qw/$c/; 1;\" or die $@;\nprint Made->hi, \"\\n\";\n"},
      // Left in the literal, `$v` is no variable there: the eval prints 0, not 1.
      {"an eval of literals naming it joined with a class name",
       "my $v = 1;\nmy $m = q(strict);\nprint eval q($v + ) . $m . q(->VERSION);\n", 0, 4, "w",
       "my $w = 1;\nmy $m = q(strict);\nprint eval q($w + ) . $m . q(->VERSION);\n"},
      {"an eval joining literals that name it, the hash",
       "use strict;\nmy %formats_table = (x => {module => 'main'});\nmy $format = 'x';\nsub converter { 'c' }\n"
       "eval '$formats_table{$format}->{\\'converter\\'} = sub{'.\n  $formats_table{$format}->{'module'}\n"
       "  .'->converter(@_)};';\nprint $formats_table{$format}->{converter}->(), \"\\n\";\n",
       1, 4, "t",
       "use strict;\nmy %t = (x => {module => 'main'});\nmy $format = 'x';\nsub converter { 'c' }\n"
       "eval '$t{$format}->{\\'converter\\'} = sub{'.\n  $t{$format}->{'module'}\n"
       "  .'->converter(@_)};';\nprint $t{$format}->{converter}->(), \"\\n\";\n"},
      // Contextual::Return: perl runs a use's list as code at compile time
      // (Deparse: `use overload (%impl, 'fallback', 1)`), so the variable
      // there is the lexical; left out, the rename was refused.
      {"a variable in a use list",
       "my %impl;\nBEGIN { %impl = ('\"\"' => sub { 'x' }); }\nuse overload %impl, fallback => 1;\nprint %impl ? 1 : 0;\n",
       0, 4, "ops",
       "my %ops;\nBEGIN { %ops = ('\"\"' => sub { 'x' }); }\nuse overload %ops, fallback => 1;\nprint %ops ? 1 : 0;\n"},
      {"a scalar in a use constant list", "my $level;\nBEGIN { $level = 2 }\nuse constant DEPTH => $level; # $level\nprint DEPTH;\n",
       0, 4, "depth", "my $depth;\nBEGIN { $depth = 2 }\nuse constant DEPTH => $depth; # $level\nprint DEPTH;\n"},
      {"array with element, slice and last index",
       "my @list = (1, 2, 3);\nmy $list = 0;\nprint $list[0], @list[1,2], $#list, $list;\n", 0, 4, "items",
       "my @items = (1, 2, 3);\nmy $list = 0;\nprint $items[0], @items[1,2], $#items, $list;\n"},
      {"scalar of an array's name touches no element",
       "my @list = (1, 2, 3);\nmy $list = 0;\nprint $list[0], $list;\n", 1, 4, "one",
       "my @list = (1, 2, 3);\nmy $one = 0;\nprint $list[0], $one;\n"},
      {"hash with element and slice", "my %h = (k => 1);\nprint $h{k}, @h{'k'};\n", 0, 4, "map",
       "my %map = (k => 1);\nprint $map{k}, @map{'k'};\n"},
      {"interpolated use", "my $name = 'x';\nprint \"hi $name\\n\";\n", 0, 4, "who",
       "my $who = 'x';\nprint \"hi $who\\n\";\n"},
      {"sub in main: declaration and call, not the comment", "sub greet { 1 }\n# greet here\ngreet();\n", 2, 1,
       "hello", "sub hello { 1 }\n# greet here\nhello();\n"},
      {"sub name only, never the sub keyword", "sub   greet\n{ 1 }\ngreet();\n", 0, 7, "hi", "sub   hi\n{ 1 }\nhi();\n"},
      // Perl reads on over `::` and over `'` before a word: `"$x's"` is
      // `$x::s`, and `$CPAN::Config` is no use of `$CPAN` (each prints "P P L"
      // and "kc" before and after).
      // A code block in a quantified group of a pattern in the eval's code
      // is no nested quantifier: the code is read and `$A` renamed in it
      // (prints 1 before and after).
      {"an eval heredoc with a code block in a quantified group",
       "my $A = 0;\neval <<'E';\nour $n = qr{ (?: a | (??{ 1 }) )* }x;\n$A = 1;\nE\nprint \"$A\\n\";\n", 0, 4, "B",
       "my $B = 0;\neval <<'E';\nour $n = qr{ (?: a | (??{ 1 }) )* }x;\n$B = 1;\nE\nprint \"$B\\n\";\n"},
      {"a string's name runs on over a package separator",
       "my $x = 'L';\n$x::s = 'P';\nprint \"$x's $x::s $x\\n\";\n", 0, 4, "y",
       "my $y = 'L';\n$x::s = 'P';\nprint \"$x's $x::s $y\\n\";\n"},
      {"a package variable named as another's package",
       "our $CPAN = 'c';\n$CPAN::Config = 'k';\nprint \"$CPAN::Config$CPAN\\n\", $CPAN'Config;\n", 0, 5, "Mirror",
       "our $Mirror = 'c';\n$CPAN::Config = 'k';\nprint \"$CPAN::Config$Mirror\\n\", $CPAN'Config;\n"},
      {"sub never edits a same-named variable", "our $run = 1;\nsub run { 1 }\nrun(); print $run, $main::run;\n", 1, 5,
       "go", "our $run = 1;\nsub go { 1 }\ngo(); print $run, $main::run;\n"},
      {"a sub whose name prefixes another", "sub foo { 1 }\nsub foobar { 2 }\nfoo(); foobar();\n", 0, 5, "baz",
       "sub baz { 1 }\nsub foobar { 2 }\nbaz(); foobar();\n"},
      {"a method of the variable's name is another thing", "my $tree = 1;\nmy $o = {};\nprint $tree, $o->tree;\n",
       0, 4, "t", "my $t = 1;\nmy $o = {};\nprint $t, $o->tree;\n"},
      {"foreach without my aliases the lexical", "use strict;\nmy $s = 0;\nfor $s (1, 2) { print $s; }\nprint $s;\n", 1, 4,
       "t", "use strict;\nmy $t = 0;\nfor $t (1, 2) { print $t; }\nprint $t;\n"},
      {"foreach without my, from inside the loop", "use strict;\nmy $s = 0;\nfor $s (1, 2) { print $s; }\nprint $s;\n", 2,
       23, "t", "use strict;\nmy $t = 0;\nfor $t (1, 2) { print $t; }\nprint $t;\n"},
      {"a comment with an apostrophe does not hide code", "# don't\nmy $v = 1;\nprint $v;\n", 2, 7, "w",
       "# don't\nmy $w = 1;\nprint $w;\n"},
      // Uses perl sees outside plain code: checked against perl's output for
      // both texts when the rows were written.
      {"interpolations in patterns: m//, s/// both sides, qr//, split",
       "my $pat = 'b';\nmy $t = 'abc';\nprint $1 if $t =~ m/($pat)/;\n(my $u = $t) =~ s/$pat/[$pat]/;\nprint qr/x$pat/, $u, split(/$pat/, $t), \"\\n\";\n",
       0, 4, "re",
       "my $re = 'b';\nmy $t = 'abc';\nprint $1 if $t =~ m/($re)/;\n(my $u = $t) =~ s/$re/[$re]/;\nprint qr/x$re/, $u, split(/$re/, $t), \"\\n\";\n"},
      {"a class after the name in a pattern is no subscript",
       "my $d = 'x';\nprint 'xy' =~ /$d[^a]/ ? 1 : 0, 'x]' =~ /$d[]]/ ? 1 : 0, \"\\n\";\n",
       0, 4, "e",
       "my $e = 'x';\nprint 'xy' =~ /$e[^a]/ ? 1 : 0, 'x]' =~ /$e[]]/ ? 1 : 0, \"\\n\";\n"},
      // Only the sub's slot is shared: renamed with its reference, `run()`
      // still prints "went".
      {"a glob given a reference to the sub", "sub go { \"went\" }\n*run = \\&go;\nprint run(), \"\\n\";\n", 0, 5,
       "walk", "sub walk { \"went\" }\n*run = \\&walk;\nprint run(), \"\\n\";\n"},
      {"a code reference called with &",
       "my $code = sub { 7 };\nmy $name = 'can';\nprint &$code(), &$code, main->$name('can') ? 1 : 0, \"\\n\";\n",
       0, 4, "f",
       "my $f = sub { 7 };\nmy $name = 'can';\nprint &$f(), &$f, main->$name('can') ? 1 : 0, \"\\n\";\n"},
      {"a method named by a scalar",
       "my $code = sub { 7 };\nmy $name = 'can';\nprint &$code(), &$code, main->$name('can') ? 1 : 0, \"\\n\";\n",
       1, 4, "m",
       "my $code = sub { 7 };\nmy $m = 'can';\nprint &$code(), &$code, main->$m('can') ? 1 : 0, \"\\n\";\n"},
      // The tree keeps a `use` list as text; the sub written there is code
      // all the same (both print "ma:2 outer").
      {"a lexical of a sub in a use list",
       "package P;\nuse overload\n   '\"\"' => sub {\n      my ($pkg, $line) = @{ $_[0]{caller} };\n"
       "      my $mod = \"m$pkg\";\n      \"$mod:$line\";\n   },\n   fallback => 1;\nmy $mod = 'outer';\n"
       "print bless({caller => ['a', 2]}, 'P'), \" $mod\\n\";\n",
       4, 9, "name",
       "package P;\nuse overload\n   '\"\"' => sub {\n      my ($pkg, $line) = @{ $_[0]{caller} };\n"
       "      my $name = \"m$pkg\";\n      \"$name:$line\";\n   },\n   fallback => 1;\nmy $mod = 'outer';\n"
       "print bless({caller => ['a', 2]}, 'P'), \" $mod\\n\";\n"},
      {"a lexical of a sub in a use list, from a use",
       "package P;\nuse overload\n   '\"\"' => sub {\n      my ($pkg, $line) = @{ $_[0]{caller} };\n"
       "      my $mod = \"m$pkg\";\n      \"$mod:$line\";\n   },\n   fallback => 1;\nmy $mod = 'outer';\n"
       "print bless({caller => ['a', 2]}, 'P'), \" $mod\\n\";\n",
       5, 12, "ln",
       "package P;\nuse overload\n   '\"\"' => sub {\n      my ($pkg, $ln) = @{ $_[0]{caller} };\n"
       "      my $mod = \"m$pkg\";\n      \"$mod:$ln\";\n   },\n   fallback => 1;\nmy $mod = 'outer';\n"
       "print bless({caller => ['a', 2]}, 'P'), \" $mod\\n\";\n"},
      // `$val` is the scalar wherever it stands, in code or any string
      // (both print "$val2").
      {"the scalar of an array's name in a string",
       "my @val = (1, 2);\nmy $tpl = q($val);\nprint $tpl, scalar(@val), \"\\n\";\n", 0, 4, "items",
       "my @items = (1, 2);\nmy $tpl = q($val);\nprint $tpl, scalar(@items), \"\\n\";\n"},
      {"declared in a while condition",
       "my @q = (1, 2);\nwhile (my $item = shift @q) { print $item; }\nif ((my $n = 2) > 1) { print $n; } elsif ($n) { print $n; } else { print $n; }\nfor (my $i = 0; $i < 2; $i++) { print $i; }\nprint \"\\n\";\n",
       1, 11, "it",
       "my @q = (1, 2);\nwhile (my $it = shift @q) { print $it; }\nif ((my $n = 2) > 1) { print $n; } elsif ($n) { print $n; } else { print $n; }\nfor (my $i = 0; $i < 2; $i++) { print $i; }\nprint \"\\n\";\n"},
      {"declared in an if condition, seen in elsif and else",
       "my @q = (1, 2);\nwhile (my $item = shift @q) { print $item; }\nif ((my $n = 2) > 1) { print $n; } elsif ($n) { print $n; } else { print $n; }\nfor (my $i = 0; $i < 2; $i++) { print $i; }\nprint \"\\n\";\n",
       2, 9, "k",
       "my @q = (1, 2);\nwhile (my $item = shift @q) { print $item; }\nif ((my $k = 2) > 1) { print $k; } elsif ($k) { print $k; } else { print $k; }\nfor (my $i = 0; $i < 2; $i++) { print $i; }\nprint \"\\n\";\n"},
      {"declared in a C-style for",
       "my @q = (1, 2);\nwhile (my $item = shift @q) { print $item; }\nif ((my $n = 2) > 1) { print $n; } elsif ($n) { print $n; } else { print $n; }\nfor (my $i = 0; $i < 2; $i++) { print $i; }\nprint \"\\n\";\n",
       3, 9, "j",
       "my @q = (1, 2);\nwhile (my $item = shift @q) { print $item; }\nif ((my $n = 2) > 1) { print $n; } elsif ($n) { print $n; } else { print $n; }\nfor (my $j = 0; $j < 2; $j++) { print $j; }\nprint \"\\n\";\n"},
      // A heredoc that does not interpolate holds text (perl prints
      // "1  $orig 2", "$orig" twice and "[1]" before and after the rename).
      {"the name in heredocs that do not interpolate",
       "my $orig = 1;\nmy $s = sprintf(<<'EOC' . <<\\EOD . <<~ 'EOE' . <<\"EOF\", 2);\n  $orig %s\nEOC\n$orig\nEOD\n  $orig\n  EOE\n[$orig]\nEOF\nprint $orig, $s;\n",
       0, 4, "o",
       "my $o = 1;\nmy $s = sprintf(<<'EOC' . <<\\EOD . <<~ 'EOE' . <<\"EOF\", 2);\n  $orig %s\nEOC\n$orig\nEOD\n  $orig\n  EOE\n[$o]\nEOF\nprint $o, $s;\n"},
      // Tie::File's `eval 'binmode($fh, $opts{discipline})'`: the literal is
      // the code, an element there the hash's (both print "1 2").
      {"an element in the code of a single-quoted eval",
       "my %opts = (d => 1, x => 2);\neval 'print $opts{d}, \" \"';\nprint $opts{x}, \"\\n\";\n", 0, 4, "o",
       "my %o = (d => 1, x => 2);\neval 'print $o{d}, \" \"';\nprint $o{x}, \"\\n\";\n"},
      // ttree: an escaped `\$` ends a heredoc's line and the next starts
      // with the name; perl prints "copy = \.png$ " there, no variable.
      {"an escaped sigil in a heredoc before a line starting with the name",
       "my $copy = [1];\nprint <<END;\ncopy = \\\\.png\\$ \ncopy = \\\\.gif\\$ \nEND\nprint @$copy;\n", 0, 4, "c",
       "my $c = [1];\nprint <<END;\ncopy = \\\\.png\\$ \ncopy = \\\\.gif\\$ \nEND\nprint @$c;\n"},
      // Left in `use subs`, the call before the body is a syntax error
      // (perl: "Number found where operator expected").
      // perl prints "<6> 7 1" before and after.
      {"braced elements in a string and a pattern",
       "my @a = (5, 6);\nmy %a = (k => 7);\nprint \"<${a[1]}> ${a{k}} \", 'x5' =~ /x${a[0]}/ ? 1 : 0, \"\\n\";\n", 0, 4,
       "b", "my @b = (5, 6);\nmy %a = (k => 7);\nprint \"<${b[1]}> ${a{k}} \", 'x5' =~ /x${b[0]}/ ? 1 : 0, \"\\n\";\n"},
      {"a sub predeclared by use subs", "use subs qw(go);\ngo 1;\nsub go { print @_, \"\\n\" }\n", 2, 5, "run",
       "use subs qw(run);\nrun 1;\nsub run { print @_, \"\\n\" }\n"},
      {"a comment naming the variable is left alone",
       "my $v = 1;\n# print $v here\nprint $v, \"\\n\";\n",
       0, 4, "w",
       "my $w = 1;\n# print $v here\nprint $w, \"\\n\";\n"},
      {"a forward declaration with the body",
       "sub twice($);\nprint twice 2, 3;\nprint \"\\n\";\nsub twice($) { 2 * $_[0] }\n",
       3, 5, "double",
       "sub double($);\nprint double 2, 3;\nprint \"\\n\";\nsub double($) { 2 * $_[0] }\n"},
      // A reference dereferenced with a subscript: both texts print "1 221a1".
      {"a hash reference's slice and element", "use strict;\nmy $h = {a => 1, b => 2};\nmy $r = [1, 2];\nmy @v = @$h{qw(a b)};\nprint \"@v\", $$r[1], $#$r, %$h{a}, \"\\n\";\n", 1, 4, "g", "use strict;\nmy $g = {a => 1, b => 2};\nmy $r = [1, 2];\nmy @v = @$g{qw(a b)};\nprint \"@v\", $$r[1], $#$r, %$g{a}, \"\\n\";\n"},
      {"an array reference's element and last index", "use strict;\nmy $h = {a => 1, b => 2};\nmy $r = [1, 2];\nmy @v = @$h{qw(a b)};\nprint \"@v\", $$r[1], $#$r, %$h{a}, \"\\n\";\n", 2, 4, "q", "use strict;\nmy $h = {a => 1, b => 2};\nmy $q = [1, 2];\nmy @v = @$h{qw(a b)};\nprint \"@v\", $$q[1], $#$q, %$h{a}, \"\\n\";\n"},
      // The code of `s///e`, kept as text by the tree: both texts print
      // "<a><b>" and "A12B12"; with the call left as it was perl reads
      // `tag $1` as the method call `$1->tag` and dies.
      {"a call in the code of s///e",
       "sub tag { \"<$_[0]>\" }\nmy $s = 'ab';\n$s =~ s/(\\w)/tag($1)/ge;\nprint $s, \"\\n\";\n", 0, 5, "wrap",
       "sub wrap { \"<$_[0]>\" }\nmy $s = 'ab';\n$s =~ s/(\\w)/wrap($1)/ge;\nprint $s, \"\\n\";\n"},
      // Code in an interpolated block of a string or pattern: both texts
      // print "<A>"; left as it was, perl reads `tag $s` as `$s->tag`.
      {"a call in an interpolated block of a string and a pattern",
       "sub tag { uc $_[0] }\nmy $s = 'a';\nprint \"<@{[tag $s]}>\\n\" if 'A' =~ /^\\Q@{[tag $s]}\\E$/;\n", 0, 5, "wrap",
       "sub wrap { uc $_[0] }\nmy $s = 'a';\nprint \"<@{[wrap $s]}>\\n\" if 'A' =~ /^\\Q@{[wrap $s]}\\E$/;\n"},
      {"s{}{}e over lines: the call without parentheses, not the key or the variable",
       "my %h = (tag => 1);\nmy $tag = 2;\nsub tag { uc $_[0] }\nmy $s = 'ab';\n$s =~ s{(\\w)}\n{ my $x = tag $1; $x . $h{tag} . $tag }ge;\nprint $s, \"\\n\";\n",
       2, 5, "wrap",
       "my %h = (tag => 1);\nmy $tag = 2;\nsub wrap { uc $_[0] }\nmy $s = 'ab';\n$s =~ s{(\\w)}\n{ my $x = wrap $1; $x . $h{tag} . $tag }ge;\nprint $s, \"\\n\";\n"},
      // Strings perl resolves to the sub: both texts print "wentwentwent11";
      // with the strings left as they were perl dies ("Can't use an
      // undefined value as a subroutine reference").
      {"strings given to can, symbolic code references and globs",
       "sub go { 'went' }\nmy $c = __PACKAGE__->can(\"go\");\nmy $f = \\&{\"go\"};\nmy $g = *{\"main::go\"}{CODE};\n"
       "print $c->(), $f->(), $g->(), defined &{'go'} ? 1 : 0, main->can(qw(go)) ? 1 : 0, \"\\n\";\n",
       0, 5, "run",
       "sub run { 'went' }\nmy $c = __PACKAGE__->can(\"run\");\nmy $f = \\&{\"run\"};\nmy $g = *{\"main::run\"}{CODE};\n"
       "print $c->(), $f->(), $g->(), defined &{'run'} ? 1 : 0, main->can(qw(run)) ? 1 : 0, \"\\n\";\n"},
      // `__PACKAGE__->go` is the package's own method: both texts print
      // "wentwent"; left as it was, perl dies ("Can't locate object method").
      {"a method called on __PACKAGE__",
       "sub go { \"went\" }\nprint __PACKAGE__->go, main->go, \"\\n\" unless !__PACKAGE__->go;\n", 0, 5, "run",
       "sub run { \"went\" }\nprint __PACKAGE__->run, main->run, \"\\n\" unless !__PACKAGE__->run;\n"},
      // Hash keys and a compared string are no names: both print "went220".
      {"hash keys and compared strings stay",
       "sub go { 'went' }\nmy %h = (go => 1, 'go' => 2);\nprint go(), $h{go}, $h{'go'}, $0 eq 'go' ? 1 : 0, \"\\n\";\n", 0,
       5, "run",
       "sub run { 'went' }\nmy %h = (go => 1, 'go' => 2);\nprint run(), $h{go}, $h{'go'}, $0 eq 'go' ? 1 : 0, \"\\n\";\n"},
      // A sub named like a builtin: the plain call is the builtin (perl -c
      // rejects the text with every `reverse` renamed); both print
      // "[2 1 main]43[6 5]" and "[8 7]".
      {"a sub named like a builtin: methods, & and \\& calls, never the builtin",
       "sub reverse { my @r = reverse @_; \"[@r]\" }\nprint main->reverse(1, 2), reverse(3, 4), &reverse(5, 6), \"\\n\";\n"
       "my $r = \\&reverse;\nprint $r->(7, 8), \"\\n\";\n",
       0, 5, "flip",
       "sub flip { my @r = reverse @_; \"[@r]\" }\nprint main->flip(1, 2), reverse(3, 4), &flip(5, 6), \"\\n\";\n"
       "my $r = \\&flip;\nprint $r->(7, 8), \"\\n\";\n"},
      // POSIX's names are no functions of perl's (`prototype("CORE::setgid")`
      // dies): the calls are the subs', and both texts print "[1]".
      {"a sub named like a POSIX function: its plain calls are the sub's",
       "sub setgid { \"[@_]\" }\nprint setgid(1), \"\\n\";\n", 0, 5, "grp",
       "sub grp { \"[@_]\" }\nprint grp(1), \"\\n\";\n"},
      // With the feature on, `say("x")` is perl's own: both texts print "x".
      {"a sub named like a feature's keyword where the feature is on",
       "use feature 'say';\nsub say { print \"sub\\n\" }\nsay(\"x\");\n", 1, 5, "tell",
       "use feature 'say';\nsub tell { print \"sub\\n\" }\nsay(\"x\");\n"},
      // perl reads `${x}` as `$x`, in code and in strings (perl
      // -MO=Deparse,-p: `print($x, "$x\\n")`).
      {"a braced name in code and in a string", "my $x = 1;\nprint ${x}, \"${x}\\n\";\n", 0, 4, "y",
       "my $y = 1;\nprint ${y}, \"${y}\\n\";\n"},
      // In a string `${m}[0]` is `$m` before "[0]": both texts print "a[0]".
      {"a braced name before a bracket in a string", "my $m = 'a';\nmy @m = (7);\nprint \"${m}[0]\\n\";\n", 0, 4, "n",
       "my $n = 'a';\nmy @m = (7);\nprint \"${n}[0]\\n\";\n"},
      // Names built in strings for globs and stashes: every text prints
      // "went go 1 main::go".
      {"a lexical after a package in an interpolated glob name",
       "use strict;\nmy $class = 'main';\nmy $key = 'go';\nno strict 'refs';\n*{\"${class}::$key\"} = sub { \"went ${key}\" };\n"
       "print main->go, \" \", scalar keys %{\"${class}::\"} > 0 ? 1 : 0, \" ${class}::$key\", \"\\n\";\n",
       2, 4, "name",
       "use strict;\nmy $class = 'main';\nmy $name = 'go';\nno strict 'refs';\n*{\"${class}::$name\"} = sub { \"went ${name}\" };\n"
       "print main->go, \" \", scalar keys %{\"${class}::\"} > 0 ? 1 : 0, \" ${class}::$name\", \"\\n\";\n"},
      {"a lexical braced before a package separator",
       "use strict;\nmy $class = 'main';\nmy $key = 'go';\nno strict 'refs';\n*{\"${class}::$key\"} = sub { \"went ${key}\" };\n"
       "print main->go, \" \", scalar keys %{\"${class}::\"} > 0 ? 1 : 0, \" ${class}::$key\", \"\\n\";\n",
       1, 4, "pkg",
       "use strict;\nmy $pkg = 'main';\nmy $key = 'go';\nno strict 'refs';\n*{\"${pkg}::$key\"} = sub { \"went ${key}\" };\n"
       "print main->go, \" \", scalar keys %{\"${pkg}::\"} > 0 ? 1 : 0, \" ${pkg}::$key\", \"\\n\";\n"},
      // A string `eval` runs as code in the variable's scope: an escaped
      // sigil in a double-quoted one, any in a single-quoted one. Each pair
      // of texts prints the same ("x1", "6"); left as it was, the
      // renamed text's eval fails under strict.
      {"a use escaped in a string eval runs", "use strict;\nmy $path = 'x';\nmy $r = eval \"\\$path . 1\";\nprint \"$r\\n\";\n",
       1, 4, "file", "use strict;\nmy $file = 'x';\nmy $r = eval \"\\$file . 1\";\nprint \"$r\\n\";\n"},
      {"a use in a single-quoted string eval runs",
       "use strict;\nmy $n = 2;\nprint eval 'f($n)', \"\\n\";\nsub f { $_[0] * 3 }\n", 1, 4, "m",
       "use strict;\nmy $m = 2;\nprint eval 'f($m)', \"\\n\";\nsub f { $_[0] * 3 }\n"},
      {"code a string eval runs", "my $x = 1;\neval 'print $x';\n", 0, 4, "y", "my $y = 1;\neval 'print $y';\n"},
      // Tk::ColorSelect's: the values glued to `0x` stand as names, the code
      // around them is known and names `$red` (both print 41).
      {"an escaped use in an eval string interpolating values as names",
       "use strict;\nmy ($red, $green) = (q(1f), q(0a));\neval \"\\$red = 0x$red; \\$green = 0x$green;\";\n"
       "print $red + $green, \"\\n\";\n",
       1, 5, "r",
       "use strict;\nmy ($r, $green) = (q(1f), q(0a));\neval \"\\$r = 0x$r; \\$green = 0x$green;\";\n"
       "print $r + $green, \"\\n\";\n"},
      // A string eval in the variable's reach compiles its string where the
      // lexical is seen: `\$app` there is a use.
      {"a string eval's code names the lexical", "my $app = 1;\nmy $r = eval \"\\$app + 1\";\n", 0, 4, "y",
       "my $y = 1;\nmy $r = eval \"\\$y + 1\";\n"},
      // The data section is text the program reads (a grammar naming its
      // own `$text`): both texts print "x{ f($text) }".
      {"a name in the data section", "my $text = 'x';\nprint $text, <DATA>;\n__DATA__\n{ f($text) }\n", 0, 4, "t",
       "my $t = 'x';\nprint $t, <DATA>;\n__DATA__\n{ f($text) }\n"},
      // A variable a pattern or string interpolates is a use even where an
      // eval runs a string: the string holds its value, not its name. Both
      // texts print "'a' 'b'22" and deparse alike. (Text made at run time,
      // `eval($code)`, may name any variable in scope: refused below.)
      {"an interpolated braced name where an eval runs a string",
       "use strict;\nmy $q = \"'\";\nmy $code = '2';\n"
       "print join(' ', map { /^${q}.+${q}$/ ? $_ : \"$q$_$q\" } 'a', \"'b'\"), eval('2'), $code, \"\\n\";\n",
       1, 4, "r",
       "use strict;\nmy $r = \"'\";\nmy $code = '2';\n"
       "print join(' ', map { /^${r}.+${r}$/ ? $_ : \"$r$_$r\" } 'a', \"'b'\"), eval('2'), $code, \"\\n\";\n"},
      // `local` gives the package variable a new value: both texts print
      // "1 2", "0" and "1 1", and deparse alike with the name mapped back.
      {"a package variable given a value by local, and its uses after it",
       "use strict;\nour @X = (1);\nsub f { local @X = (@X, 2); print \"@X\\n\"; { local @X; print scalar(@X), \"\\n\" } }\n"
       "f(); print \"@X $X[0]\\n\";\n",
       1, 5, "Y",
       "use strict;\nour @Y = (1);\nsub f { local @Y = (@Y, 2); print \"@Y\\n\"; { local @Y; print scalar(@Y), \"\\n\" } }\n"
       "f(); print \"@Y $Y[0]\\n\";\n"},
      // Shapes perl reads plainly that were refused: each pair of texts
      // prints the same and deparses alike (perl -MO=Deparse,-p) once the
      // new name is read back; in a string `$args {` is `$args` and text,
      // `%s` is never a hash, and code in a string no eval in the
      // variable's reach runs cannot see it.
      {"an element given a value by local: its variable is a use",
       "use strict;\nmy $self = {running => 0};\nsub t { my $self = shift; local $self->{running} = 1 unless $self->{running}; print $self->{running}; }\nt($self); print $self->{running}, \"\\n\";\n",
       2, 12, "me",
       "use strict;\nmy $self = {running => 0};\nsub t { my $me = shift; local $me->{running} = 1 unless $me->{running}; print $me->{running}; }\nt($self); print $self->{running}, \"\\n\";\n"},
      {"a sprintf format's %s is no hash",
       "use strict;\nmy ($s, $m) = (1, 2);\nprintf '%s %s' . \"\\n\", $s, $m;\nprintf \"%s\\n\", $s;\n",
       1, 5, "sec",
       "use strict;\nmy ($sec, $m) = (1, 2);\nprintf '%s %s' . \"\\n\", $sec, $m;\nprintf \"%s\\n\", $sec;\n"},
      {"a loop's continue block",
       "use strict;\nmy $d = 'a.b.c';\nwhile ($d) { print \"$d\\n\" }\ncontinue { $d =~ s/^[^.]*\\.*// }\n",
       1, 4, "e",
       "use strict;\nmy $e = 'a.b.c';\nwhile ($e) { print \"$e\\n\" }\ncontinue { $e =~ s/^[^.]*\\.*// }\n"},
      {"a reference to a reference, dereferenced twice",
       "use strict;\nmy $c = \\[1];\npush @$$c, 2;\nprint scalar(@$$c), \" $$c->[1]\\n\";\n",
       1, 4, "r",
       "use strict;\nmy $r = \\[1];\npush @$$r, 2;\nprint scalar(@$$r), \" $$r->[1]\\n\";\n"},
      {"a declaration of the name inside the statement's own sub",
       "use strict;\nmy $g = sub { my $g = 2; $g * 3 };\nprint $g->(), \"\\n\";\n",
       1, 4, "h",
       "use strict;\nmy $h = sub { my $g = 2; $g * 3 };\nprint $h->(), \"\\n\";\n"},
      {"a brace after blanks in a string is text",
       "use strict;\nmy $args = 'a';\nmy %args = (x => 1);\nprint \"{ $args { $args{x} }\\n\";\n",
       1, 4, "list",
       "use strict;\nmy $list = 'a';\nmy %args = (x => 1);\nprint \"{ $list { $args{x} }\\n\";\n"},
      {"code in strings no eval here runs",
       "use strict;\nmy $self = 1;\nmy $prepend = 'my $self = 2;' . q{ $self } . \"\\$self\";\nprint $self, $prepend, \"\\n\";\n",
       1, 4, "me",
       "use strict;\nmy $me = 1;\nmy $prepend = 'my $self = 2;' . q{ $self } . \"\\$self\";\nprint $me, $prepend, \"\\n\";\n"},
      // perl scopes a `my` in a condition to its `if`: both texts print
      // "35", and deparse alike with the name read back.
      {"a declaration in an if's condition ends with the if: the outer variable after it",
       "use strict;\nsub f {\n  my $id;\n  if ($id = shift) { return $id }\n  if (my $id = shift) { return $id }\n  $id = 3;\n  return $id;\n}\nprint f(0, 0), f(0, 5), \"\\n\";\n",
       2, 6, "k",
       "use strict;\nsub f {\n  my $k;\n  if ($k = shift) { return $k }\n  if (my $id = shift) { return $id }\n  $k = 3;\n  return $k;\n}\nprint f(0, 0), f(0, 5), \"\\n\";\n"},
      {"a declaration in an if's condition: its own uses only",
       "use strict;\nsub f {\n  my $id;\n  if ($id = shift) { return $id }\n  if (my $id = shift) { return $id }\n  $id = 3;\n  return $id;\n}\nprint f(0, 0), f(0, 5), \"\\n\";\n",
       4, 11, "k",
       "use strict;\nsub f {\n  my $id;\n  if ($id = shift) { return $id }\n  if (my $k = shift) { return $k }\n  $id = 3;\n  return $id;\n}\nprint f(0, 0), f(0, 5), \"\\n\";\n"},
      // A bare word after the sub's declaration is a call (a constant,
      // `eval { L }`); a key (`K =>`, `$h{K}`) is a string. Each pair prints
      // "5" and deparses alike (perl -MO=Deparse,-p) with the name read back.
      {"a bare word calling a sub declared before it",
       "use strict;\nsub K () { 1 }\nsub L { 3 }\nmy %h = (K => 2);\nprint +(2 & K) + $h{K} + eval { L }, \"\\n\";\n",
       1, 4, "Z",
       "use strict;\nsub Z () { 1 }\nsub L { 3 }\nmy %h = (K => 2);\nprint +(2 & Z) + $h{K} + eval { L }, \"\\n\";\n"},
      // `load $o` after `sub load` is a call (perl -MO=Deparse,-p prints
      // `load($o)`); left as it was, perl reads `$o->load`. Both print
      // "loaded x".
      {"a declared sub called with a scalar and no parentheses",
       "use strict;\nsub load { print \"loaded $_[0]\\n\" }\nmy $o = \"x\";\nload $o if defined $o;\n", 1, 5, "fetch",
       "use strict;\nsub fetch { print \"loaded $_[0]\\n\" }\nmy $o = \"x\";\nfetch $o if defined $o;\n"},
      {"a bare word alone in an eval block",
       "use strict;\nsub K () { 1 }\nsub L { 3 }\nmy %h = (K => 2);\nprint +(2 & K) + $h{K} + eval { L }, \"\\n\";\n",
       2, 4, "M",
       "use strict;\nsub K () { 1 }\nsub M { 3 }\nmy %h = (K => 2);\nprint +(2 & K) + $h{K} + eval { M }, \"\\n\";\n"},
      // An invocant of the sub's name after its declaration is a call (perl
      // -MO=Deparse,-p prints `gen()->q1(1)`, qualified or not); `gen::` is
      // the class. Both texts print "c1c20"; with the invocants left, perl
      // dies calling `q1` on the class `gen`.
      {"a bare word invocant calling a sub declared before it",
       "use strict;\nsub q1 { \"c$_[1]\" }\nsub gen { bless {}, \"main\" }\n"
       "print gen->q1(1), main::gen ->q1(2), (gen::->can(\"q1\") ? 3 : 0), \"\\n\";\n",
       2, 4, "make",
       "use strict;\nsub q1 { \"c$_[1]\" }\nsub make { bless {}, \"main\" }\n"
       "print make->q1(1), main::make ->q1(2), (gen::->can(\"q1\") ? 3 : 0), \"\\n\";\n"},
      // A glob given a reference to an array aliases the package's array:
      // both texts print "1 2 2"; with the glob left as it was, the renamed
      // array stays empty and the program prints " ".
      {"a glob aliasing the package array",
       "use strict;\npackage Other; our @set = (1, 2);\npackage main;\nour @set;\n*set = \\@Other::set;\nprint \"@set $set[1]\\n\";\n",
       3, 5, "list",
       "use strict;\npackage Other; our @set = (1, 2);\npackage main;\nour @list;\n*list = \\@Other::set;\nprint \"@list $list[1]\\n\";\n"},
      // A string's subscript is code perl compiles: `"$self->[STATE]"` calls
      // the constant (perl -MO=Deparse,-p prints `$self->[1]`), while a bare
      // key alone in braces, `-STATE` too, is a string. Both texts print
      // "6 7 k m c".
      {"a constant in a string's subscript",
       "use strict;\nsub STATE () { 1 }\nmy $self = [5, 6, 7];\nmy %h = (STATE => 'k', -STATE => 'm', 1 => 'c');\n"
       "print \"$self->[STATE] @$self[STATE + 1] $h{STATE} $h{-STATE} $h{STATE()}\\n\";\n",
       1, 5, "PHASE",
       "use strict;\nsub PHASE () { 1 }\nmy $self = [5, 6, 7];\nmy %h = (STATE => 'k', -STATE => 'm', 1 => 'c');\n"
       "print \"$self->[PHASE] @$self[PHASE + 1] $h{STATE} $h{-STATE} $h{PHASE()}\\n\";\n"},
      // In a pattern `->[` is a subscript too (POE::Filter::Line's
      // `s/^(.*?)$self->[INPUT_REGEXP]//s`; left, strict says `Bareword
      // "RX" not allowed`); both texts print "ok a-".
      {"a constant in a pattern's subscript after an arrow",
       "use strict;\nsub RX () { 1 }\nmy $self = [q(a), q(b+)];\nprint \"ok \" if \"abb\" =~ /a$self->[RX]/;\n"
       "(my $s = \"abb\") =~ s/$self->[RX]/-/;\nprint \"$s\\n\";\n",
       1, 5, "PHASE",
       "use strict;\nsub PHASE () { 1 }\nmy $self = [q(a), q(b+)];\nprint \"ok \" if \"abb\" =~ /a$self->[PHASE]/;\n"
       "(my $s = \"abb\") =~ s/$self->[PHASE]/-/;\nprint \"$s\\n\";\n"},
      // A `use` list's code reference is the sub: both texts print "1" and
      // deparse alike; with `\&bool` left, perl declares an empty `sub bool`.
      {"a code reference in a use list",
       "use strict;\nsub bool { 1 }\nuse overload 'bool' => \\&bool, '0+' => \\&main::bool;\nprint \"1\\n\";\n",
       1, 5, "truth",
       "use strict;\nsub truth { 1 }\nuse overload 'bool' => \\&truth, '0+' => \\&main::truth;\nprint \"1\\n\";\n"},
      // A call in a sub a `use` list holds: both texts print "m1"; left as
      // it was, perl reads `main::pm ${...}` as a method call on the object.
      {"a call in a sub of a use list",
       "sub pm { \"m$_[0]\" }\nuse overload q(\"\") => sub { main::pm ${ $_[0] } };\nmy $v = 1;\nmy $o = bless \\$v;\n"
       "print \"$o\\n\";\n",
       0, 5, "qm",
       "sub qm { \"m$_[0]\" }\nuse overload q(\"\") => sub { main::qm ${ $_[0] } };\nmy $v = 1;\nmy $o = bless \\$v;\n"
       "print \"$o\\n\";\n"},
      // perl introduces a `my` after its statement: in `my @parts = @parts`
      // the right side is the outer array. Each pair prints the same ("23")
      // and deparses alike (perl -MO=Deparse,-p) with the name read back.
      {"an inner declaration initialised from the outer variable: the outer's rename edits the initialiser",
       "use strict;\nmy @parts = (1, 2, 3);\nfor my $i (1) {\n  my @parts = @parts;\n  shift @parts;\n  print scalar(@parts);\n}\n"
       "print scalar(@parts), \"\\n\";\n",
       1, 4, "list",
       "use strict;\nmy @list = (1, 2, 3);\nfor my $i (1) {\n  my @parts = @list;\n  shift @parts;\n  print scalar(@parts);\n}\n"
       "print scalar(@list), \"\\n\";\n"},
      {"an outer parameter named in the inner declaration's initialiser",
       "use strict;\nsub f {\n  my ($self, $thing) = @_;\n  if (ref $thing) {\n    my $thing = $thing->{id};\n    return $thing;\n  }\n"
       "  return $thing;\n}\nprint f(1, {id => 2}), f(1, 3), \"\\n\";\n",
       2, 14, "t",
       "use strict;\nsub f {\n  my ($self, $t) = @_;\n  if (ref $t) {\n    my $thing = $t->{id};\n    return $thing;\n  }\n"
       "  return $t;\n}\nprint f(1, {id => 2}), f(1, 3), \"\\n\";\n"},
      {"the inner declaration: its initialiser's name is the outer's, left as it is",
       "use strict;\nsub f {\n  my ($self, $thing) = @_;\n  if (ref $thing) {\n    my $thing = $thing->{id};\n    return $thing;\n  }\n"
       "  return $thing;\n}\nprint f(1, {id => 2}), f(1, 3), \"\\n\";\n",
       4, 8, "inner",
       "use strict;\nsub f {\n  my ($self, $thing) = @_;\n  if (ref $thing) {\n    my $inner = $thing->{id};\n    return $inner;\n  }\n"
       "  return $thing;\n}\nprint f(1, {id => 2}), f(1, 3), \"\\n\";\n"},
      // A string never interpolates `%`: `"%$map{$k}"` is "%" and an element
      // of `%map`, while `%$map{a}` in code slices the scalar `$map`. Both
      // texts print "%x %xay" and deparse alike.
      {"an element after a % in a string",
       "use strict;\nmy %map = (a => 'x');\nmy $map = {a => 'y'};\nfor my $k ('a') { print \"%$map{$k} %$map{a}\", %$map{a}, \"\\n\"; }\n",
       1, 4, "fmt",
       "use strict;\nmy %fmt = (a => 'x');\nmy $map = {a => 'y'};\nfor my $k ('a') { print \"%$fmt{$k} %$fmt{a}\", %$map{a}, \"\\n\"; }\n"},
      // Dereference blocks in code and strings: every text prints "2ass1 2s".
      {"uses inside dereference blocks",
       "use strict;\nmy $h = {a => [1, 2]};\nmy $r = \\'s';\n"
       "print scalar @{ $h->{a} }, join(',', sort keys %{ $h }), ${ $r }, ${$r}, \"@{ $h->{a} }\", \"${ $r }\", \"\\n\";\n",
       1, 4, "g",
       "use strict;\nmy $g = {a => [1, 2]};\nmy $r = \\'s';\n"
       "print scalar @{ $g->{a} }, join(',', sort keys %{ $g }), ${ $r }, ${$r}, \"@{ $g->{a} }\", \"${ $r }\", \"\\n\";\n"},
      {"a scalar dereferenced in braces",
       "use strict;\nmy $h = {a => [1, 2]};\nmy $r = \\'s';\n"
       "print scalar @{ $h->{a} }, join(',', sort keys %{ $h }), ${ $r }, ${$r}, \"@{ $h->{a} }\", \"${ $r }\", \"\\n\";\n",
       2, 4, "q",
       "use strict;\nmy $h = {a => [1, 2]};\nmy $q = \\'s';\n"
       "print scalar @{ $h->{a} }, join(',', sort keys %{ $h }), ${ $q }, ${$q}, \"@{ $h->{a} }\", \"${ $q }\", \"\\n\";\n"},
      // Braced names perl interpolates where the table records no use: in a
      // pattern, in a string inside `${\ ...}`, in the code and the string of
      // a glob's braces. Each pair prints the same ("a ax ${hdr}", "A", "6")
      // and deparses alike (perl -MO=Deparse,-p) with the name read back;
      // the escaped `\${hdr}` is text.
      {"a braced name in a pattern and a string",
       "use strict;\nmy $hdr = 'a';\nmy %h = (a => 1, b => 2);\n"
       "print grep(/^${hdr}$/, sort keys %h), \" ${hdr}x \\${hdr}\\n\";\n",
       1, 4, "k",
       "use strict;\nmy $k = 'a';\nmy %h = (a => 1, b => 2);\n"
       "print grep(/^${k}$/, sort keys %h), \" ${k}x \\${hdr}\\n\";\n"},
      {"a braced name in a string that names a method",
       "use strict;\nsub a_parts { 'A' }\nmy $section = 'a';\nprint main->${\\\"${section}_parts\"}, \"\\n\";\n", 2, 4,
       "s", "use strict;\nsub a_parts { 'A' }\nmy $s = 'a';\nprint main->${\\\"${s}_parts\"}, \"\\n\";\n"},
      {"code and a string in a glob's braces",
       "use strict;\nfor my $k ('one') {\n  no strict 'refs';\n  *{$k} = sub { 1 };\n  *{ $k . \"_raw\" } = sub { 2 };\n"
       "  *{\"${k}_x\"} = sub { 3 };\n}\nprint one() + one_raw() + one_x(), \"\\n\";\n",
       1, 8, "n",
       "use strict;\nfor my $n ('one') {\n  no strict 'refs';\n  *{$n} = sub { 1 };\n  *{ $n . \"_raw\" } = sub { 2 };\n"
       "  *{\"${n}_x\"} = sub { 3 };\n}\nprint one() + one_raw() + one_x(), \"\\n\";\n"},
      // The code of a `${\ ...}` block in a pattern: `\$self` there is a
      // reference, not text (both print "yes b b").
      {"a code block in a pattern",
       "use strict;\nsub pat { 'b' }\nmy $self = bless {};\n"
       "print \"yes ${\\ $self->pat} @{[ $self->pat ]}\\n\" if 'abc' =~ m/${\\$self->pat}/;\n",
       2, 4, "me",
       "use strict;\nsub pat { 'b' }\nmy $me = bless {};\n"
       "print \"yes ${\\ $me->pat} @{[ $me->pat ]}\\n\" if 'abc' =~ m/${\\$me->pat}/;\n"},
      // The replacement of an `s///e` is code: `$esc[...]` is an element of
      // `@esc` (both print "onezero").
      {"an element in a substitution's code",
       "use strict;\nmy @esc = ('zero', 'one');\nmy $t = \"\\x01\\x00\";\n$t =~ s/([\\x00-\\x01])/$esc[ord($1)]/ge;\n"
       "print \"$t\\n\";\n",
       1, 4, "names",
       "use strict;\nmy @names = ('zero', 'one');\nmy $t = \"\\x01\\x00\";\n$t =~ s/([\\x00-\\x01])/$names[ord($1)]/ge;\n"
       "print \"$t\\n\";\n"},
      // Code naming the method to call (`->${ \( ... ) }`), and `#info` in a
      // pattern, which is text (both print "A <!-- x-->").
      {"uses in the block that names a method",
       "use strict;\nsub acc { 'A' }\nmy $info = {x => {accessor => 'acc'}};\nmy $self = bless {};\nmy $t = '<!--#info-->';\n"
       "$t =~ s/<!--#info/<!-- x/;\n"
       "print $self->${ \\( defined $info->{x}{accessor} ? $info->{x}{accessor} : 'acc' ) }, \" $t\\n\";\n",
       2, 4, "meta",
       "use strict;\nsub acc { 'A' }\nmy $meta = {x => {accessor => 'acc'}};\nmy $self = bless {};\nmy $t = '<!--#info-->';\n"
       "$t =~ s/<!--#info/<!-- x/;\n"
       "print $self->${ \\( defined $meta->{x}{accessor} ? $meta->{x}{accessor} : 'acc' ) }, \" $t\\n\";\n"},
      // `${x}[0]` in a pattern or a string is `$x` before text (both print
      // "yes b[0]"); `$k[0]` in a glob's code is an element of `@k` (both
      // print "1").
      {"a braced name before brackets in a pattern",
       "use strict;\nmy @x = ('z');\nmy $x = 'b';\nprint \"yes ${x}[0]\\n\" if 'b0' =~ /^${x}[0]/;\n", 2, 4, "y",
       "use strict;\nmy @x = ('z');\nmy $y = 'b';\nprint \"yes ${y}[0]\\n\" if 'b0' =~ /^${y}[0]/;\n"},
      {"an element in a glob's code is the array's: the scalar",
       "use strict;\nno strict 'refs';\nmy @k = ('one');\nmy $k = 'two';\n*{$k[0]} = sub { 1 };\nprint one(), \"\\n\";\n", 3,
       4, "j", "use strict;\nno strict 'refs';\nmy @k = ('one');\nmy $j = 'two';\n*{$k[0]} = sub { 1 };\nprint one(), \"\\n\";\n"},
      // `const my $X => ...` is `&const(\my $X, ...)` (perl -MO=Deparse,-p):
      // a lexical like any other. The stand-in for Const::Fast keeps the
      // text self-contained; each pair prints "eex121".
      {"a lexical declared through a read-only wrapper, from its declaration",
       "use strict;\nBEGIN { $INC{'Const/Fast.pm'} = 1 }\n"
       "sub const (\\[$@%]@) { my ($r, @v) = @_; ref $r eq 'ARRAY' ? (@$r = @v) : ($$r = $v[0]) }\n"
       "use Const::Fast;\nconst my $EMPTY => 'e';\nconst my @L => (1, 2);\nprint $EMPTY, \"${EMPTY}x\", @L, $L[0], \"\\n\";\n",
       4, 10, "E",
       "use strict;\nBEGIN { $INC{'Const/Fast.pm'} = 1 }\n"
       "sub const (\\[$@%]@) { my ($r, @v) = @_; ref $r eq 'ARRAY' ? (@$r = @v) : ($$r = $v[0]) }\n"
       "use Const::Fast;\nconst my $E => 'e';\nconst my @L => (1, 2);\nprint $E, \"${E}x\", @L, $L[0], \"\\n\";\n"},
      {"a lexical declared through a read-only wrapper, from an element",
       "use strict;\nBEGIN { $INC{'Const/Fast.pm'} = 1 }\n"
       "sub const (\\[$@%]@) { my ($r, @v) = @_; ref $r eq 'ARRAY' ? (@$r = @v) : ($$r = $v[0]) }\n"
       "use Const::Fast;\nconst my $EMPTY => 'e';\nconst my @L => (1, 2);\nprint $EMPTY, \"${EMPTY}x\", @L, $L[0], \"\\n\";\n",
       6, 28, "K",
       "use strict;\nBEGIN { $INC{'Const/Fast.pm'} = 1 }\n"
       "sub const (\\[$@%]@) { my ($r, @v) = @_; ref $r eq 'ARRAY' ? (@$r = @v) : ($$r = $v[0]) }\n"
       "use Const::Fast;\nconst my $EMPTY => 'e';\nconst my @K => (1, 2);\nprint $EMPTY, \"${EMPTY}x\", @K, $K[0], \"\\n\";\n"},
      {"an element in a glob's code is the array's: the array",
       "use strict;\nno strict 'refs';\nmy @k = ('one');\nmy $k = 'two';\n*{$k[0]} = sub { 1 };\nprint one(), \"\\n\";\n", 2,
       4, "m", "use strict;\nno strict 'refs';\nmy @m = ('one');\nmy $k = 'two';\n*{$m[0]} = sub { 1 };\nprint one(), \"\\n\";\n"},
      // perl skips blanks before a subscript in code: `$Daily { $Ticket }`
      // is an element of `%Daily`, `print $list [1]` prints `$list[1]`
      // (both print "23", renamed or not).
      {"a subscript after blanks in code",
       "use strict;\nmy %Daily;\nmy $Ticket = 'a';\n$Daily { $Ticket } += 3;\nmy @list = (1, 2);\n"
       "print $list [1], $Daily{a}, \"\\n\";\n",
       1, 4, "Weekly",
       "use strict;\nmy %Weekly;\nmy $Ticket = 'a';\n$Weekly { $Ticket } += 3;\nmy @list = (1, 2);\n"
       "print $list [1], $Weekly{a}, \"\\n\";\n"},
      {"a subscript after blanks in code: the array",
       "use strict;\nmy @list = (1, 2);\nprint $list [1], \"\\n\";\n", 1, 4, "items",
       "use strict;\nmy @items = (1, 2);\nprint $items [1], \"\\n\";\n"},
      // In a pattern perl weighs the bracket: Deparse prints
      // `/^bts_\Q$command[$index]\E/` (an element) and `/${x}[ab]/` (`$x`
      // before a character class); both programs print "yes" and "1".
      {"an element in a pattern",
       "use strict;\nmy @command = ('go');\nmy $index = 0;\nprint \"yes\\n\" if 'bts_go' =~ /^bts_\\Q$command[$index]\\E/;\n",
       1, 4, "cmd",
       "use strict;\nmy @cmd = ('go');\nmy $index = 0;\nprint \"yes\\n\" if 'bts_go' =~ /^bts_\\Q$cmd[$index]\\E/;\n"},
      {"a scalar before a character class in a pattern",
       "use strict;\nmy @x = ('z');\nmy $x = 'a';\nprint \"1\\n\" if 'ab' =~ /$x[ab]/;\n", 2, 4, "y",
       "use strict;\nmy @x = ('z');\nmy $y = 'a';\nprint \"1\\n\" if 'ab' =~ /$y[ab]/;\n"},
      // `$#line` in a pattern is the last index of `@line` (Deparse keeps
      // `{$#line}`; both print "a b c|2").
      {"a last index in a pattern",
       "my @line = (1, 2, 3);\n$_ = 'a b c d';\nmy ($m) = m/^(\\S+(?:\\s+\\S+){$#line})/;\nprint \"$m|$#line\\n\";\n",
       0, 4, "lines",
       "my @lines = (1, 2, 3);\n$_ = 'a b c d';\nmy ($m) = m/^(\\S+(?:\\s+\\S+){$#lines})/;\nprint \"$m|$#lines\\n\";\n"},
      // `$JSON::PP::true` is a package variable wherever it stands, even
      // where an eval compiles a string (both print "312").
      {"a package variable of the lexical's name as its package",
       "my $JSON = 1;\n$JSON::PP::true = 2;\nprint eval qq| \\$JSON::PP::true + 1 |, $JSON, $JSON::PP::true, \"\\n\";\n",
       0, 4, "J",
       "my $J = 1;\n$JSON::PP::true = 2;\nprint eval qq| \\$JSON::PP::true + 1 |, $J, $JSON::PP::true, \"\\n\";\n"},
      // A format's picture line is text (it prints "name $name: bob 1 2"),
      // its argument lines are code.
      {"a format's arguments, not its picture",
       "use strict;\nmy $name = 'bob';\nmy @vals = (1, 2);\nformat STDOUT =\nname $name: @<<<<< @<< @<<\n"
       "{ $name,\n  $vals[0], $vals [1] }\n.\nwrite;\n",
       1, 4, "who",
       "use strict;\nmy $who = 'bob';\nmy @vals = (1, 2);\nformat STDOUT =\nname $name: @<<<<< @<< @<<\n"
       "{ $who,\n  $vals[0], $vals [1] }\n.\nwrite;\n"},
      // Renamed in the declaration only, `write` dies: "Undefined
      // subroutine &main::label called".
      {"a sub called in a format's arguments",
       "sub label { \"L$_[0]\" }\nmy $n = 3;\nformat STDOUT =\n@<<<<< label\nlabel($n)\n.\nwrite;\n", 0, 5, "tag",
       "sub tag { \"L$_[0]\" }\nmy $n = 3;\nformat STDOUT =\n@<<<<< label\ntag($n)\n.\nwrite;\n"},
      {"a format's arguments: an array's elements",
       "use strict;\nmy @vals = (1, 2);\nformat STDOUT =\n# @vals\n@<< @<<\n$vals[0], $vals [1]\n.\nwrite;\n", 1, 4,
       "v", "use strict;\nmy @v = (1, 2);\nformat STDOUT =\n# @vals\n@<< @<<\n$v[0], $v [1]\n.\nwrite;\n"},
      // A pattern opening its line after a block and a comment line is a
      // statement (GNU parallel's `read_cpuinfo`): what follows is code, not
      // the rest of a division's pattern.
      // perl reads `${out[$#out]}` in code as `$out[$#out]` (Deparse prints
      // it so): an element of `@out`.
      {"a braced element in code",
       "my @out = (\"a\\n\", \"b\\n\");\n@out and ${out[$#out]} =~ s/\\n$//s;\nmy %h = (k => 1);\nprint ${h{k}}, @out;\n",
       0, 4, "lines",
       "my @lines = (\"a\\n\", \"b\\n\");\n@lines and ${lines[$#lines]} =~ s/\\n$//s;\nmy %h = (k => 1);\nprint ${h{k}}, @lines;\n"},
      {"a braced hash element in code",
       "my @out = (\"a\\n\", \"b\\n\");\n@out and ${out[$#out]} =~ s/\\n$//s;\nmy %h = (k => 1);\nprint ${h{k}}, @out;\n",
       2, 4, "map",
       "my @out = (\"a\\n\", \"b\\n\");\n@out and ${out[$#out]} =~ s/\\n$//s;\nmy %map = (k => 1);\nprint ${map{k}}, @out;\n"},
      {"after a pattern that follows a block and a comment",
       "my $n = 0;\nfor ('processor : 2') {\n  if (/x/) { 1 }\n  # processor : 2\n  /^processor.*[:]/i and $n++;\n}\n"
       "my @lscpu = ($n);\nprint \"@lscpu\\n\";\n",
       6, 4, "cpus",
       "my $n = 0;\nfor ('processor : 2') {\n  if (/x/) { 1 }\n  # processor : 2\n  /^processor.*[:]/i and $n++;\n}\n"
       "my @cpus = ($n);\nprint \"@cpus\\n\";\n"},
      // The code of an eval joined from literals is known: it names no `$v`
      // (perl -MO=Deparse,-p: `eval('use ' . 'POSIX' . ';')`, then `$v`).
      {"a string eval of literals that never name it",
       "my $v = 3;\neval \"use \" . q(POSIX) . \";\";\neval <<'EOC';\nprint 1;\nEOC\nprint $v;\n", 0, 4, "w",
       "my $w = 3;\neval \"use \" . q(POSIX) . \";\";\neval <<'EOC';\nprint 1;\nEOC\nprint $w;\n"},
      // An escaped sigil before a braced name is a character of the pattern
      // or string: the name after it is the variable (perl -MO=Deparse,-p:
      // `/.*\@$host/i`, `"\@$host \$$host\n"`).
      {"a braced name after an escaped sigil",
       "my $host = qr/x/;\nmy $line = 'a@x';\nprint \"m\\n\" if $line =~ /.*\\@${host}/i;\n"
       "print \"\\@$host \\$${host}\\n\";\n",
       0, 4, "h",
       "my $h = qr/x/;\nmy $line = 'a@x';\nprint \"m\\n\" if $line =~ /.*\\@${h}/i;\n"
       "print \"\\@$h \\$${h}\\n\";\n"},
      // The version idiom: the statement before gives `$VERSION` a literal,
      // the eval compiles a number (prints "1.967015 2").
      {"an eval of a package variable given a literal just before",
       "my $v = 2;\nour $VERSION = '1.967015';\n$VERSION = eval $VERSION;\nprint \"$VERSION $v\\n\";\n", 0, 4, "w",
       "my $w = 2;\nour $VERSION = '1.967015';\n$VERSION = eval $VERSION;\nprint \"$VERSION $w\\n\";\n"},
      // threads.pm: a `my` of another scalar given `$VERSION` stands
      // between; it runs nothing (each pair prints "2.27 2.27 2").
      {"an eval of a package variable given a literal, a plain my between",
       "my $v = 2;\nour $VERSION = '2.27';\nmy $XS_VERSION = $VERSION;\n$VERSION = eval $VERSION;\n"
       "print \"$VERSION $XS_VERSION $v\\n\";\n",
       2, 4, "XS",
       "my $v = 2;\nour $VERSION = '2.27';\nmy $XS = $VERSION;\n$VERSION = eval $VERSION;\n"
       "print \"$VERSION $XS $v\\n\";\n"},
      // An eval string putting words with an upper-case letter in a
      // subscript (a constant sub called there) and loop words after `sub`:
      // its code names no variable of the program (each prints "345").
      {"an eval string of words in a subscript, the lexical around it",
       "use constant P_AA => 0;\nuse constant P_BB => 1;\nmy $v = 5;\nBEGIN {\n  my @a = qw(aa bb);\n  for my $name (@a) {\n"
       "    my $id = 'P_' . uc($name);\n    eval qq/ sub $name { \\$_[0]->[$id] } /;\n  }\n}\n"
       "print aa([3, 4]), bb([3, 4]), $v, \"\\n\";\n",
       2, 4, "w",
       "use constant P_AA => 0;\nuse constant P_BB => 1;\nmy $w = 5;\nBEGIN {\n  my @a = qw(aa bb);\n  for my $name (@a) {\n"
       "    my $id = 'P_' . uc($name);\n    eval qq/ sub $name { \\$_[0]->[$id] } /;\n  }\n}\n"
       "print aa([3, 4]), bb([3, 4]), $w, \"\\n\";\n"},
      {"an eval string of words in a subscript, the word it holds",
       "use constant P_AA => 0;\nuse constant P_BB => 1;\nmy $v = 5;\nBEGIN {\n  my @a = qw(aa bb);\n  for my $name (@a) {\n"
       "    my $id = 'P_' . uc($name);\n    eval qq/ sub $name { \\$_[0]->[$id] } /;\n  }\n}\n"
       "print aa([3, 4]), bb([3, 4]), $v, \"\\n\";\n",
       6, 8, "pid",
       "use constant P_AA => 0;\nuse constant P_BB => 1;\nmy $v = 5;\nBEGIN {\n  my @a = qw(aa bb);\n  for my $name (@a) {\n"
       "    my $pid = 'P_' . uc($name);\n    eval qq/ sub $name { \\$_[0]->[$pid] } /;\n  }\n}\n"
       "print aa([3, 4]), bb([3, 4]), $v, \"\\n\";\n"},
      {"an eval string of words in a subscript, the loop variable",
       "use constant P_AA => 0;\nuse constant P_BB => 1;\nmy $v = 5;\nBEGIN {\n  my @a = qw(aa bb);\n  for my $name (@a) {\n"
       "    my $id = 'P_' . uc($name);\n    eval qq/ sub $name { \\$_[0]->[$id] } /;\n  }\n}\n"
       "print aa([3, 4]), bb([3, 4]), $v, \"\\n\";\n",
       5, 13, "n",
       "use constant P_AA => 0;\nuse constant P_BB => 1;\nmy $v = 5;\nBEGIN {\n  my @a = qw(aa bb);\n  for my $n (@a) {\n"
       "    my $id = 'P_' . uc($n);\n    eval qq/ sub $n { \\$_[0]->[$id] } /;\n  }\n}\n"
       "print aa([3, 4]), bb([3, 4]), $v, \"\\n\";\n"},
      {"an eval string of words in a subscript, the array of words",
       "use constant P_AA => 0;\nuse constant P_BB => 1;\nmy $v = 5;\nBEGIN {\n  my @a = qw(aa bb);\n  for my $name (@a) {\n"
       "    my $id = 'P_' . uc($name);\n    eval qq/ sub $name { \\$_[0]->[$id] } /;\n  }\n}\n"
       "print aa([3, 4]), bb([3, 4]), $v, \"\\n\";\n",
       4, 6, "list",
       "use constant P_AA => 0;\nuse constant P_BB => 1;\nmy $v = 5;\nBEGIN {\n  my @list = qw(aa bb);\n  for my $name (@list) {\n"
       "    my $id = 'P_' . uc($name);\n    eval qq/ sub $name { \\$_[0]->[$id] } /;\n  }\n}\n"
       "print aa([3, 4]), bb([3, 4]), $v, \"\\n\";\n"},
      // An eval joining literals with a name runs only that code: a string
      // elsewhere spelling `$v` stays text (prints "# takes ($v) 1").
      {"a string spelling it beside an eval of literals joined with a name",
       "my $v = 1;\nmy $ns = q(main);\neval q(undef &) . $ns . q(::f) unless $v > 1;\nmy $code = q(# takes ($v));\n"
       "print \"$code $v\\n\";\n",
       0, 4, "w",
       "my $w = 1;\nmy $ns = q(main);\neval q(undef &) . $ns . q(::f) unless $w > 1;\nmy $code = q(# takes ($v));\n"
       "print \"$code $w\\n\";\n"},
      // A zero-length substr is empty whatever it reads: the eval compiles
      // `#` alone (prints "ua" both ways).
      {"a string eval of a comment and an empty substr",
       "my $z = 'a';\nprint eval('#' . substr($z, 0, 0)) // 'u', $z, \"\\n\";\n", 0, 4, "y",
       "my $y = 'a';\nprint eval('#' . substr($y, 0, 0)) // 'u', $y, \"\\n\";\n"},
      // `join ''` of literals and a string whose values stand as class names
      // (`require strict; strict->VERSION`): neither name is code there
      // (both print "1111").
      {"a string eval joining letters and class names, the loop variable",
       "my $v = 1;\nforeach my $class (qw(strict warnings)) { my $r = eval join '', qw(r e q u i r e), \" $class; "
       "$class->VERSION\"; print $r ? 1 : 0, $v; }\nprint \"\\n\";\n",
       1, 17, "k",
       "my $v = 1;\nforeach my $k (qw(strict warnings)) { my $r = eval join '', qw(r e q u i r e), \" $k; "
       "$k->VERSION\"; print $r ? 1 : 0, $v; }\nprint \"\\n\";\n"},
      {"a string eval joining letters and class names, a variable around it",
       "my $v = 1;\nforeach my $class (qw(strict warnings)) { my $r = eval join '', qw(r e q u i r e), \" $class; "
       "$class->VERSION\"; print $r ? 1 : 0, $v; }\nprint \"\\n\";\n",
       0, 4, "w",
       "my $w = 1;\nforeach my $class (qw(strict warnings)) { my $r = eval join '', qw(r e q u i r e), \" $class; "
       "$class->VERSION\"; print $r ? 1 : 0, $w; }\nprint \"\\n\";\n"},
      // A heredoc an eval runs as written is code in the variable's scope:
      // its uses are renamed, `$byname{A}` (an element of `%byname`) is not
      // one of `@byname`, and a `my` of the name in the body takes over
      // there. Each prints the same renamed ("3g3", "3g3", "65", "165").
      {"uses in a heredoc an eval runs",
       "use strict;\nmy @byname = (A => 1);\nour %byname = @byname;\nsub f {\n  my $generate = shift;\n"
       "  return eval <<'END';\n  my $n = $byname{A} + scalar(@byname);\n  return $n unless $generate;\n  \"g$n\";\nEND\n}\n"
       "print f(0), f(1), \"\\n\";\n",
       1, 4, "names",
       "use strict;\nmy @names = (A => 1);\nour %byname = @names;\nsub f {\n  my $generate = shift;\n"
       "  return eval <<'END';\n  my $n = $byname{A} + scalar(@names);\n  return $n unless $generate;\n  \"g$n\";\nEND\n}\n"
       "print f(0), f(1), \"\\n\";\n"},
      {"a lexical of a sub used in a heredoc its eval runs",
       "use strict;\nmy @byname = (A => 1);\nour %byname = @byname;\nsub f {\n  my $generate = shift;\n"
       "  return eval <<'END';\n  my $n = $byname{A} + scalar(@byname);\n  return $n unless $generate;\n  \"g$n\";\nEND\n}\n"
       "print f(0), f(1), \"\\n\";\n",
       4, 6, "gen",
       "use strict;\nmy @byname = (A => 1);\nour %byname = @byname;\nsub f {\n  my $gen = shift;\n"
       "  return eval <<'END';\n  my $n = $byname{A} + scalar(@byname);\n  return $n unless $gen;\n  \"g$n\";\nEND\n}\n"
       "print f(0), f(1), \"\\n\";\n"},
      {"a heredoc an eval runs declaring the name first",
       "my $g = 5;\nprint eval <<'END', $g, \"\\n\";\nmy $g = 2; $g * 3\nEND\n", 0, 4, "h",
       "my $h = 5;\nprint eval <<'END', $h, \"\\n\";\nmy $g = 2; $g * 3\nEND\n"},
      {"a heredoc an eval runs declaring the name in a block",
       "my $g = 5;\nprint eval <<'END', $g, \"\\n\";\n$g * 3 + do { my $g = 1; $g }\nEND\n", 0, 4, "h",
       "my $h = 5;\nprint eval <<'END', $h, \"\\n\";\n$h * 3 + do { my $g = 1; $g }\nEND\n"},
      // So is a package variable's element there (both print 3).
      {"a package variable used in a heredoc an eval runs",
       "use strict;\nour %byname = (A => 1);\nmy @byname = (B => 2);\nsub f {\n  return eval <<'END';\n"
       "  $byname{A} + scalar(@byname);\nEND\n}\nprint f(), \"\\n\";\n",
       1, 5, "names",
       "use strict;\nour %names = (A => 1);\nmy @byname = (B => 2);\nsub f {\n  return eval <<'END';\n"
       "  $names{A} + scalar(@byname);\nEND\n}\nprint f(), \"\\n\";\n"},
      // An element in a glob's string is the array's (prints 41 either way).
      {"an element in a glob's string",
       "my @fields = qw(name win);\nfor (my $i = 0; $i < @fields; $i++) {\n  my $j = $i;\n  no strict q(refs);\n"
       "  *{\"$fields[$i]\"} = sub { 40 + $j };\n}\nprint win(), \"\\n\";\n",
       0, 4, "names",
       "my @names = qw(name win);\nfor (my $i = 0; $i < @names; $i++) {\n  my $j = $i;\n  no strict q(refs);\n"
       "  *{\"$names[$i]\"} = sub { 40 + $j };\n}\nprint win(), \"\\n\";\n"},
      // `#line` in a heredoc is text (perl prints `#line 1 "block3"`).
      {"a word after # in a heredoc",
       "sub raw {\n  my ($line) = @_;\n  return <<EOF;\n#line 1 \"block$line\"\nEOF\n}\nprint raw(3);\n", 1, 7, "at",
       "sub raw {\n  my ($at) = @_;\n  return <<EOF;\n#line 1 \"block$at\"\nEOF\n}\nprint raw(3);\n"},
      // `use vars` declares the package variable: left as it was, strict
      // rejects the renamed `$ZZ` ("Global symbol ... requires explicit
      // package name").
      {"a package variable declared by use vars",
       "use strict;\nuse vars qw($VERB %_SIG);\n$VERB = 1;\n$_SIG{a} = 1;\nprint $main::VERB, $::_SIG{a};\n", 2, 1, "ZZ",
       "use strict;\nuse vars qw($ZZ %_SIG);\n$ZZ = 1;\n$_SIG{a} = 1;\nprint $main::ZZ, $::_SIG{a};\n"},
      {"a package hash declared by use vars, from a qualified element",
       "use strict;\nuse vars qw($VERB %_SIG);\n$VERB = 1;\n$_SIG{a} = 1;\nprint $main::VERB, $::_SIG{a};\n", 4, 23, "ZZ",
       "use strict;\nuse vars qw($VERB %ZZ);\n$VERB = 1;\n$ZZ{a} = 1;\nprint $main::VERB, $::ZZ{a};\n"},
      // A value interpolated as a module's or a class's name: the code around
      // it is known and names no `$v`.
      // The element's subscripts are part of the value put after `require`
      // (prints 1 either way).
      {"an eval string interpolating an element as a module's name",
       "use strict;\nmy %t = (x => {module => q(strict)});\nmy $f = q(x);\nmy $v = 1;\n"
       "eval \"require $t{$f}->{'module'};\" or die;\nprint $v, \"\\n\";\n",
       3, 4, "w",
       "use strict;\nmy %t = (x => {module => q(strict)});\nmy $f = q(x);\nmy $w = 1;\n"
       "eval \"require $t{$f}->{'module'};\" or die;\nprint $w, \"\\n\";\n"},
      {"a subscript of an element an eval string interpolates as a name",
       "use strict;\nmy %t = (x => {module => q(strict)});\nmy $f = q(x);\nmy $v = 1;\n"
       "eval \"require $t{$f}->{'module'};\" or die;\nprint $v, \"\\n\";\n",
       2, 4, "g",
       "use strict;\nmy %t = (x => {module => q(strict)});\nmy $g = q(x);\nmy $v = 1;\n"
       "eval \"require $t{$g}->{'module'};\" or die;\nprint $v, \"\\n\";\n"},
      // Joined with a value that stands as a class before `->`, the code is
      // known around that name and names no `$v` (prints 1 either way).
      {"an eval of literals joined with a class name",
       "use strict;\nmy %t = (x => q(strict));\nmy $f = q(x);\nmy $v = 1;\n"
       "eval q(my $c = sub{) . $t{$f} . q(->VERSION}; 1) or die;\nprint $v, \"\\n\";\n",
       3, 4, "w",
       "use strict;\nmy %t = (x => q(strict));\nmy $f = q(x);\nmy $w = 1;\n"
       "eval q(my $c = sub{) . $t{$f} . q(->VERSION}; 1) or die;\nprint $w, \"\\n\";\n"},
      // Devscripts::Uscan::WatchLine's shape: the eval compiles `require`
      // and a name, no other string, so `"\$base = "` stays text (both
      // print "$base = x").
      {"an escaped name beside an eval of known code",
       "my $base = 'x';\nmy $mod = 'strict';\neval \"require $mod\" or die;\nprint \"\\$base = $base\\n\";\n", 0, 4,
       "root",
       "my $root = 'x';\nmy $mod = 'strict';\neval \"require $mod\" or die;\nprint \"\\$base = $root\\n\";\n"},
      // POE::Resources's `eval "package $package; use $resource"`: both
      // values are names (both print "1").
      {"an eval string interpolating a package's name",
       "my $v = 1;\nmy ($p, $m) = ('main', 'strict');\neval \"package $p; use $m\";\nprint $v, \"\\n\";\n", 0, 4, "w",
       "my $w = 1;\nmy ($p, $m) = ('main', 'strict');\neval \"package $p; use $m\";\nprint $w, \"\\n\";\n"},
      // Moo::_Utils's `$gd_code`: the eval's code is one of the literals the
      // declaration gives it, which name neither variable (both print
      // "0 1").
      {"an eval string interpolating a lexical of literal values",
       "my $v = 1;\nBEGIN {\n  my $c = $] >= 5.014 ? q[${^GLOBAL_PHASE} eq 'X'] : 'do { 1 }';\n  *f = sub () { $c };\n"
       "  eval \"sub g () { $c }; 1\" or die $@;\n}\nprint g() ? 1 : 0, \" $v\\n\";\n",
       2, 6, "code",
       "my $v = 1;\nBEGIN {\n  my $code = $] >= 5.014 ? q[${^GLOBAL_PHASE} eq 'X'] : 'do { 1 }';\n  *f = sub () { $code };\n"
       "  eval \"sub g () { $code }; 1\" or die $@;\n}\nprint g() ? 1 : 0, \" $v\\n\";\n"},
      {"a lexical beside an eval of literal values",
       "my $v = 1;\nBEGIN {\n  my $c = $] >= 5.014 ? q[${^GLOBAL_PHASE} eq 'X'] : 'do { 1 }';\n  *f = sub () { $c };\n"
       "  eval \"sub g () { $c }; 1\" or die $@;\n}\nprint g() ? 1 : 0, \" $v\\n\";\n",
       0, 4, "w",
       "my $w = 1;\nBEGIN {\n  my $c = $] >= 5.014 ? q[${^GLOBAL_PHASE} eq 'X'] : 'do { 1 }';\n  *f = sub () { $c };\n"
       "  eval \"sub g () { $c }; 1\" or die $@;\n}\nprint g() ? 1 : 0, \" $w\\n\";\n"},
      // Bio::DB::WebDBSeqI's `eval $load_api`: the eval runs one of the
      // literals the declaration gives the lexical, read again only in a
      // message (both print " use strict 1").
      {"a lexical beside an eval of a lexical of literal values",
       "use strict;\nmy $v = 1;\nmy $m = $v == 1 ? 'use strict' : 'use warnings';\neval $m;\nprint \"$@ $m $v\\n\";\n",
       1, 4, "w",
       "use strict;\nmy $w = 1;\nmy $m = $w == 1 ? 'use strict' : 'use warnings';\neval $m;\nprint \"$@ $m $w\\n\";\n"},
      {"a lexical of literal values an eval runs",
       "use strict;\nmy $v = 1;\nmy $m = $v == 1 ? 'use strict' : 'use warnings';\neval $m;\nprint \"$@ $m $v\\n\";\n",
       2, 4, "code",
       "use strict;\nmy $v = 1;\nmy $code = $v == 1 ? 'use strict' : 'use warnings';\neval $code;\n"
       "print \"$@ $code $v\\n\";\n"},
      // Bio::Tools::EUtilities::EUtilParameters' accessors: the heredoc's
      // values stand as a sub's name and in a key, the code around them is
      // known (each prints "5 1").
      {"a lexical beside an eval of a heredoc whose values are names",
       "use strict;\nmy %mode = (a => 1);\nmy @params;\nBEGIN { @params = qw(db id) }\nfor my $method (@params) {\n"
       "    eval <<END;\nsub $method {\n    my (\\$self) = \\@_;\n    return \\$self->{'_$method'};\n}\nEND\n}\n"
       "print db({_db => 5}), \" $mode{a}\\n\";\n",
       1, 4, "m2",
       "use strict;\nmy %m2 = (a => 1);\nmy @params;\nBEGIN { @params = qw(db id) }\nfor my $method (@params) {\n"
       "    eval <<END;\nsub $method {\n    my (\\$self) = \\@_;\n    return \\$self->{'_$method'};\n}\nEND\n}\n"
       "print db({_db => 5}), \" $m2{a}\\n\";\n"},
      // EUtilParameters' POD after __END__ names `%MODE`: text no eval reads.
      {"a lexical beside an eval of known code, named after __END__",
       "use strict;\nmy %mode = (a => 1);\nmy @params;\nBEGIN { @params = qw(db id) }\nfor my $method (@params) {\n"
       "    eval <<END;\nsub $method {\n    my (\\$self) = \\@_;\n    return \\$self->{'_$method'};\n}\nEND\n}\n"
       "print db({_db => 5}), \" $mode{a}\\n\";\n" "__END__\n\n=head1 Uses %mode\n\n=cut\n",
       1, 4, "m2",
       "use strict;\nmy %m2 = (a => 1);\nmy @params;\nBEGIN { @params = qw(db id) }\nfor my $method (@params) {\n"
       "    eval <<END;\nsub $method {\n    my (\\$self) = \\@_;\n    return \\$self->{'_$method'};\n}\nEND\n}\n"
       "print db({_db => 5}), \" $m2{a}\\n\";\n" "__END__\n\n=head1 Uses %mode\n\n=cut\n"},
      {"a lexical a heredoc puts in as a sub's name",
       "use strict;\nmy %mode = (a => 1);\nmy @params;\nBEGIN { @params = qw(db id) }\nfor my $method (@params) {\n"
       "    eval <<END;\nsub $method {\n    my (\\$self) = \\@_;\n    return \\$self->{'_$method'};\n}\nEND\n}\n"
       "print db({_db => 5}), \" $mode{a}\\n\";\n",
       4, 12, "name",
       "use strict;\nmy %mode = (a => 1);\nmy @params;\nBEGIN { @params = qw(db id) }\nfor my $name (@params) {\n"
       "    eval <<END;\nsub $name {\n    my (\\$self) = \\@_;\n    return \\$self->{'_$name'};\n}\nEND\n}\n"
       "print db({_db => 5}), \" $mode{a}\\n\";\n"},
      {"an eval string interpolating a module's name",
       "my $v = 1;\nmy $m = 'strict';\neval \"require $m; $m->VERSION\";\nprint $v;\n", 0, 4, "w",
       "my $w = 1;\nmy $m = 'strict';\neval \"require $m; $m->VERSION\";\nprint $w;\n"},
      // In code a subscript may follow on the next line or after a comment
      // (Unicode::UCD's `exists $ambiguous_names\n {...}`); in a string
      // `$h {a}` is the scalar and text. Each pair prints "11S {a}" and
      // deparses alike with the name read back.
      {"a package hash's elements with the subscript after a line end or a comment",
       "use strict;\nour %h = (a => 1);\nour $h = q(S);\nprint exists $h\n  {a}, $h # c\n  {a}, \"$h {a}\\n\";\n", 1,
       5, "g",
       "use strict;\nour %g = (a => 1);\nour $h = q(S);\nprint exists $g\n  {a}, $g # c\n  {a}, \"$h {a}\\n\";\n"},
      {"the package scalar of a hash's name beside its spaced elements",
       "use strict;\nour %h = (a => 1);\nour $h = q(S);\nprint exists $h\n  {a}, $h # c\n  {a}, \"$h {a}\\n\";\n", 2,
       5, "s",
       "use strict;\nour %h = (a => 1);\nour $s = q(S);\nprint exists $h\n  {a}, $h # c\n  {a}, \"$s {a}\\n\";\n"},
      // perl takes `\}` out of a q{} before it compiles it; the eval's code,
      // read as perl reads it, holds `$N` (both print "}2").
      {"a package variable in an eval of a literal with an escaped delimiter",
       "use strict;\nour $N = 2;\nprint eval q{ \"\\}\" . $N }, \"\\n\";\n", 1, 5, "M",
       "use strict;\nour $M = 2;\nprint eval q{ \"\\}\" . $M }, \"\\n\";\n"},
      // A scalar before a character class in a pattern the table passes
      // over (File::GlobMapper's `s/$noPreBS[\(\)]//`); `$p[0]` there is
      // `@p`'s element (Deparse: `s/${p}[\(\)]//g; s/x$p[0]//`; both print
      // "ab").
      {"a package scalar before a character class in a pattern",
       "our $p = '';\nour @p = ('X');\nmy $s = 'a(bxX)';\n$s =~ s/$p[\\(\\)]//g;\n$s =~ s/x$p[0]//;\nprint \"$s\\n\";\n", 0, 5,
       "q", "our $q = '';\nour @p = ('X');\nmy $s = 'a(bxX)';\n$s =~ s/$q[\\(\\)]//g;\n$s =~ s/x$p[0]//;\nprint \"$s\\n\";\n"},
      // Values inside a quoted literal of the eval's code are its text
      // (CPAN::Shell's `eval "require '$f'"`, a version in `q($v)`): each
      // pair prints 1.
      {"an eval string putting values inside quoted literals",
       "my $n = 1;\nmy ($m, $v) = (q(strict), 0);\neval \"require $m; $m->VERSION(q($v))\" or die;\n"
       "my $f = q(strict.pm);\neval \"require '$f'\" or die;\nprint $n, \"\\n\";\n",
       0, 4, "count",
       "my $count = 1;\nmy ($m, $v) = (q(strict), 0);\neval \"require $m; $m->VERSION(q($v))\" or die;\n"
       "my $f = q(strict.pm);\neval \"require '$f'\" or die;\nprint $count, \"\\n\";\n"},
      // A braced spelling in a single-quoted string is text (GlobMapper's
      // `'(?<![${BEGIN_DELIM}])'`): both print "x[${D}]".
      {"a package variable beside its braced name in a single-quoted string",
       "use strict;\nour $D = q(x);\nmy $re = '[${D}]';\nprint $D, $re, \"\\n\";\n", 1, 5, "E",
       "use strict;\nour $E = q(x);\nmy $re = '[${D}]';\nprint $E, $re, \"\\n\";\n"},
      // Braced in a pattern or a string (GlobMapper's `${BEGIN_DELIM}`), the
      // name is the scalar whatever follows: `${E}[0]` there is `$E` and
      // "[0]", never `@E`'s element. Both print "ax[0]1 x{a}".
      {"a package variable braced in a pattern and a string, a bracket after",
       "use strict;\nour $E = 'x';\nour @E = (1);\nmy $s = 'a#';\n$s =~ s/#/${E}[0]/;\nprint $s, $E[0], \" ${E}{a}\\n\";\n",
       1, 5, "F",
       "use strict;\nour $F = 'x';\nour @E = (1);\nmy $s = 'a#';\n$s =~ s/#/${F}[0]/;\nprint $s, $E[0], \" ${F}{a}\\n\";\n"},
      {"a lexical braced in a pattern and a string, a bracket after",
       "use strict;\nmy $E = 'x';\nmy @E = (1);\nmy $s = 'a#';\n$s =~ s/#/${E}[0]/;\nprint $s, $E[0], \" ${E}{a}\\n\";\n",
       1, 4, "F",
       "use strict;\nmy $F = 'x';\nmy @E = (1);\nmy $s = 'a#';\n$s =~ s/#/${F}[0]/;\nprint $s, $E[0], \" ${F}{a}\\n\";\n"},
      // An eval of a single-quoted literal compiles it as written (AnyEvent's
      // `eval q{ ... $HAVE_ASYNC_INTERRUPT ... }`): each pair prints "3" and
      // "52".
      {"a package variable in the code of evals of single-quoted literals",
       "use strict;\nour $N = 2;\nour %h = (a => 5);\neval q{ print $N + 1, \"\\n\"; 1 } or die;\n"
       "print eval q($h{a}), eval '$N', \"\\n\";\n",
       1, 5, "M",
       "use strict;\nour $M = 2;\nour %h = (a => 5);\neval q{ print $M + 1, \"\\n\"; 1 } or die;\n"
       "print eval q($h{a}), eval '$M', \"\\n\";\n"},
      {"a package hash's element in the code of an eval of a single-quoted literal",
       "use strict;\nour $N = 2;\nour %h = (a => 5);\neval q{ print $N + 1, \"\\n\"; 1 } or die;\n"
       "print eval q($h{a}), eval '$N', \"\\n\";\n",
       2, 5, "g",
       "use strict;\nour $N = 2;\nour %g = (a => 5);\neval q{ print $N + 1, \"\\n\"; 1 } or die;\n"
       "print eval q($g{a}), eval '$N', \"\\n\";\n"},
      // `*$g{IO}` is the IO slot of the glob in `$g` (base.pm's
      // `*$fglob{HASH}`); `$n *$g{IO}` multiplies by an element of `%g`,
      // `$n **$g{IO}` raises to it. Both print "IO::File 22".
      {"a scalar holding a glob, its slot read through a star",
       "use strict;\nmy $fglob = \\*STDOUT;\nmy %fglob = (IO => 1);\nmy $n = 2;\n"
       "print ref(*$fglob{IO}), q( ), $n *$fglob{IO}, $n **$fglob{IO}, \"\\n\";\n",
       1, 4, "g",
       "use strict;\nmy $g = \\*STDOUT;\nmy %fglob = (IO => 1);\nmy $n = 2;\n"
       "print ref(*$g{IO}), q( ), $n *$fglob{IO}, $n **$fglob{IO}, \"\\n\";\n"},
      // A package variable no `our` declares: perl -MO=Deparse,-p prints
      // `$level` for each spelling in main, `$list[1]`, `$#list` and `@list`
      // for the array's, `$list` for the scalar.
      {"a package variable used only qualified, from its name",
       "$main::level = 1;\nprint $main::level, $::level, $level;\n", 0, 8, "depth",
       "$main::depth = 1;\nprint $main::depth, $::depth, $depth;\n"},
      {"a package array from an element",
       "@main::list = (1, 2);\nprint $main::list[1], $#main::list, \"@main::list\", $main::list;\n", 1, 13, "items",
       "@main::items = (1, 2);\nprint $main::items[1], $#main::items, \"@main::items\", $main::list;\n"},
      // Moose::Object's `$does` and BayesStore::DBM's `$dbm`: the eval's
      // code is known for each value, and names no variable of the name (each
      // pair prints the same).
      {"an eval joining a method's name of known values; `->does(` is no variable",
       "use strict;\nmy $v = 1;\nBEGIN {\n    my $does = UNIVERSAL->can(\"DOES\") ? \"SUPER::DOES\" : \"isa\";\n    eval 'sub DOES { my ($self, $r) = @_; return $self->'.$does.'($r) || $self->does($r); } 1' or die $@;\n}\nsub does { 0 }\nprint main->DOES(\"main\") ? 1 : 0, \" $v\\n\";\n",
       3, 8, "m",
       "use strict;\nmy $v = 1;\nBEGIN {\n    my $m = UNIVERSAL->can(\"DOES\") ? \"SUPER::DOES\" : \"isa\";\n    eval 'sub DOES { my ($self, $r) = @_; return $self->'.$m.'($r) || $self->does($r); } 1' or die $@;\n}\nsub does { 0 }\nprint main->DOES(\"main\") ? 1 : 0, \" $v\\n\";\n"},
      {"an eval joining a loop variable over literals, in a string of its code",
       "use strict;\nmy $count = 0;\nfor my $dbm ('strict', 'warnings') {\n    eval 'use ' . $dbm . '; $count += \"' . $dbm . '\" =~ tr/a-z//; 1' or die $@;\n    print \"$dbm\\n\";\n}\nprint \"$count\\n\";\n",
       2, 8, "mod",
       "use strict;\nmy $count = 0;\nfor my $mod ('strict', 'warnings') {\n    eval 'use ' . $mod . '; $count += \"' . $mod . '\" =~ tr/a-z//; 1' or die $@;\n    print \"$mod\\n\";\n}\nprint \"$count\\n\";\n"},
      // Tk::X11Font's `map { eval "sub \\u$_ ..." } @field`: `$_` is each of the
      // array's literals, which no code writes (each text prints "3 1 2").
      {"an eval string interpolating the topic of a map over literals", "use strict;\nmy $v = 1;\nmy @field = qw(foundry family);\nmy %me;\nmap { eval \"sub \\u$_ { shift->{'$_'} }\" } @field;\n@me{@field} = (1, 2);\nprint Foundry({foundry => 3}), \" $v $me{family}\\n\";\n", 2, 4, "names",
       "use strict;\nmy $v = 1;\nmy @names = qw(foundry family);\nmy %me;\nmap { eval \"sub \\u$_ { shift->{'$_'} }\" } @names;\n@me{@names} = (1, 2);\nprint Foundry({foundry => 3}), \" $v $me{family}\\n\";\n"},
      {"a lexical beside an eval of a map's topic over literals", "use strict;\nmy $v = 1;\nmy @field = qw(foundry family);\nmy %me;\nmap { eval \"sub \\u$_ { shift->{'$_'} }\" } @field;\n@me{@field} = (1, 2);\nprint Foundry({foundry => 3}), \" $v $me{family}\\n\";\n", 1, 4, "w",
       "use strict;\nmy $w = 1;\nmy @field = qw(foundry family);\nmy %me;\nmap { eval \"sub \\u$_ { shift->{'$_'} }\" } @field;\n@me{@field} = (1, 2);\nprint Foundry({foundry => 3}), \" $w $me{family}\\n\";\n"},
      // Tk::X11Font whole: an element read as a key, a second map whose block
      // reads `$_` as a key, a slice of a dereferenced hash read no element
      // (each text prints "3 1 2 1 1-2").
      {"an eval of a map's topic over literals the rest only reads",
       "use strict;\nmy $v = 1;\nmy @field = qw(foundry family);\nmy %me;\nmap { eval \"sub \\u$_ { shift->{'$_'} }\" } @field;\n@me{@field} = (1, 2);\nmy %f;\nfor my $i (0, 1) { $f{$field[$i]} = $i; }\nmap { $me{$_} ||= '*' } @field;\nmy $me = \\%me;\nprint Foundry({foundry => 3}), \" $v $me{family} $f{family} \", join('-', @{$me}{@field}), \"\\n\";\n",
       1, 4, "w",
       "use strict;\nmy $w = 1;\nmy @field = qw(foundry family);\nmy %me;\nmap { eval \"sub \\u$_ { shift->{'$_'} }\" } @field;\n@me{@field} = (1, 2);\nmy %f;\nfor my $i (0, 1) { $f{$field[$i]} = $i; }\nmap { $me{$_} ||= '*' } @field;\nmy $me = \\%me;\nprint Foundry({foundry => 3}), \" $w $me{family} $f{family} \", join('-', @{$me}{@field}), \"\\n\";\n"},
      // The topic spelled twice holds one value: nine literals make nine
      // texts, not 81 (each prints "34").
      {"an eval of a map's topic spelled twice, over many literals",
       "use strict;\nmy @field = qw(a b c d e f g h i);\nmap { eval \"sub \\u$_ { shift->{'$_'} }\" } @field;\nprint A({a => 3}), I({i => 4}), \"\\n\";\n",
       1, 4, "names",
       "use strict;\nmy @names = qw(a b c d e f g h i);\nmap { eval \"sub \\u$_ { shift->{'$_'} }\" } @names;\nprint A({a => 3}), I({i => 4}), \"\\n\";\n"},
      // JSON::backportPP's integer probe: `$checkint` holds digits alone, a
      // number in the eval's code whatever its length (each prints "20").
      {"an eval of a lexical that only digits are appended to",
       "use strict;\nmy $max;\nBEGIN {\n    my $checkint = 1111;\n    for my $d (5..64) {\n        $checkint .= 1;\n        my $int = eval qq| $checkint |;\n        if ($int =~ /[eE]/) {\n            $max = $d - 1;\n            last;\n        }\n    }\n}\nprint \"$max\\n\";\n",
       1, 4, "top",
       "use strict;\nmy $top;\nBEGIN {\n    my $checkint = 1111;\n    for my $d (5..64) {\n        $checkint .= 1;\n        my $int = eval qq| $checkint |;\n        if ($int =~ /[eE]/) {\n            $top = $d - 1;\n            last;\n        }\n    }\n}\nprint \"$top\\n\";\n"},
      // A string reads `$`, blanks and a name (or the name in braces, blanks
      // around it) as the variable; `@` before a blank, and `$` before one in
      // a pattern, are text (perl -MO=Deparse,-p prints `$pack`, `@list`,
      // `/a$ x/x`; each renamed text deparses as its original).
      {"blanks after the sigil and in the braces of a string",
       "use strict;\nmy $pack = 'P';\nmy $dest = 'D';\nmy $name = 'n';\nprint \"Usage: $ {pack}::new|$ pack|${ pack }|$\tpack|$\n  pack|$ {dest}::$name\\n\";\n",
       1, 4, "cls",
       "use strict;\nmy $cls = 'P';\nmy $dest = 'D';\nmy $name = 'n';\nprint \"Usage: $ {cls}::new|$ cls|${ cls }|$\tcls|$\n  cls|$ {dest}::$name\\n\";\n"},
      {"blanks in qq, heredocs and a substitution's replacement, not its pattern",
       "use strict;\nmy $dest = 'D';\nmy $t = 'abc';\n$t =~ s/b$ dest/$ dest/;\n$t =~ s/c/$ dest/;\nprint qq{$ dest|${ dest }|}, <<\"E\", <<E, $t, \"\\n\";\na $ {dest}\nE\nb $ dest\nE\nprint `echo $ dest` if 0;\n",
       1, 4, "to",
       "use strict;\nmy $to = 'D';\nmy $t = 'abc';\n$t =~ s/b$ dest/$ to/;\n$t =~ s/c/$ to/;\nprint qq{$ to|${ to }|}, <<\"E\", <<E, $t, \"\\n\";\na $ {to}\nE\nb $ to\nE\nprint `echo $ to` if 0;\n"},
      {"blanks in a glob's string and a symbolic reference's (Text::Template)", "use strict;\nmy $dest = \"main\";\nsub go { \"went\" }\nno strict \"refs\";\nprint *{\"$ {dest}::go\"}{CODE}->(), ${\"$ {dest}::\"}{go} ? 1 : 0, \"\\n\";\n", 1, 4, "to",
       "use strict;\nmy $to = \"main\";\nsub go { \"went\" }\nno strict \"refs\";\nprint *{\"$ {to}::go\"}{CODE}->(), ${\"$ {to}::\"}{go} ? 1 : 0, \"\\n\";\n"},
      {"an array in braces with blanks; `@ x` is text",
       "use strict;\nmy @list = (1, 2);\nprint \"@{ list }|@ list|$ list[0]|@{list}\\n\";\n",
       1, 4, "items",
       "use strict;\nmy @items = (1, 2);\nprint \"@{ items }|@ list|$ items[0]|@{items}\\n\";\n"},
      {"a pattern's `$ x` is an end of line; an escaped sigil is text",
       "use strict;\nmy $x = \"b\";\nprint \"a b\" =~ /a$ x/x ? 1 : 0, \"ab\" =~ /a${ x }/ ? 1 : 0, \"\\$ x|\\\\$ x|$ x->[0]\\n\";\n",
       1, 4, "y",
       "use strict;\nmy $y = \"b\";\nprint \"a b\" =~ /a$ x/x ? 1 : 0, \"ab\" =~ /a${ y }/ ? 1 : 0, \"\\$ x|\\\\$ y|$ y->[0]\\n\";\n"},
      // In code a lone name in braces is the variable, blanks or not, and a
      // subscript after the braces makes an element: perl -MO=Deparse,-p
      // prints `$x[0], $x[0], $x, $x, $x[0], @x[0], @h{'k'}, %h, $h{'k'}`.
      {"braced names in code: the scalar",
       "use strict;\nmy @x = (5);\nmy $x = 2;\nmy %h = (k => 1);\nprint ${x}[0], ${x} [0], ${ x }, $ {x}, ${ x }[0], @{ x }[0], @{h}{'k'}, %{ h }, ${ h }{k};\n",
       2, 4, "y",
       "use strict;\nmy @x = (5);\nmy $y = 2;\nmy %h = (k => 1);\nprint ${x}[0], ${x} [0], ${ y }, $ {y}, ${ x }[0], @{ x }[0], @{h}{'k'}, %{ h }, ${ h }{k};\n"},
      {"braced names in code: the array",
       "use strict;\nmy @x = (5);\nmy $x = 2;\nmy %h = (k => 1);\nprint ${x}[0], ${x} [0], ${ x }, $ {x}, ${ x }[0], @{ x }[0], @{h}{'k'}, %{ h }, ${ h }{k};\n",
       1, 4, "list",
       "use strict;\nmy @list = (5);\nmy $x = 2;\nmy %h = (k => 1);\nprint ${list}[0], ${list} [0], ${ x }, $ {x}, ${ list }[0], @{ list }[0], @{h}{'k'}, %{ h }, ${ h }{k};\n"},
      {"braced names in code: the hash",
       "use strict;\nmy @x = (5);\nmy $x = 2;\nmy %h = (k => 1);\nprint ${x}[0], ${x} [0], ${ x }, $ {x}, ${ x }[0], @{ x }[0], @{h}{'k'}, %{ h }, ${ h }{k};\n",
       3, 4, "map",
       "use strict;\nmy @x = (5);\nmy $x = 2;\nmy %map = (k => 1);\nprint ${x}[0], ${x} [0], ${ x }, $ {x}, ${ x }[0], @{ x }[0], @{map}{'k'}, %{ map }, ${ map }{k};\n"},
      // Started at an element, a slice or the last index: the container is
      // renamed (POE::Wheel::FollowTail's `$new_stat[2]` in an `eval { }`).
      {"from an element in an eval block",
       "use strict;\nsub f {\n  my @st = (stat $0)[0..7];\n  eval { print $st[2] if !defined($st[6]); };\n  return ($st[1], $#st, @st[0,1], \"$st[3]\");\n}\n",
       3, 16, "ns",
       "use strict;\nsub f {\n  my @ns = (stat $0)[0..7];\n  eval { print $ns[2] if !defined($ns[6]); };\n  return ($ns[1], $#ns, @ns[0,1], \"$ns[3]\");\n}\n"},
      {"from the name in a last index", "use strict;\nmy @list = (1);\nprint $#list, $list[0];\n", 2, 9, "items",
       "use strict;\nmy @items = (1);\nprint $#items, $items[0];\n"},
      {"from an element, the element's sigil given", "use strict;\nmy @list = (1);\nprint $#list, $list[0];\n", 2, 15,
       "$items", "use strict;\nmy @items = (1);\nprint $#items, $items[0];\n"},
      // perl -MO=Deparse,-p prints `$h{'k'}`: the element is `%h`'s, never
      // the scalar `$h`'s.
      {"from a hash element and a slice", "use strict;\nmy %h = (k => 1);\nmy $h = 2;\nprint $h{k}, @h{'k'}, $h;\n", 3,
       7, "map", "use strict;\nmy %map = (k => 1);\nmy $h = 2;\nprint $map{k}, @map{'k'}, $h;\n"},
      {"from a slice of a hash", "use strict;\nmy %h = (k => 1);\nprint @h{'k'};\n", 2, 7, "map",
       "use strict;\nmy %map = (k => 1);\nprint @map{'k'};\n"},
  };
  for (const auto& row : rows) {
    const ParsedDoc doc("file:///w/t.pl", row.text);
    const auto o = rename_plan_at(doc, row.line, row.character, row.new_name);
    ASSERT_EQ(o.status, RenameStatus::Edits) << row.name << ": " << o.reason << " " << o.message;
    ASSERT_EQ(o.files.size(), 1u) << row.name;
    const std::string result = rename_apply(doc.text, o.files[0].edits);
    EXPECT_EQ(result, row.expected) << row.name;
    EXPECT_TRUE(rename_perl_accepts(result)) << row.name;
  }
}

TEST(RenamePlan, LexicalInsideAnAttributeDefault) {
  // Mojo::Base's `has` is recorded over its whole statement; the `$self` of
  // its default sub is still a lexical of that sub (Mojo::Asset::File has
  // this shape, with many subs after it).
  std::string text = "package P;\nuse Mojo::Base -base;\nhas handle => sub {\n  my $self = shift;\n  return $self->path;\n};\n";
  for (int i = 0; i < 100; ++i) text += "sub f" + std::to_string(i) + " { my $x = 1; }\n";
  text += "1;\n";
  const ParsedDoc doc("file:///w/t.pl", text);
  const auto o = rename_plan_at(doc, 3, 6, "s");
  ASSERT_EQ(o.status, RenameStatus::Edits) << o.reason << " " << o.message;
  ASSERT_EQ(o.files.size(), 1u);
  std::string expected = text;
  expected.replace(expected.find("return $self"), 12, "return $s");
  expected.replace(expected.find("my $self"), 8, "my $s");
  EXPECT_EQ(rename_apply(doc.text, o.files[0].edits), expected);
}

struct RefusalRow {
  const char* name;
  const char* text;
  std::uint32_t line, character;
  const char* new_name;
  RenameStatus status;
  const char* message_or_reason;
  RenameIndexState index = RenameIndexState::Absent;
};

TEST(RenamePlan, RefusesWhatCouldBreakAUse) {
  using S = RenameStatus;
  const std::vector<RefusalRow> rows = {
      {"inside a string", "print \"hello\";\n", 0, 9, "x", S::Refused, "blocked_context"},
      {"inside a comment", "# greet\nsub greet {1}\n", 0, 3, "x", S::Refused, "blocked_context"},
      {"inside POD", "=pod\n\ngreet\n\n=cut\nsub greet {1}\n", 2, 1, "x", S::Refused, "blocked_context"},
      {"a number", "my $x = 12;\n", 0, 9, "x", S::NoSymbol, "no_symbol"},
      {"other sigil", "my $count = 1;\n", 0, 5, "@total", S::InvalidTarget,
       "Invalid identifier: sigil '@' does not match '$'"},
      {"empty", "my $count = 1;\n", 0, 5, "", S::InvalidTarget, "Invalid identifier: empty rename target"},
      {"not an identifier", "my $count = 1;\n", 0, 5, "9x", S::InvalidTarget, "Invalid identifier: 9x"},
      {"a sigil on a sub's new name", "sub f {1}\nf();\n", 1, 0, "$g", S::InvalidTarget, "Invalid identifier: $g"},
      {"capture of an existing use", "my $x = 1; my $y = 2; print $x + $y;\n", 0, 4, "$y", S::InvalidTarget,
       "A symbol named '$y' already exists"},
      {"capture in a sub of a use list", "use overload q(\"\") => sub { my ($a1, $b1) = (1, 2); \"$a1$b1\" };\n", 0,
       32, "b1", S::InvalidTarget, "A symbol named '$b1' already exists"},
      // The string names the array for an `eval` that runs it: renamed, it
      // prints 0, not 2.
      {"the array named in a string an eval runs", "my @val = (1, 2);\nmy $conv = q(scalar(@val));\nprint eval($conv), \"\\n\";\n",
       0, 4, "items", S::Refused, "string_eval_in_reach"},
      // The text an `eval` compiles at run time may name any variable in
      // scope (`@val` renamed, this prints 0, not 2).
      {"a string eval of text made at run time", "my @val = (1, 2);\nmy $conv = 'scalar(@' . 'val)';\nprint eval $conv;\n",
       0, 4, "items", S::Refused, "string_eval_in_reach"},
      // The literal the eval runs names `$v` (prints 1; renamed, nothing), and
      // a value assigned later is made at run time.
      {"an eval of a lexical whose literal names the variable",
       "my $v = 1;\nmy $m = 1 ? 'print $v' : '1';\neval $m;\nprint \"$m\\n\";\n", 0, 4, "w", S::Refused,
       "string_eval_in_reach"},
      {"an eval of a lexical assigned again", "my $v = 1;\nmy $m = 'print 1';\n$m = '$v';\nprint eval $m;\n", 0, 4,
       "w", S::Refused, "string_eval_in_reach"},
      {"an eval of a lexical whose string read may run code",
       "my $v = 1;\nmy $m = 'print 1';\nprint \"@{[ $m = '$v' ]}\";\nprint eval $m;\n", 0, 4, "w", S::Refused,
       "string_eval_in_reach"},
      // The heredoc's code names `%mode`: renamed, `db` is never compiled.
      {"an eval of a heredoc naming the variable around a name",
       "use strict;\nmy %mode = (a => 1);\nfor my $method (qw(db id)) {\n    eval <<END;\nsub $method { \\$mode{a} }\nEND\n}\n"
       "print db(), \"\\n\";\n",
       1, 4, "m2", S::Refused, "string_eval_in_reach"},
      // DBIx::Class::ResultSource::RowParser's `eval "sub $src"`: the value
      // is the sub's body, code made at run time (prints 1; renamed, dies).
      {"an eval string putting a value after sub as its body",
       "my $v = 1;\nmy $src = q({ $v });\nmy $f = eval \"sub $src\";\nprint $f->(), \"\\n\";\n", 0, 4, "w",
       S::Refused, "string_eval_in_reach"},
      {"inner declaration would take a use", "my $x = 1;\n{ my $y = 2; print $x; }\n", 0, 4, "y", S::InvalidTarget,
       "A symbol named '$y' already exists"},
      {"existing sub of the new name", "sub f {1}\nsub g {2}\nf(); g();\n", 0, 5, "g", S::InvalidTarget,
       "A symbol named 'g' already exists"},
      {"method on a receiver of unknown class", "sub run {1}\nmy $o = bless {};\n$o->run;\nrun();\n", 0, 5, "go",
       S::Ambiguous, "Workspace rename refused: ambiguous symbol identity ('->run' is called on a receiver of unknown "
                     "class at line 3 of file:///w/t.pl)"},
      // Perl calls it for `main->nope` ("AUTOLOAD main::nope"); renamed,
      // that call dies "Can't locate object method".
      {"a sub perl calls by its name",
       "sub AUTOLOAD { our $AUTOLOAD; print \"$AUTOLOAD\\n\" }\nmain->nope;\nAUTOLOAD();\n", 0, 5, "fallback",
       S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity (perl calls 'AUTOLOAD' by its name for any sub or method "
       "not found)"},
      {"a sub of a named package without the index", "package Foo;\nsub bar {1}\nbar();\n", 1, 5, "baz",
       S::IndexNotReady,
       "Workspace rename refused: the workspace index is not ready (index building (indexing files))",
       RenameIndexState::NotReady},
      // Strings perl may take for the sub's name, which no rename can prove
      // are or are not: left as they were, each program dies or prints
      // something else once the sub is renamed.
      {"a method name held in a variable", "sub go { 'went' }\nmy $m = 'go';\nprint main->$m, \"\\n\";\n", 0, 5, "run",
       S::Ambiguous, "Workspace rename refused: ambiguous symbol identity (a string at line 2 of file:///w/t.pl may name "
                     "'go' for a call by name)"},
      {"names in a dispatch table", "sub go { 'went' }\nmy %t = (start => 'go');\nmy $m = $t{start};\nprint main->$m;\n", 0,
       5, "run", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity (a string at line 2 of file:///w/t.pl may name 'go' for a "
       "call by name)"},
      {"quoted words looked up by can", "sub go { 'went' }\nfor (qw(stop go)) { print main->can($_) ? \"$_\\n\" : '' }\n",
       0, 5, "run", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity (a quoted word at line 2 of file:///w/t.pl may name 'go' for "
       "a call by name)"},
      // The code an eval runs declares a variable of the name (the text
      // prints "21"): which of its uses are the outer variable's is not
      // placed.
      // An eval string that interpolates builds its code at run time
      // (Mojolicious's `eval "...; \$app }; $code"`): what that code names
      // is not known.
      {"an eval string that interpolates", "my $v = 'a';\nmy $code = '$v';\nprint eval \"'$v' . \\$v . $code\";\n", 0, 4,
       "w", S::Refused, "string_eval_in_reach"},
      // Joined from literals, the code names `$v`: printed 3, it would die
      // renamed.
      {"a string eval of literals naming it", "my $v = 3;\nprint eval '$' . 'v;';\nprint eval q($v) . ';';\n", 0, 4, "w", S::Refused,
       "string_eval_in_reach"},
      // The literal given just before names `$v` (prints 3); given two
      // statements before, a call between may change it.
      {"an eval of a package variable given code naming it just before",
       "my $v = 2;\nour $code = '$v + 1';\n$code = eval $code;\nprint \"$code\\n\";\n", 0, 4, "w", S::Refused,
       "string_eval_in_reach"},
      {"an eval of a package variable given a literal earlier",
       "my $v = 2;\nour $code = '1';\nf();\nprint eval $code, \"\\n\";\nsub f { $code = '$v' }\n", 0, 4, "w",
       S::Refused, "string_eval_in_reach"},
      // A call between may give it code naming `$v` (prints 2).
      {"an eval of a package variable given a literal, a call between",
       "my $v = 2;\nour $code = '1';\nmy $t = f();\nprint eval $code, \"\\n\";\nsub f { $code = '$v'; 0 }\n", 0, 4, "w",
       S::Refused, "string_eval_in_reach"},
      // Between two literals the value is code (prints "a1b" twice).
      {"an eval string putting a value between quoted literals",
       "my $v = 1;\nmy $c = q(.$v.);\nprint eval \"'a'${c}'b'\", eval \"q(a)${c}q(b)\", \"\\n\";\n", 0, 4, "w",
       S::Refused, "string_eval_in_reach"},
      // Assigned again, the subscript's value is code naming `$v`.
      {"an eval string of a word in a subscript assigned later",
       "my $v = 1;\nBEGIN {\n  for my $name (qw(aa)) {\n    my $id = 'P_' . uc($name);\n    $id = '$v';\n"
       "    eval qq/ sub $name { \\$_[0]->[$id] } /;\n  }\n}\nprint \"ok\\n\";\n",
       0, 4, "w", S::Refused, "string_eval_in_reach"},
      // Joined by `join` the literals name `$v` (prints 3).
      {"a string eval joining literals naming it", "my $v = 3;\nprint eval join '', '$', \"v\";\n", 0, 4, "w",
       S::Refused, "string_eval_in_reach"},
      // An array joined in may hold any code: here `require $v`, reading `$v`.
      {"a string eval joining literals and an array", "my $v = 3;\nmy @m = ('$', 'v');\nprint eval join '', 'require ', @m;\n",
       0, 4, "w", S::Refused, "string_eval_in_reach"},
      {"a string eval joining literals and a value naming it",
       "my $v = 3;\nmy $c = 'x';\nprint eval join '', '$', \"v\", \"$c\";\n", 0, 4, "w", S::Refused,
       "string_eval_in_reach"},
      // One of the literal values names `$v` (prints 1; renamed, nothing).
      {"an eval string interpolating a literal value naming it",
       "my $v = 1;\nmy $c = $] > 5 ? '$v' : '0';\nprint eval \"$c\", \"\\n\";\n", 0, 4, "w", S::Refused,
       "string_eval_in_reach"},
      // Assigned again, the value is no longer one of the literals.
      {"an eval string interpolating a lexical assigned later",
       "my $v = 1;\nmy $c = '0';\n$c = '$' . 'v';\nprint eval \"$c\", \"\\n\";\n", 0, 4, "w", S::Refused,
       "string_eval_in_reach"},
      // The interpolated value is the code: this prints 1, renamed nothing.
      {"an eval string that is a value", "my $v = 1;\nmy $code = q($) . q(v);\nprint eval \"$code\", \"\\n\";\n", 0, 4,
       "w", S::Refused, "string_eval_in_reach"},
      // Unescaped when the string is built, the body is not the code perl
      // runs as written (this prints 15).
      {"a heredoc an eval runs with an escape", "my $g = 5;\nprint eval <<\"END\", \"\\n\";\n\\$g * 3\nEND\n", 0, 4, "h",
       S::Refused, "string_eval_in_reach"},
      // The body's own `our` names the old variable once it is renamed.
      {"a heredoc an eval runs declaring a package variable",
       "our $n = 1;\nprint eval <<'END';\nour $n; $n + 1\nEND\nprint $n;\n", 0, 5, "m", S::Refused,
       "unplaceable_occurrence"},
      // `s///ee` compiles the text it captured: here `$n`, built at run
      // time (prints 2; renamed, an empty line).
      {"a substitution evaluating what it captured", "my $n = 2;\nmy $t = q(<<$) . q(n>>);\n$t =~ s/<<(\\$\\w+)>>/$1/gee;\nprint \"$t\\n\";\n",
       0, 4, "m", S::Refused, "string_eval_in_reach"},
      // Only `use base` and `use parent` take class names in their `qw`: in
      // another list a value `x/; print $v; #` ends it and runs code.
      {"an eval string putting a value in a qw list", "my $v = 1;\nmy $w = shift // q(x);\neval \"print qw/$w/\";\nprint $v;\n",
       0, 4, "u", S::Refused, "string_eval_in_reach"},
      {"an eval joining a value that is code", "my $v = 1;\nmy $m = shift // q(1);\nprint eval q(2 + ) . $m;\n", 0, 4,
       "w", S::Refused, "string_eval_in_reach"},
      // Pushed to, the array may hold code naming `$v`.
      {"an eval string interpolating the topic of a map over an array written", "use strict;\nmy $v = 1;\nmy @field = qw(foundry family);\npush @field, q($v);\nmy %me;\nmap { eval \"sub \\u$_ { shift->{'$_'} }\" } @field;\n@me{@field} = (1, 2);\nprint Foundry({foundry => 3}), \" $v $me{family}\\n\";\n", 1, 4, "w",
       S::Refused, "string_eval_in_reach"},
      // A block writing the topic, or `do` handing out an element, may put
      // code naming `$v` in the array (each prints "11" before the rename).
      {"an eval of a map's topic over an array a block writes",
       "use strict;\nmy $v = 1;\nmy @field = qw(foundry family);\nmap { $_ = q($v) } @field;\nmap { eval \"print $_\" } @field;\n",
       1, 4, "w", S::Refused, "string_eval_in_reach"},
      {"an eval of a map's topic over an array whose element a do block gives",
       "use strict;\nmy $v = 1;\nmy @field = qw(foundry family);\nmy %f;\nfor (do {$field[0]}, do {$field[1]}) { $_ = q($v) }\nmap { eval \"print $_\" } @field;\n",
       1, 4, "w", S::Refused, "string_eval_in_reach"},
      // Digits joined to a name make a name: the eval reads `$x11` (prints 5).
      {"an eval gluing appended digits to a name", "no strict;\nmy $x11 = 5;\nmy $n = 1;\n$n .= 1;\nprint eval \"\\$x$n\", \"\\n\";\n",
       1, 4, "w", S::Refused, "string_eval_in_reach"},
      // A loop's values made at run time may be `$v` in the code's string.
      {"an eval joining a loop variable over a list made at run time",
       "my $v = 1;\nfor my $d (@ARGV) { eval 'print \"' . $d . '\"'; }\n", 0, 4, "w", S::Refused,
       "string_eval_in_reach"},
      {"an eval string declaring the name", "my $x = 1;\nprint eval 'my $x = 2; $x', $x, \"\\n\";\n", 0, 4, "y",
       S::Refused, "unplaceable_occurrence"},
      // The value glued to the escaped name makes the code's `$hx` (prints
      // "1 2"; `$h` and its escaped spelling renamed, "1 0").
      {"an escaped name an eval string glues a value to",
       "my $h = 1;\nour $hx = 0;\nmy $k = 'x';\neval \"\\$h$k = 2\";\nprint \"$h $hx\\n\";\n", 0, 4, "z",
       S::Refused, "unplaceable_occurrence"},
      {"a glob named with an interpolated package",
       "sub go { 'went' }\nmy $pkg = 'main';\nprint *{\"${pkg}::go\"}{CODE}->(), \"\\n\";\n", 0, 5, "run", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity (a glob named by a string at line 3 of file:///w/t.pl may "
       "name 'go' for a call by name)"},
      // Renamed alone, the sub is no longer the one the built name finds:
      // "Undefined subroutine &main::ARRAY_go called".
      {"a code reference of a name built at run time",
       "sub ARRAY_go { \"went\" }\n*go = \\&{\"ARRAY_$_\"} for \"go\";\nprint go(), \"\\n\";\n", 0, 5, "run", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity (a name built from a string at line 2 of file:///w/t.pl may "
       "name 'ARRAY_go' for a call by name)"},
      // Renamed alone, the eval's call finds no sub and prints "" instead of "B".
      {"an eval calling a name built at run time",
       "sub _go { 'B' }\nsub f { my $m = '_' . shift; eval(\"$m\" . '(1)') }\nprint f('go'), \"\\n\";\n", 0, 5, "_run",
       S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity (a string eval calling a sub by a name built at run time at "
       "line 2 of file:///w/t.pl may name '_go' for a call by name)"},
      // One glob under two names (IO::Socket::SSL's `*DEBUG =
      // *IO::Socket::SSL::DEBUG` in another package): renamed alone, `run()`
      // dies "Undefined subroutine &main::go"; with the glob renamed too,
      // `$run` would be another variable. The other way round, `go()` calls
      // `other` (prints "o") and would call the renamed body.
      {"a glob made another name of the sub's", "sub go { \"went\" }\n*run = *go;\nprint run(), \"\\n\";\n", 0, 5,
       "walk", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity (a glob assignment at line 2 of file:///w/t.pl gives 'go' "
       "another name, its variables with it)"},
      {"a local glob given a reference to the sub's",
       "sub go { \"went\" }\nsub f { local *run = \\*go; run() }\nprint f(), \"\\n\";\n", 0, 5, "walk", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity (a glob assignment at line 2 of file:///w/t.pl gives 'go' "
       "another name, its variables with it)"},
      {"the sub's glob replaced by another",
       "sub go { \"went\" }\nsub other { \"o\" }\n*go = *other;\nprint go(), \"\\n\";\n", 0, 5, "walk", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity (a glob assignment at line 3 of file:///w/t.pl gives 'go' "
       "another name, its variables with it)"},
      {"can on a receiver of unknown class", "sub go { 'went' }\nmy $o = bless {};\nprint $o->can('go') ? 1 : 0;\n", 0, 5,
       "run", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity (a method name given to 'can' at line 3 of file:///w/t.pl "
       "may name 'go' for a call by name)"},
      // `say("x")` calls the sub without the feature and prints "x" with it;
      // where the file turns the feature on, the call is not among the
      // sub's uses at all.
      {"a sub named like a feature's keyword, called plainly", "sub say { print \"sub\\n\" }\nsay(\"x\");\n",
       0, 5, "tell", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity ('say' at line 2 of file:///w/t.pl may be the builtin, "
       "where its feature is on)"},
      {"the builtin a declared sub is named like", "sub reverse { 1 }\nprint reverse(1, 2);\n", 1, 7, "flip",
       S::Refused, "builtin_call"},
      {"the block eval a declared sub is named like", "sub eval { 1 }\nprint eval { 2 }, eval(3);\n", 1, 7, "run",
       S::Refused, "builtin_call"},
      {"the string eval a declared sub is named like", "sub eval { 1 }\nprint eval { 2 }, eval(3);\n", 1, 19, "run",
       S::Refused, "builtin_call"},
      {"a package without the index", "package Foo;\n1;\n", 0, 9, "Bar", S::IndexNotReady,
       "Workspace rename refused: the workspace index is not ready (index building (indexing files))"},
      {"a builtin", "print 1;\n", 0, 2, "say", S::NoSymbol, "no_references"},
      {"a module's sub, declared nowhere in sight", "use Carp;\ncroak(1);\n", 1, 1, "die2", S::Refused, "no_declaration"},

      // The tree holds a `use` list as text; a global declared there was
      // answered with nothing at all.
      {"a package variable declared in a use list", "use if (not our $flag), 'strict';\nprint $main::flag;\n", 0, 17,
       "f", S::Refused, "unplaceable_occurrence"},
      {"a string built here and eval'd", "my $x = 1;\nmy $code = 'print $x';\neval $code;\n", 0, 4, "y", S::Refused,
       "string_eval_in_reach"},
      {"a name in the data section an eval runs", "my $x = 1;\nprint eval(join '', <DATA>);\n__DATA__\n$x + 1\n", 0, 4,
       "y", S::Refused, "string_eval_in_reach"},
      // The escaped name is text to the string and code to the eval that
      // may run it; which, nothing here tells.
      {"an escaped name where an eval runs a string", "my $x = 1;\nmy $code = \"print \\$x\";\neval $code;\n", 0, 4,
       "y", S::Refused, "string_eval_in_reach"},
      // perl weighs `[$ab-zz]` by whether a global `$ab` exists when it
      // compiles the pattern.
      {"a pattern subscript perl decides at compile time", "my $x = 'a';\nmy $ab;\nprint 1 if 'ab' =~ /$x[$ab-zz]/;\n",
       0, 4, "y", S::Refused, "unplaceable_occurrence"},
      // sort sets `$a` and `$b` of the package by name.
      {"sort's $a", "my @s = sort { $a <=> $b } 2, 1;\n", 0, 16, "x", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity (perl reads '$a' by its name)"},
      // `caller` in package DB fills `@DB::args` by its name: renamed, the
      // array stays empty.
      {"the debugger's variable caller fills", "sub f { package DB; my @c = caller(0); return \\@DB::args }\n", 0, 53,
       "zz", S::Ambiguous, "Workspace rename refused: ambiguous symbol identity (perl reads '@DB::args' by its name)"},
      {"a qualified variable of a named package without the index", "$Foo::level = 1;\nprint $Foo::level;\n", 0, 7,
       "depth", S::IndexNotReady, "Workspace rename refused: the workspace index is not ready (index building (indexing files))"},
      // Renamed alone, the eval finds no sub and prints "" instead of "d1".
      {"a string of code an eval may run",
       "sub Decode { \"d$_[0]\" }\nmy %t = (PrintConv => 'Decode($val)');\nmy $val = 1;\nprint eval($t{PrintConv}), \"\\n\";\n",
       0, 5, "Dec", S::Ambiguous,
       "Workspace rename refused: ambiguous symbol identity (a string of code calling it at line 2 of file:///w/t.pl may "
       "name 'Decode' for a call by name)"},
  };
  for (const auto& row : rows) {
    const ParsedDoc doc("file:///w/t.pl", row.text);
    const auto o = rename_plan_at(doc, row.line, row.character, row.new_name, row.index);
    EXPECT_EQ(o.status, row.status) << row.name << ": " << o.reason << " " << o.message;
    const bool error = row.status == S::InvalidTarget || row.status == S::Ambiguous || row.status == S::IndexNotReady;
    EXPECT_EQ(error ? o.message : o.reason, row.message_or_reason) << row.name;
    EXPECT_TRUE(o.files.empty()) << row.name;
  }
}

// A refusal answers an empty edit, which an editor applies without a word:
// the user is told why, except where nothing was there to rename.
TEST(RenamePlan, TellsWhyARefusalMadeNoEdit) {
  struct Row {
    const char* name;
    const char* text;
    std::uint32_t line, character;
    const char* told; // "" when nothing is told
  };
  const std::vector<Row> rows = {
      {"a string eval of run-time text", "my $x = 1;\nmy $code = shift;\neval $code;\nprint $x;\n", 0, 4,
       "Rename of '$x' refused: a string eval at line 3 runs text made at run time, which may name $x. No edit was "
       "made."},
      {"a use perl decides at compile time", "my $x = 'a';\nmy $ab;\nprint 1 if 'ab' =~ /$x[$ab-zz]/;\n", 0, 4,
       "Rename of '$x' refused: an occurrence of the name cannot be tied to it with certainty, and renaming the "
       "others alone could break the program. No edit was made."},
      // The escaped `\$h{a}` is text, but a string eval of run-time text
      // may run it as code: the line is told.
      {"a package variable's text an eval may run", "our %h = (a => 1);\neval shift;\nwarn \"\\$h{a}\";\nprint $h{a};\n",
       0, 5,
       "Rename of '%h' refused: the occurrence of '$h' at line 3 cannot be told a use of it or text, and renaming the "
       "others alone could break the program. No edit was made."},
      {"the cursor in a string", "my $x = 1;\nprint \"hello\";\n", 1, 8, ""},
      {"the same name", "my $z = 1;\nprint $z;\n", 0, 4, ""},
      {"renamed", "my $y = 1;\nprint $y;\n", 0, 4, ""},
  };
  for (const auto& row : rows) {
    const ParsedDoc doc("file:///w/t.pl", row.text);
    const auto o = rename_plan_at(doc, row.line, row.character, "z", RenameIndexState::Absent);
    EXPECT_EQ(refusal_text(o).value_or(""), row.told) << row.name << ": " << o.reason;
  }
}

// A method a module outside the workspace defines, wraps or calls on the
// class keeps its name: no rename edits that module. Base::Out is a parent;
// Cls::Trait and Cls::Wrap are modules Cls names under its own name (as
// Class::MOP::Class names the trait perl applies to it while loading, whose
// `linearized_isa` wraps the class's); Helper::Apply a module it loads that
// spells its name. With `hello` and `shout` renamed, `Cls->new->hello`
// prints 1, not 2, and `->greet` dies (`Can't locate object method
// "shout"`).
TEST(RenamePlan, AMethodAModuleOutsideTheWorkspaceReachesKeepsItsName) {
  test_support::TempDir outside("vandrel-installed");
  outside.write("Base/Out.pm", "package Base::Out;\nsub new { bless {}, shift }\nsub hello { 1 }\nsub greet { $_[0]->shout }\n1;\n");
  outside.write("Cls/Trait.pm", "package Cls::Trait;\nsub lin { my $orig = shift; $orig->(@_) }\n1;\n");
  outside.write("Cls/Wrap.pm", "package Cls::Wrap;\nuse Class::Method::Modifiers;\n"
                              "around wrapped => sub { my $orig = shift; $orig->(@_) };\n1;\n");
  outside.write("Helper/Apply.pm", "package Helper::Apply;\nsub apply { my $meta = Cls->new; $meta->tweak }\n1;\n");
  outside.write("Other/Util.pm", "package Other::Util;\nsub go { $_[0]->quiet }\n1;\n");
  // Modules a file calling Cls's subs loads: one calls `Cls::logged`, one
  // enters package Cls and calls `noted`, and names `keyed` as hash keys
  // alone.
  outside.write("Log/Qual.pm", "package Log::Qual;\nsub w { Cls::logged(1) }\n1;\n");
  outside.write("Log/Same.pm", "package Log::Same;\npackage Cls;\nsub x { noted() }\n"
                               "my %h = (keyed => 1); print $h{keyed};\n1;\n");
  const ParsedDoc doc("file:///w/lib/Cls.pm",
                      "package Cls;\nuse parent 'Base::Out';\nuse Helper::Apply;\nuse Other::Util;\n"
                      "my @traits = ('Cls::Trait', 'Cls::Wrap');\nsub hello { 2 }\nsub shout { 3 }\nsub lin { 4 }\n"
                      "sub own { 5 }\nsub tweak { 6 }\nsub quiet { 7 }\nsub wrapped { 8 }\n"
                      "sub logged { 9 }\nsub noted { 10 }\nsub keyed { 11 }\n1;\n");
  workspace::WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation(doc.uri, doc.text, 1).has_value());
  ASSERT_TRUE(index
                  .index_file_with_generation("file:///w/lib/App.pm",
                                              "package App;\nuse Cls;\nuse Log::Qual;\nuse Log::Same;\n"
                                              "Cls::logged(); Cls::noted(); Cls::keyed();\n1;\n",
                                              1)
                  .has_value());
  RenameContext context;
  context.document = navigation::NavigationDocument{doc.uri, doc.text, &doc.tree};
  context.index_state = RenameIndexState::Ready;
  context.services.index = &index;
  context.text_of = [&](const std::string& uri) { return navigation::workspace_document_text(&index, uri); };
  context.services.installed = std::make_shared<workspace::installed::InstalledClasses>(
      std::make_shared<workspace::installed::InstalledModuleLibrary>(),
      [&](std::string_view module) -> std::optional<std::filesystem::path> {
        std::string rel(module);
        for (std::size_t at = rel.find("::"); at != std::string::npos; at = rel.find("::")) rel.replace(at, 2, "/");
        const auto path = outside / (rel + ".pm");
        return std::filesystem::exists(path) ? std::optional(path) : std::nullopt;
      });
  const std::string out = "file://" + (outside / "Base/Out.pm").string();
  const std::string trait = "file://" + (outside / "Cls/Trait.pm").string();
  struct Row {
    std::uint32_t line;
    const char* new_name;
    std::string message; // empty: renamed
  };
  const std::vector<Row> rows = {
      {5, "hi",
       "Workspace rename refused: ambiguous symbol identity ('hello' is defined in Base::Out (" + out +
           "), outside the workspace, a class it inherits from: a method call may reach either)"},
      {6, "yell",
       "Workspace rename refused: ambiguous symbol identity ('->shout' at line 4 of " + out +
           ", in Base::Out, outside the workspace, a class it inherits from, may call it)"},
      {7, "linear",
       "Workspace rename refused: ambiguous symbol identity ('lin' is defined in Cls::Trait (" + trait +
           "), outside the workspace, named in file:///w/lib/Cls.pm: a method call may reach either)"},
      {8, "mine", ""},
      // A module it loads that spells its name calls the method on it.
      {9, "adjust",
       "Workspace rename refused: ambiguous symbol identity ('->tweak' at line 2 of file://" +
           (outside / "Helper/Apply.pm").string() +
           ", in Helper::Apply, outside the workspace, loaded by file:///w/lib/Cls.pm, may call it)"},
      // One that never spells it calls another class's method of the name.
      {10, "hush", ""},
      {11, "wrap",
       "Workspace rename refused: ambiguous symbol identity (a method modifier at line 3 of file://" +
           (outside / "Cls/Wrap.pm").string() +
           ", in Cls::Wrap, outside the workspace, named in file:///w/lib/Cls.pm, wraps 'wrapped')"},
      {12, "wrote",
       "Workspace rename refused: ambiguous symbol identity ('logged' at line 2 of file://" +
           (outside / "Log/Qual.pm").string() +
           ", in Log::Qual, outside the workspace, loaded by file:///w/lib/App.pm, calls Cls::logged)"},
      {13, "marked",
       "Workspace rename refused: ambiguous symbol identity ('noted' at line 3 of file://" +
           (outside / "Log/Same.pm").string() +
           ", in Log::Same, outside the workspace, loaded by file:///w/lib/App.pm, calls Cls::noted)"},
      {14, "locked", ""},
  };
  for (const auto& row : rows) {
    const auto o = plan_rename(context, doc.offset(row.line, 5), row.new_name);
    if (row.message.empty()) {
      EXPECT_EQ(o.status, RenameStatus::Edits) << row.new_name << ": " << o.reason << " " << o.message;
    } else {
      EXPECT_EQ(o.status, RenameStatus::Ambiguous) << row.new_name << ": " << o.reason;
      EXPECT_EQ(o.message, row.message) << row.new_name;
    }
  }
}

// Values perl gives the code a string `eval` runs, read in full: a
// rename of a variable in its reach goes ahead where no value can spell the
// variable, and is refused where one is unknown or does.
TEST(RenamePlan, ReadsTheValuesAStringEvalRuns) {
  // An empty substr assigned just before the eval reads it: the code is
  // `1 || ` (SpamAssassin's taint test; prints " 1").
  const std::string empty_substr = "my $blank = 'x';\nmy $v = 1;\n$blank = substr($blank, 0, 0);\n"
                                   "my $r = not eval { eval \"1 || $blank\" || 1 };\nprint \"$r $v\\n\";\n";
  // Each code `map` builds from `chr` over a range and `sprintf` over
  // another (Text::Diff::Table's escapes; prints "133 1").
  const std::string escapes =
      "my $v = 1;\nmy %e = map {\n  my $c = $_ eq '\"' || $_ eq '$' ? qq{'$_'} : $_ eq \"\\\\\" ? qq{\"\\\\\\\\\"} : qq{\"$_\"};\n"
      "  (ord eval $c => $_)\n} (map(chr, 32..126), map(sprintf(\"\\\\x%02x\", $_), 0..31), \"\\\\t\");\n"
      "print scalar(keys %e), \" $v\\n\";\n";
  // A heredoc and what a plain `s///` leaves of it (prints "2 1").
  const std::string rewritten = "my $v = 1;\n{\n  my $code = <<'EOC';\n  use utf8;\n  sub f { 2 }\n  1;\nEOC\n"
                                "  unless (eval $code) { $code =~ s/ *use *utf8 *;\\n// or die; eval $code or die $@; }\n}\n"
                                "print f(), \" $v\\n\";\n";
  // A hash the heredoc's code reads, the heredoc rewritten before its
  // second eval (Text::Diff::Table's `%escapes`; prints "2").
  const std::string held = "my %e = (a => 1);\n{\n  my $code = <<'EOC';\n  use utf8;\n  sub f { $e{a} + 1 }\n  1;\nEOC\n"
                            "  unless (eval $code) { $code =~ s/ *use *utf8 *;\\n// or die; eval $code or die $@; }\n}\n"
                            "print f(), \"\\n\";\n";
  // A package hash named by a class joined into the code (Bio::Root::IO's
  // variants; prints "1 1").
  const std::string named = "%Foo::variant = (a => 1);\nmy $v = 1;\nmy $o = bless {}, 'Foo';\n"
                            "my $n = '%' . ref($o) . '::variant';\nmy %ok = eval $n;\nprint \"$ok{a} $v\\n\";\n";
  // The pairs of a hash nothing else writes, key and value together
  // (File::Find::Rule's tests; prints "-r $_ readable").
  const std::string pairs = "use vars qw(%T);\n%T = (-r => readable => -e => exists_ =>);\nfor my $t (keys %T) {\n"
                            "  my $s = eval 'sub () { \"' . $t . ' \\$_ \" . \"' . $T{$t} . '\" }';\n"
                            "  no strict 'refs';\n  *{ $T{$t} } = $s;\n}\nprint readable(), \"\\n\";\n";
  const auto with = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Row {
    const char* name;
    std::string text;
    std::uint32_t line, character;
    const char* new_name;
    std::optional<std::string> expected; // none: refused
  };
  const std::vector<Row> rows = {
      {"the empty substr's variable", empty_substr, 0, 4, "empty",
       "my $empty = 'x';\nmy $v = 1;\n$empty = substr($empty, 0, 0);\n"
       "my $r = not eval { eval \"1 || $empty\" || 1 };\nprint \"$r $v\\n\";\n"},
      {"a lexical beside an empty substr", empty_substr, 1, 4, "w",
       "my $blank = 'x';\nmy $w = 1;\n$blank = substr($blank, 0, 0);\n"
       "my $r = not eval { eval \"1 || $blank\" || 1 };\nprint \"$r $w\\n\";\n"},
      {"a substr of unknown length", with(empty_substr, "0, 0)", "0, $v)"), 1, 4, "w", std::nullopt},
      {"a literal spelling the variable assigned after the substr",
       with(empty_substr, "my $r", "$blank = '$v';\nmy $r"), 1, 4, "w", std::nullopt},
      {"the variable holding each escape's code", escapes, 2, 6, "k",
       with(with(escapes, "my $c", "my $k"), "eval $c", "eval $k")},
      {"a lexical beside the escapes", escapes, 0, 4, "w",
       with(with(escapes, "my $v", "my $w"), " $v\\n", " $w\\n")},
      {"chr of an unknown code", with(escapes, "32..126", "32..$v"), 2, 6, "k", std::nullopt},
      {"a code spelling the variable", with(escapes, "qq{\"$_\"}", "qq{\\$$_}"), 2, 6, "k", std::nullopt},
      // The condition sets `$_` to `$c` before a branch reads it.
      {"a condition writing the topic", with(escapes, "$_ eq '\"' || $_ eq '$'", "($_ = '$c') eq 'x'"), 2, 6, "k",
       std::nullopt},
      {"the heredoc's variable, rewritten", rewritten, 2, 6, "src",
       with(with(with(with(rewritten, "my $code", "my $src"), "eval $code)", "eval $src)"), "$code =~", "$src =~"),
            "eval $code or", "eval $src or")},
      {"a lexical beside the rewritten heredoc", rewritten, 0, 4, "w",
       with(with(rewritten, "my $v", "my $w"), " $v\\n", " $w\\n")},
      {"a rewrite whose replacement is not read", with(rewritten, "s/ *use *utf8 *;\\n//", "s/2/\\$v/"), 0, 4, "w",
       std::nullopt},
      {"a rewrite whose pattern is not read", with(rewritten, "s/ *use", "s/(?:)use"), 2, 6, "src", std::nullopt},
      {"a hash the heredoc's code reads", held, 0, 4, "k",
       with(with(held, "my %e", "my %k"), "$e{a}", "$k{a}")},
      {"a rewrite matching on a line that names the hash", with(held, "s/ *use *utf8 *;\\n//", "s/e\\{a\\}/e{b}/"), 0,
       4, "k", std::nullopt},
      {"the heredoc copied before its eval",
       with(held, "unless (eval $code)", "my $copy = $code;\n  unless (eval $code)"), 0, 4, "k", std::nullopt},
      {"a heredoc that interpolates", with(with(held, "<<'EOC'", "<<\"EOC\""), "sub f {", "sub f { $v;"), 0, 4, "k",
       std::nullopt},
      // The second eval reads the inner hash (prints "2" and "8"; renamed,
      // "2" twice).
      {"an eval of the heredoc where another hash of the name is in sight",
       "my %e = (a => 1);\nmy $code = <<'EOC';\n$e{a} + 1\nEOC\nprint eval $code, \"\\n\";\n"
       "{ my %e = (a => 7); print eval $code, \"\\n\"; }\n",
       0, 4, "k", std::nullopt},
      {"a lexical beside a class joined into the code", named, 1, 4, "w",
       with(with(named, "my $v", "my $w"), " $v\\n", " $w\\n")},
      {"the joined code spelling the lexical", with(named, "'::variant'", "'::variant + $v'"), 1, 4, "w", std::nullopt},
      {"the joined code changed later", with(named, "my %ok", "$n .= <STDIN>;\nmy %ok"), 1, 4, "w", std::nullopt},
      {"the loop variable over a hash's keys", pairs, 2, 8, "k",
       with(with(with(with(pairs, "my $t", "my $k"), "' . $t . '", "' . $k . '"), "$T{$t} . '", "$T{$k} . '"),
            "*{ $T{$t} }", "*{ $T{$k} }")},
      {"the hash given a lexical's value", with(pairs, "exists_ =>", "'$t' =>"), 2, 8, "k", std::nullopt},
      {"the hash changed after the loop", with(pairs, "print readable()", "$T{-x} = 'y';\nprint readable()"), 2, 8, "k",
       std::nullopt},
      // `\x24v` is `$v` to the code the eval compiles (prints 1; renamed,
      // an empty line).
      {"an escape spelling the variable in an eval's string",
       "my $v = 1;\neval \"print \\x24v, qq(\\\\n)\";\nprint \"$v\\n\";\n", 0, 4, "w", std::nullopt},
      {"a case escape spelling the variable in an eval's string",
       "my $v = 1;\neval \"print \\$\\lV, qq(\\\\n)\";\nprint \"$v\\n\";\n", 0, 4, "w", std::nullopt},
      {"a reference to the hash", with(pairs, "print readable()", "my $ref = \\%T;\nprint readable()"), 2, 8, "k",
       std::nullopt},
      // A call between the hash's assignment and the loop may change a
      // package's hash.
      {"a call between the package hash's assignment and the loop", with(pairs, "for my $t", "f();\nfor my $t"), 3, 8,
       "k", std::nullopt},
  };
  for (const auto& row : rows) {
    const ParsedDoc doc("file:///w/t.pl", row.text);
    const auto o = rename_plan_at(doc, row.line, row.character, row.new_name);
    if (!row.expected) {
      EXPECT_EQ(o.status, RenameStatus::Refused) << row.name << ": " << o.reason;
      EXPECT_EQ(o.reason, "string_eval_in_reach") << row.name;
      continue;
    }
    EXPECT_EQ(o.status, RenameStatus::Edits) << row.name << ": " << o.reason << " " << o.message;
    if (o.files.size() != 1) continue;
    const std::string renamed = rename_apply(doc.text, o.files[0].edits);
    EXPECT_EQ(renamed, *row.expected) << row.name;
    EXPECT_TRUE(rename_perl_accepts(renamed)) << row.name;
  }
}

// What perl prints running `driver` with `module` as M.pm on its path
// (`-I`), both under a fresh folder; none without perl.
std::optional<std::string> perl_with_module(const std::string& module, const std::string& driver) {
  if (std::system("perl -e 1 >/dev/null 2>&1") != 0) return std::nullopt;
  static int runs = 0;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vandrel-rename-mod-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "M.pm") << module;
  std::ofstream(dir / "run.pl") << driver;
  const std::string command = "cd " + dir.string() + " && perl -I. run.pl 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  std::filesystem::remove_all(dir);
  return out;
}

// A string eval in a module's named sub sees a file-level lexical only
// while the file runs, or when the sub names it (perl compiled the sub
// holding it): called after `require` returns, `eval '$x'` gives undef
// ("Variable "$x" is not available"). Each row's module is run by perl as
// M.pm, printing what `M::f('$x')` gives (5: the eval sees the lexical);
// a rename of `$x` goes ahead only where perl prints the same before and
// after it. The conservative rows keep an eval perl does not let see it.
TEST(RenamePlan, AModuleEvalSeesFileLexicalsOnlyWhileLoadingOrWhereNamed) {
  const std::string call = "use M; my $r = M::f(q($x)); print defined $r ? $r : 'undef';\n";
  const std::string at_load = "use M; print defined $M::R ? $M::R : 'undef';\n";
  struct Row {
    const char* name;
    std::string text;
    std::string driver;
    const char* perl_prints; // before the rename
    bool renamed;
    const char* uri = "file:///w/lib/M.pm";
  };
  const std::string plain = "package M;\nmy $x = 5;\nsub f { my $c = shift; eval $c }\n1;\n";
  const std::vector<Row> rows = {
      {"a named sub that never names it", plain, call, "undef", true},
      {"another sub naming it, without an eval",
       "package M;\nmy $x = 5;\nsub f { my $c = shift; eval $c }\nsub g { $x }\n1;\n", call, "undef", true},
      {"a block holding the lexical and the sub", "package M;\n{\n  my $x = 5;\n  sub f { eval $_[0] }\n}\n1;\n", call,
       "undef", true},
      {"an anonymous sub in the named sub", "package M;\nmy $x = 5;\nsub f { my $r = sub { eval $_[0] }; $r->(@_) }\n1;\n",
       call, "undef", true},
      {"another sub and another class's method called while loading",
       "package M;\nuse Cwd ();\nmy $x = 5;\nsub f { eval $_[0] }\nsub h { 1 }\nour $R = h() + length Cwd->can('getcwd');\n1;\n",
       call, "undef", true},
      {"a sub an export list names",
       "package M;\nuse Exporter 'import';\nour @EXPORT_OK = qw(f);\nmy $x = 5;\nsub f { eval $_[0] }\n1;\n", call, "undef",
       true},
      {"a method called on another class's object while loading",
       "package M;\nuse IO::Handle;\nmy $x = 5;\nsub f { eval $_[0] }\nmy $h = IO::Handle->new;\n$h->autoflush(1);\n1;\n",
       call, "undef", true},
      // The strings are text to an eval that cannot see the lexical.
      {"a string spelling it where the eval cannot see it",
       "package M;\nmy $x = 5;\nmy %conv = (a => '$x + 1');\nsub f { eval $_[0] }\nsub g { $conv{a} }\n1;\n", call,
       "undef", true},
      {"the sub naming it", "package M;\nmy $x = 5;\nsub f { $x; eval $_[0] }\n1;\n", call, "5", false},
      {"an anonymous sub inside it naming it",
       "package M;\nmy $x = 5;\nsub f { my $cb = sub { $x }; eval $_[0] }\n1;\n", call, "5", false},
      {"a named sub inside it naming it", "package M;\nmy $x = 5;\nsub f { sub inner { $x } eval $_[0] }\n1;\n", call,
       "5", false},
      {"called while loading through another sub",
       "package M;\nmy $x = 5;\nsub f { eval $_[0] }\nsub h { f(@_) }\nour $R = h(q($x));\n1;\n", at_load, "5", false},
      {"a method of the file's package called while loading",
       "package M;\nmy $x = 5;\nsub f { eval $_[1] }\nour $R = __PACKAGE__->f(q($x));\n1;\n", at_load, "5", false},
      {"a parent's method called on the package while loading",
       "package Base;\nsub setup { $M::R = $_[0]->f(q($x)) }\npackage M;\nour @ISA = ('Base');\nmy $x = 5;\n"
       "sub f { eval $_[1] }\n__PACKAGE__->setup;\n1;\n",
       at_load, "5", false},
      {"a parent's method called on an object of the file's class while loading",
       "package Base;\nsub setup { $M::R = $_[0]->f(q($x)) }\npackage M;\nour @ISA = ('Base');\nmy $x = 5;\n"
       "sub f { eval $_[1] }\nmy $o = bless {};\n$o->setup;\n1;\n",
       at_load, "5", false},
      {"a BEGIN block calling it",
       "package M;\nmy $x;\nBEGIN { $x = 7 }\nsub f { eval $_[0] }\nour $R;\nBEGIN { $R = f(q($x)) }\n1;\n", at_load,
       "7", false},
      {"DESTROY of an object freed while loading",
       "package M;\nmy $x = 5;\nsub f { eval $_[0] }\nsub DESTROY { $M::R = f(q($x)) }\n{ my $o = bless {}; }\n1;\n",
       at_load, "5", false},
      {"AUTOLOAD reached while loading",
       "package M;\nmy $x = 5;\nsub f { eval $_[0] }\nour $R;\nsub AUTOLOAD { $R = f(q($x)) }\n(bless {})->nothing;\n1;\n",
       at_load, "5", false},
      {"a sub called through a name held in a hash",
       "package M;\nmy $x = 5;\nsub f { eval $_[0] }\nmy %h = (go => 'f');\nour $R = &{\"M::$h{go}\"}(q($x));\n1;\n",
       at_load, "5", false},
      {"a script", "my $x = 5;\nsub f { my $c = shift; eval $c }\nprint f(q($x));\n", "do './M.pm';\n", "5", false,
       "file:///w/bin/run.pl"},
      // Conservative: perl runs import after the file, INIT and CHECK after
      // the program's compile, and an anonymous sub's eval after loading
      // finds the file's scope gone too (each prints undef).
      {"an import calling it",
       "package M;\nmy $x = 5;\nsub f { eval $_[0] }\nour $R;\nsub import { $R = f(q($x)) }\n1;\n", at_load, "undef",
       false},
      {"an INIT block calling it", "package M;\nmy $x = 5;\nsub f { eval $_[0] }\nour $R;\nINIT { $R = f(q($x)) }\n1;\n",
       at_load, "undef", false},
      {"an anonymous sub at file level",
       "package M;\nmy $x = 5;\nour $f = sub { eval $_[0] };\nsub f { $f->(@_) }\n1;\n", call, "undef", false},
  };
  for (const auto& row : rows) {
    const ParsedDoc doc(row.uri, row.text);
    RenameContext context;
    context.document = navigation::NavigationDocument{doc.uri, doc.text, &doc.tree};
    const auto o = plan_rename(context, doc.text.find("my $x") + 4, "y");
    const auto before = perl_with_module(row.text, row.driver);
    if (before) {
      EXPECT_EQ(*before, row.perl_prints) << row.name;
    }
    if (!row.renamed) {
      EXPECT_EQ(o.status, RenameStatus::Refused) << row.name << ": " << o.reason;
      EXPECT_EQ(o.reason, "string_eval_in_reach") << row.name;
      continue;
    }
    ASSERT_EQ(o.status, RenameStatus::Edits) << row.name << ": " << o.reason << " " << o.message;
    ASSERT_EQ(o.files.size(), 1u) << row.name;
    const std::string renamed = rename_apply(doc.text, o.files[0].edits);
    EXPECT_EQ(renamed.find("$x", renamed.find("sub f")), std::string::npos) << row.name << ": " << renamed;
    if (const auto after = perl_with_module(renamed, row.driver)) {
      EXPECT_EQ(*after, *before) << row.name;
    }
  }
}

TEST(RenamePlan, PrepareShowsTheTokenWithItsSigil) {
  struct Row {
    const char* text;
    std::uint32_t line, character;
    std::optional<std::string> placeholder;
    std::size_t start = 0, end = 0; // the range shown, in bytes
  };
  const std::vector<Row> rows = {
      {"my $count = 1;\n", 0, 5, "$count", 3, 9},
      {"my $count = 1;\n", 0, 12, std::nullopt},
      {"print \"hello\";\n", 0, 9, std::nullopt},
      {"package Foo::Bar;\n1;\n", 0, 14, "Foo::Bar", 8, 16},
      {"Foo::bar();\n", 0, 6, "bar", 5, 8},
      {"my @a = (1); print $#a;\n", 0, 4, "@a", 3, 5},
  };
  for (const auto& row : rows) {
    const ParsedDoc doc("file:///w/t.pl", row.text);
    const auto answer = prepare_rename(doc.text, &doc.tree, doc.offset(row.line, row.character));
    ASSERT_EQ(answer.has_value(), row.placeholder.has_value()) << row.text;
    if (answer) {
      EXPECT_EQ(answer->placeholder, *row.placeholder) << row.text;
      EXPECT_EQ(answer->start, row.start) << row.text;
      EXPECT_EQ(answer->end, row.end) << row.text;
    }
  }
}

TEST(RenameTarget, NormalizesTheNewName) {
  struct Row {
    const char* token;
    const char* new_name;
    const char* expected; // the target, or the error
  };
  const std::vector<Row> rows = {
      {"$count", "total", "$total"},     {"$count", "$total", "$total"},
      {"@list", "items", "@items"},      {"greet", "hello", "hello"},
      {"Foo", "Bar::Baz", "Bar::Baz"},   {"$count", "Foo::x", "Invalid identifier: Foo::x"},
      {"greet", "a b", "Invalid identifier: a b"}, {"greet", "Foo::", "Invalid identifier: Foo::"},
      {"$x", "%y", "Invalid identifier: sigil '%' does not match '$'"},
      {"$x", "$", "Invalid identifier: $"},  {"$x", "\xc3\xa9t\xc3\xa9", "$\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& row : rows) {
    const auto got = normalize_rename_target(row.token, row.new_name);
    EXPECT_EQ(got ? *got : got.error(), row.expected) << row.token << " " << row.new_name;
  }
}

TEST(RenameTarget, BlockedContextsComeFromTheTokens) {
  struct Row {
    const char* text;
    std::size_t offset;
    bool blocked;
  };
  const std::vector<Row> rows = {
      {"print 'a';\n", 7, true},
      {"my $v; print \"x $v\";\n", 17, false}, // the interpolated variable
      {"my $v; print \"x $v\";\n", 14, true},
      {"# don't\nmy $v;\n", 12, false},
      {"print <<EOT;\nname\nEOT\nname();\n", 14, true},
      {"1;\n__DATA__\nname\n", 13, true},
      {"my @w = qw(a name);\n", 13, true},
      {"name();\n", 1, false},
  };
  for (const auto& row : rows) EXPECT_EQ(rename_blocked_at(row.text, row.offset), row.blocked) << row.text;
}

} // namespace
} // namespace vandrel::ide::rename
