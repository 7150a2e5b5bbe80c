// Each item the offline engine offers, inserted where it is offered, keeps
// a file that `perl -c` accepts accepted: perl itself judges each case,
// written from places where the corpus once found an item that broke the
// file (a heredoc's terminator line, the statement after a heredoc, a
// sub's last statement ending in an anonymous sub's `}`, an anonymous hash
// spread over lines, a line that continues the statement above, a BEGIN
// block, a sub whose `{` is on the next line, a variable inside its own
// initializer, a block passed to a sub, a `}` that `catch` or `or` goes on
// from, a brace in a pattern, a block passed to a sub named `catch`, a
// loop's label written without a blank or its keyword on the line above,
// a subscript on the next line, an anonymous hash first in a map block).
// And a `return` is offered where perl runs it as one.
#include "base/utf16.hpp"
#include "ide/inline_rules/engine.hpp"

#include <gtest/gtest.h>

#include "support/perl_check.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace vandrel::ide::inline_rules {
namespace {

std::string with_item_inserted(const std::string& text, const InlineCompletionItem& item, std::uint32_t line,
                     std::uint32_t character) {
  const InlineRange r = item.range.value_or(InlineRange{line, character, line, character});
  const std::size_t a = base::utf16_line_col_to_offset(text, r.start_line, r.start_character);
  const std::size_t b = base::utf16_line_col_to_offset(text, r.end_line, r.end_character);
  return text.substr(0, a) + item.insert_text + text.substr(b);
}

struct InsertionCase {
  const char* name;
  std::string text;
  std::uint32_t line;
  std::uint32_t character;
  // Whether something must still be offered there (a guard against a fix
  // that passes by offering nothing anywhere).
  bool offers = false;
};

TEST(InlineInsertion, EveryItemKeepsTheFileCompiling) {
  const std::vector<InsertionCase> cases = {
      {"heredoc terminator, start", "my $x = 1;\nprint <<EOT;\nhi\nEOT\nprint $x;\n", 3, 0},
      {"heredoc terminator, end", "my $x = 1;\nprint <<EOT;\nhi\nEOT\nprint $x;\n", 3, 3},
      {"quoted heredoc holding __END__", "my $y = 2;\nprint << 'EMAIL';\ntext\n    __END__\nEMAIL\nprint $y;\n", 4, 0},
      {"block of a loop after a heredoc",
       "my $parse = 1;\nprint <<'EOG';\nbody\nEOG\n\nwhile (<>)\n{\n    print;\n}\n", 6, 0},
      {"sub ending in an anonymous sub",
       "sub f {\n    my ($class, $name) = @_;\n\n    return sub {\n        $class->$name(@_);\n    }\n}\n1;\n", 6, 0},
      {"anonymous hash over lines", "my $x = 1;\nmy $h = {\n    a => 1,\n\n};\nprint $x;\n", 3, 0},
      {"map block over lines", "my @a = (1);\nmy @b = map {\n    $_ * 2\n} @a;\n", 3, 0},
      // A sub's last statement, without its `;`, ending in a subscript
      // taken from a dereference block or a glob: a statement typed below
      // it joins it.
      {"glob slot after a glob block", "sub f {\n    my ($origin) = @_;\n    *{ $origin }{CODE}\n\n}\n", 3, 0},
      {"glob slot after a named glob", "sub f {\n    my ($origin) = @_;\n    *main::f{CODE}\n\n}\n", 3, 0},
      {"glob slot after blanks", "sub f {\n    my ($origin) = @_;\n    *{\"main::f\"} {CODE}\n\n}\n", 3, 0},
      {"element of a dereferenced hash", "sub f {\n    my ($r) = @_;\n    ${ $r }{key}\n\n}\n", 3, 0},
      {"element after blanks", "sub f {\n    my ($r) = @_;\n    ${ $r } {key}\n\n}\n", 3, 0},
      {"slice of a dereferenced hash", "sub f {\n    my ($r) = @_;\n    @{ $r }{qw(a b)}\n\n}\n", 3, 0},
      {"key-value slice", "sub f {\n    my ($h) = @_;\n    %{ $h }{qw(a b)}\n\n}\n", 3, 0},
      {"postfix slice", "sub f {\n    my ($r) = @_;\n    $r->@{qw(a b)}\n\n}\n", 3, 0},
      {"glob slot after a block", "sub f {\n    my ($origin) = @_;\n    if ($origin) { 1 }\n    *{ $origin }{CODE}\n\n}\n",
       4, 0},
      // Once the statement is ended, the line below takes a statement.
      {"glob slot ended", "sub f {\n    my ($origin) = @_;\n    my $code = *{ $origin }{CODE};\n\n}\n", 3, 0, true},
      {"blank line in a sub", "sub g {\n    my $total = 0;\n\n}\n", 2, 0, true},
      // A line that continues the statement above takes no statement.
      {"method chain over lines", "sub f {\n    my ($t) = @_;\n    $t->g\n        ->h;\n}\n", 3, 8},
      {"or die on the next line", "sub f {\n    my ($t) = @_;\n    open my $fh, '<', $t\n        or die;\n}\n", 3, 8},
      {"argument list over lines", "sub f {\n    my ($t) = @_;\n    foo($t,\n        3);\n}\nsub foo {}\n", 3, 8},
      {"hash opened in a call's parentheses",
       "sub f {\n    my ($self) = @_;\n    my $r = g(\n        {   a => 1,\n            b => 2,\n        } );\n    return $r;\n}\n"
       "sub g {}\n",
       4, 12},
      {"hash of use constant", "use Test::More;\nmy $got = 1;\nuse constant {\n    A => 1,\n    B => 2,\n};\n", 4, 4},
      // perl: Bareword "f" not allowed while "strict subs" in use, once a
      // return cuts the BEGIN block short.
      {"start of a BEGIN block", "use strict;\nmy $x = 1;\nBEGIN {\n\n    *main::f = sub { 1 };\n}\nf;\n", 3, 0},
      // perl: Global symbol "$class" requires explicit package name: the
      // parenthesis is a prototype while signatures are off.
      {"sub new with its brace below", "use strict;\nsub helper($$) { 1 }\nsub new\n{\n    my ($class) = @_;\n"
       "    return bless {}, $class;\n}\n", 2, 7},
      {"sub new after a prototype", "use strict;\nsub helper($$) { 1 }\nsub new", 2, 7, true},
      {"sub new with signatures on", "use v5.36;\nsub helper ($x) { 1 }\nsub new", 2, 7, true},
      {"anonymous hash after bless",
       "sub new\n{\n   my $proto = shift;\n   return bless {\n      ready => 0,\n   }, $proto;\n}\n", 4, 6},
      // perl: Global symbol "$name" requires explicit package name, inside
      // the block a sub takes as its first argument.
      {"block passed to a sub", "use strict;\nsub attempt(&) { $_[0]->() }\nsub does {\n    my ($self) = @_;\n"
       "    my $name = attempt {\n        $self->g;\n    };\n    return $name;\n}\n", 5, 8, true},
      // perl: "my" variable $request masks earlier declaration in same
      // scope, fatal here; in an inner block it only shadows.
      {"comment above, same block", "use warnings FATAL => 'all';\nmy $request = 1;\n# the request\n\n", 3, 0},
      {"comment above, inner block",
       "use warnings FATAL => 'all';\nmy $request = 1;\n{\n    print $request;\n    # the request\n\n}\n", 5, 0, true},
      // perl: Global symbol "$vmethod" requires explicit package name.
      {"inside a variable's own initializer",
       "use strict;\nsub load {\n    my $stash = 1;\n    my $vmethod = sub {\n        $stash;\n    };\n}\n", 4, 8, true},
      // perl: Global symbol "$expected" requires explicit package name.
      {"anonymous sub after a closed sub",
       "use strict;\nsub f {\n  my ($self, $expected) = @_;\n  return 1;\n}\nmy $g = sub {\n  my ($orig) = @_;\n\n};\n",
       7, 0},
      {"after a while loop", "use strict;\nmy %h;\nwhile (my ($k, $v) = each %h) {\n  print $k;\n}\n\n", 5, 0},
      // A `}` followed by `catch` or `or` ends no statement. perl: Global
      // symbol "$code" requires explicit package name, for a `return` typed
      // before the `catch`.
      {"catch after a try block",
       "use strict;\nsub try(&;@) { $_[0]->() }\nsub catch(&;@) { @_ }\nsub f {\n    my $code = try {\n        1;\n"
       "    }\n    catch {\n        2;\n    };\n    return $code;\n}\n",
       7, 4},
      {"or after a block passed to a sub",
       "use strict;\nsub try(&;@) { $_[0]->() }\nsub f {\n    my ($o) = @_;\n    foreach my $r (1) {\n"
       "        my $rt = try { $o->g($r) }\n          or next;\n    }\n}\n",
       6, 10},
      // A `#` in a pattern starts no comment: the block's `}` after it
      // counts. perl: Global symbol "$line" requires explicit package name,
      // below the loop.
      {"hash sign in a pattern inside a block",
       "use strict;\nsub f {\n    my ($self) = @_;\n    while ( defined( my $line = <STDIN> ) ) {\n"
       "        push @{ $self->{o} },\n          grep { defined and not /^#/ }\n          $line =~ m{ (\\S+) }xg;\n"
       "    }\n    close STDIN;\n}\n",
       8, 4, true},
      // perl: Global symbol "$r" requires explicit package name, inside the
      // block whose value the condition's `my` is still waiting for.
      {"inside a try block in a condition",
       "use strict;\nsub try(&;@) { $_[0]->() }\nsub f {\n    my ($o) = @_;\n    if ($o and my $r = try {\n        $o->g;\n"
       "    }) {\n        return $r;\n    }\n}\n",
       5, 8, true},
      // perl: Too many arguments for main::on_end: the statement typed
      // after a block passed to a sub becomes its argument list.
      {"after a block passed to a sub",
       "use strict;\nsub on_end(&) { $_[0] }\nsub f {\n    my $hooks = 1;\n    on_end {\n        print $hooks;\n    }\n}\n", 7,
       0},
      {"after a block passed to a sub, ended",
       "use strict;\nsub on_end(&) { $_[0] }\nsub f {\n    my $hooks = 1;\n    on_end {\n        print $hooks;\n    };\n\n}\n", 7,
       0, true},
      // perl reads a `{` where a statement starts as an anonymous hash when
      // a word and `=>` follow it: a `return` typed after its `}` is a
      // syntax error.
      {"anonymous hash where a statement starts",
       "use strict;\nsub f {\n    my $drv = 1;\n    my $res = do {\n        local $_ = 1;\n        {\n            DRV => $drv,\n"
       "        }\n    };\n    return $res;\n}\n",
       8, 4},
      {"bare block where a statement starts", "use strict;\nsub f {\n    my $drv = 1;\n    {\n        print $drv;\n    }\n\n}\n",
       6, 0, true},
      // A brace in a pattern opens no block. perl: Global symbol "$seq"
      // requires explicit package name, below the loop that declared it.
      {"escaped brace in a pattern",
       "use strict;\nsub f {\n    my ($entry) = @_;\n    while ($entry) {\n        my $seq = 1;\n"
       "        if ($entry =~ /^WR\\{/) {\n            last;\n        }\n    }\n\n}\n",
       9, 0, true},
      // A sub of the file's own named `catch` takes the block, as Tk's
      // does: perl: Too many arguments for main::catch, near "$option;".
      {"block passed to a sub named catch",
       "use strict;\nsub catch (&) { $_[0]->() }\nsub f {\n    my ($options) = @_;\n    foreach my $option (@$options) {\n"
       "\tcatch {\n\t    print $option;\n\t}\n    }\n}\n",
       8, 4},
      // A label written without a blank before the loop: perl: Global symbol
      // "$perm" requires explicit package name, below the loop.
      {"loop variable after a label without a blank",
       "use strict;\nsub f {\n    my ($m) = @_;\n  OUTER:for my $perm (@$m) {\n      next OUTER;\n  }\n\n}\n", 6, 0,
       true},
      {"condition variable after a label without a blank",
       "use strict;\nsub f {\n    my ($m) = @_;\n  LINE:while (my $line = shift @$m) {\n      next LINE;\n  }\n\n}\n", 6, 0,
       true},
      // perl: Global symbol "$file" requires explicit package name, below
      // the loop whose keyword ends the line above its variable.
      {"loop keyword alone on the line above",
       "use strict;\nsub f {\n    my ($dist) = @_;\n    my @files;\n    foreach\n      my $file (glob($dist)) {\n"
       "        push @files, $file;\n    }\n\n    return \\@files;\n}\n",
       8, 0, true},
      // A subscript on the next line goes on from the one above: perl:
      // syntax error, near "return".
      {"subscripts over lines",
       "use strict;\nsub f {\n    my ($data, $name) = @_;\n    my $v = $data->{appender}\n                 {$name}\n"
       "                 {value};\n    return $v;\n}\n",
       5, 17},
      // perl reads a `{` right after a map block's `{` as an anonymous
      // hash: perl: syntax error, near "return", after it.
      {"anonymous hash first in a map block",
       "use strict;\nsub f {\n    my ($table, $output) = @_;\n    my @fields = map\n    { { $_->name => {\n"
       "        name => $_->name,\n    } }\n     } ($table->get_fields);\n    $output .= \"x\";\n}\n",
       7, 5},
      // perl: Global symbol "$filename" requires explicit package name.
      {"below a POD example", "use strict;\n\n=head1 SYNOPSIS\n\n    my $filename = f();\n\n=cut\n\n\nsub f { 1 }\n", 8, 0},
  };
  for (const InsertionCase& c : cases) {
    ASSERT_TRUE(test::perl_compiles_text(c.text)) << c.name;
    const auto items = get_inline_completions(c.text, c.line, c.character, {});
    if (c.offers) {
      EXPECT_FALSE(items.empty()) << c.name;
    }
    for (const auto& item : items)
      EXPECT_TRUE(test::perl_compiles_text(with_item_inserted(c.text, item, c.line, c.character)))
          << c.name << ": inserting " << item.insert_text;
  }
}

// Whether perl runs `return $x;` typed at the start of the line as a return
// decides each row: the text with it inserted must still print "ran".
TEST(InlineInsertion, ReturnOnlyWhereItLeavesASub) {
  struct ReturnCase {
    const char* name;
    std::string text;
    std::uint32_t line;
    bool returns;
  };
  const std::vector<ReturnCase> cases = {
      {"file top level", "my $x = 1;\n\nprint \"ran\\n\";\n", 1, false},
      {"sub body", "sub g {\n    my $x = 1;\n\n}\ng();\nprint \"ran\\n\";\n", 2, true},
      {"named sub on two lines", "sub g\n{\n    my $x = 1;\n\n}\ng();\nprint \"ran\\n\";\n", 3, true},
      {"sub with a signature", "use v5.36;\nsub g ($y) {\n    my $x = 1;\n\n}\ng(1);\nprint \"ran\\n\";\n", 3, true},
      {"anonymous sub", "my $g = sub {\n    my $x = 1;\n\n};\n$g->();\nprint \"ran\\n\";\n", 2, true},
      {"if block in a sub", "sub g {\n    my $x = 1;\n    if ($x) {\n\n    }\n}\ng();\nprint \"ran\\n\";\n", 3, true},
      {"package block", "package Foo {\n    my $x = 1;\n\n}\nprint \"ran\\n\";\n", 2, false},
      {"BEGIN block", "use strict;\nmy $x;\nBEGIN {\n\n    *main::f = sub { 1 };\n}\nf;\nprint \"ran\\n\";\n", 3, false},
      {"END block", "my $x = 1;\nEND {\n\n    print \"ran\\n\";\n}\n", 2, false},
      {"sub inside a BEGIN block",
       "BEGIN {\n    *main::f = sub {\n        my $x = 1;\n\n    };\n}\nf();\nprint \"ran\\n\";\n", 3, true},
      {"eval block", "my $x = 1;\nmy $r = eval {\n\n    1;\n};\nprint \"ran\\n\";\n", 2, true},
      {"map block at top level", "my $x = 1;\nmy @r = map {\n\n    $_;\n} 1;\nprint \"ran\\n\";\n", 2, false},
  };
  for (const ReturnCase& c : cases) {
    ASSERT_EQ(test::perl_script_output(c.text), "ran\n") << c.name;
    const std::size_t at = base::utf16_line_col_to_offset(c.text, c.line, 0);
    const bool perl_returns =
        test::perl_script_output(c.text.substr(0, at) + "return $x;" + c.text.substr(at)) == "ran\n";
    ASSERT_EQ(perl_returns, c.returns) << c.name << ": the row disagrees with perl";
    const auto items = get_inline_completions(c.text, c.line, 0, {});
    const bool offered = std::any_of(items.begin(), items.end(),
                                     [](const InlineCompletionItem& i) { return i.insert_text.starts_with("return "); });
    EXPECT_EQ(offered, c.returns) << c.name;
  }
}

} // namespace
} // namespace vandrel::ide::inline_rules
