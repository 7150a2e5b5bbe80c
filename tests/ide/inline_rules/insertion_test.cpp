// Each item the offline engine offers, inserted where it is offered, keeps
// a file that `perl -c` accepts accepted: perl itself judges each case,
// written from places where the corpus once found an item that broke the
// file (a heredoc's terminator line, the statement after a heredoc, a
// sub's last statement ending in an anonymous sub's `}`, an anonymous hash
// spread over lines).
#include "base/utf16.hpp"
#include "ide/inline_rules/engine.hpp"

#include <gtest/gtest.h>

#include "support/perl_check.hpp"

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
      // perl -c compiles `return` at file level (it fails only when run):
      // the blank-line item stays.
      {"file-level blank line", "my $x = 1;\n\nprint $x;\n", 1, 0, true},
      {"blank line in a sub", "sub g {\n    my $total = 0;\n\n}\n", 2, 0, true},
      // perl: Global symbol "$expected" requires explicit package name.
      {"anonymous sub after a closed sub",
       "use strict;\nsub f {\n  my ($self, $expected) = @_;\n  return 1;\n}\nmy $g = sub {\n  my ($orig) = @_;\n\n};\n",
       7, 0},
      {"after a while loop", "use strict;\nmy %h;\nwhile (my ($k, $v) = each %h) {\n  print $k;\n}\n\n", 5, 0},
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

} // namespace
} // namespace vandrel::ide::inline_rules
