// The special-variable cards. Texts are the cards' exact Markdown.
#include "ide/hover/variable_cards.hpp"

#include "base/concat.hpp"
#include "base/glossary.hpp"
#include <array>
#include <utility>

namespace vandrel::ide::hover {

namespace {

// A special variable and its card.
constexpr std::array<base::GlossaryEntry, 32> kSpecialVariableCards{{
    {R"vn($_)vn", "**`$_` — The Default Variable**\n\nUsed implicitly by many builtins: `foreach`, `map`, `grep`, `print`, `chomp`, and more.  The \"it\" of Perl.\n\n```perl\nfor (@items) {\n    print;  # prints $_\n}\n```"},
    {R"vn(@_)vn", "**`@_` — Subroutine Arguments**\n\nContains all arguments passed to the current function. Use `shift`, `pop`, or list assignment to unpack.\n\n```perl\nsub greet {\n    my ($name) = @_;\nprint \"Hello, $name\\n\";\n}\n```"},
    {R"vn($!)vn", "**`$!` — OS Error (errno)**\n\nIn numeric context returns the current `errno` value. In string context returns the corresponding system error message (like `strerror`).\n\n```perl\nopen my $fh, '<', $file\n    or die \"Cannot open $file: $!\";\n```"},
    {R"vn($@)vn", "**`$@` — Eval Error**\n\nSet to the error message when `eval { }` or `eval EXPR` catches an exception. Empty string when no error occurred.\n\n```perl\neval { risky_operation() };\nif ($@) {\n    warn \"Caught: $@\";\n}\n```"},
    {R"vn($/)vn", "**`$/` — Input Record Separator**\n\nControls what constitutes a \"line\" when reading from a filehandle.  Defaults to `\\n`.  Set to `undef` to slurp an entire file at once.\n\n```perl\nlocal $/;  # enable slurp mode\nmy $content = <$fh>;\n```"},
    {R"vn($\)vn", "**`$\\` — Output Record Separator**\n\nAppended after every `print` statement.  Defaults to empty string (no separator).\n\n```perl\nlocal $\\ = \"\\n\";\nprint \"first\";  # prints \"first\\n\"\n```"},
    {R"vn($$)vn", "**`$$` — Process ID**\n\nThe PID of the currently running Perl process.  Read-only.\n\n```perl\nprint \"PID: $$\\n\";\n```"},
    {R"vn($0)vn", "**`$0` — Program Name**\n\nContains the name of the script being executed.  Assigning to it changes the process name visible in `ps`.\n\n```perl\nprint \"Running: $0\\n\";\n$0 = \"my-daemon\";\n```"},
    {R"vn($;)vn", "**`$;` — Subscript Separator**\n\nUsed in emulating multidimensional hashes: `$hash{$a,$b}` is really `$hash{join($;, $a, $b)}`. Defaults to `\\034` (SUBSEP).\n\n```perl\n$h{\"x\",\"y\"} = 1;  # key is \"x\\034y\"\n```"},
    {R"vn($,)vn", "**`$,` — Output Field Separator**\n\nInserted between arguments in a `print` list.  Defaults to empty string.\n\n```perl\nlocal $, = \", \";\nprint \"a\", \"b\", \"c\";  # a, b, c\n```"},
    {R"vn($.)vn", "**`$.` — Current Line Number**\n\nThe line number of the last line read from the most recently accessed filehandle.\n\n```perl\nwhile (<$fh>) {\n    print \"Line $.: $_\";\n}\n```"},
    {R"vn($&)vn", "**`$&` — Matched String**\n\nContains the text matched by the last successful pattern match.  Using it anywhere in a program imposes a performance penalty on all regexes (mitigated in Perl 5.20+).\n\n```perl\n\"Hello World\" =~ /Wo\\w+/;\nprint $&;  # \"World\"\n```"},
    {R"vn($')vn", "**`$'` — Postmatch String**\n\nContains the string following the last successful pattern match.\n\n```perl\n\"Hello World\" =~ /\\s/;\nprint $';  # \"World\"\n```"},
    {R"vn($`)vn", "**`$\\`` — Prematch String**\n\nContains the string preceding the last successful pattern match.\n\n```perl\n\"Hello World\" =~ /\\s/;\nprint $`;  # \"Hello\"\n```"},
    {R"vn($+)vn", "**`$+` — Last Bracket Matched**\n\nContains the last bracket (capture group) that actually matched in the last successful regex. Useful when alternation makes it unknown which branch matched.\n\n```perl\n\"1999-12-31\" =~ /(\\d{4})-(\\d{2})-(\\d{2})/;\nprint $+;  # \"31\" (last group)\n```"},
    {R"vn($?)vn", "**`$?` — Child Process Status**\n\nSet after `system()`, backtick execution (`` ` ` ``), `wait()`, or `waitpid()`. The value is the raw wait status: the exit code is `$? >> 8` and the signal number (if any) is `$? & 127`.\n\n```perl\nsystem('ls');\nif ($? == -1) {\n    warn \"fork failed: $!\";\n} elsif ($? >> 8) {\n    warn \"exit status: \", $? >> 8;\n}\n```"},
    {R"vn($|)vn", "**`$|` — Output Autoflush**\n\nIf set to a non-zero value, Perl flushes the output buffer of the currently selected filehandle after every `print` or `write`. Set to `1` to enable autoflush (useful for real-time progress output or when writing to pipes).\n\n```perl\n$| = 1;  # enable autoflush on STDOUT\nprint \"Progress: 50%\\n\";\n```"},
    {R"vn($^W)vn", "**`$^W` — Warning Flag**\n\nGlobal flag that enables or disables warnings at runtime. Prefer `use warnings` for lexical scoping.\n\n```perl\nlocal $^W = 1;  # enable warnings temporarily\n```"},
    {R"vn($^O)vn", "**`$^O` — Operating System Name**\n\nContains the OS name the Perl binary was built for (e.g. `linux`, `darwin`, `MSWin32`).  Useful for platform-specific code paths.\n\n```perl\nif ($^O eq 'MSWin32') {\n    # Windows-specific\n}\n```"},
    {R"vn($^V)vn", "**`$^V` — Perl Version**\n\nThe Perl interpreter version as a v-string (e.g. `v5.38.0`). Use `use v5.10;` syntax for version requirements or compare with `$^V ge v5.10.0`.\n\n```perl\nprint \"Perl \", $^V, \"\\n\";  # e.g. Perl v5.38.0\n```"},
    {R"vn($^A)vn", "**`$^A` — Accumulator for `format()`**\n\nThe write accumulator for `format()` and `write()` output. Normally you do not access this directly; the `formline()` builtin writes into it and `write()` flushes it to the current output filehandle.\n\n```perl\nformline(\"@<<<\", \"hi\");\nprint $^A;  # \"hi \"\n```"},
    {R"vn($^T)vn", "**`$^T` — Script Start Time**\n\nThe time (in seconds since the epoch, like `time()`) at which the script began running. Used for age calculations relative to script startup and for the `-M`, `-A`, `-C` file-test operators.\n\n```perl\nprint \"Running for \", time() - $^T, \" seconds\\n\";\n```"},
    {R"vn(@ISA)vn", "**`@ISA` — Inheritance List**\n\nDefines the parent classes for method resolution. Perl searches `@ISA` (depth-first by default, C3 with `use mro 'c3'`) when a method is not found in the current package.\n\n```perl\npackage Dog;\nour @ISA = ('Animal');\n```"},
    {R"vn(%ENV)vn", "**`%ENV` — Environment Variables**\n\nHash containing the current environment variables. Changes to `%ENV` are inherited by child processes.\n\n```perl\nmy $home = $ENV{HOME};\n$ENV{PATH} .= \":/opt/bin\";\n```"},
    {R"vn(@INC)vn", "**`@INC` — Module Search Paths**\n\nList of directories (and code refs) searched when loading modules via `use` or `require`.  Modify with `use lib` or `PERL5LIB`.  Note: `.` was removed from `@INC` in Perl 5.26.\n\n```perl\nuse lib '/my/modules';\nprint join(\"\\n\", @INC);\n```"},
    {R"vn(%INC)vn", "**`%INC` — Loaded Modules**\n\nRecords every file loaded by `use`, `require`, or `do`. Keys are the module filenames (e.g. `Foo/Bar.pm`), values are the full paths.\n\n```perl\nuse Data::Dumper;\nprint $INC{'Data/Dumper.pm'};\n```"},
    {R"vn(%SIG)vn", "**`%SIG` — Signal Handlers**\n\nHash mapping signal names to handler code refs (or `'IGNORE'` / `'DEFAULT'`). Use `local %SIG` to temporarily override handlers.\n\n```perl\n$SIG{INT}  = sub { print \"Interrupted\\n\"; exit 1 };\n$SIG{TERM} = 'IGNORE';\n```"},
    {R"vn(@ARGV)vn", "**`@ARGV` — Command-Line Arguments**\n\nContains the command-line arguments passed to the script (not including the script name, which is in `$0`). `shift` without arguments removes and returns the first element.\n\n```perl\nmy $file = shift @ARGV // die \"Usage: $0 <file>\\n\";\n```"},
    {R"vn(__SUB__)vn", "**`__SUB__`** — Compile-time constant: a reference to the current subroutine (Perl 5.16+, requires `use feature 'current_sub'`)"},
    {R"vn(__FILE__)vn", "**`__FILE__`** — Compile-time constant: the current source file name"},
    {R"vn(__LINE__)vn", "**`__LINE__`** — Compile-time constant: the current line number"},
    {R"vn(__PACKAGE__)vn", "**`__PACKAGE__`** — Compile-time constant: the current package name (`\"main\"` at top level; `undef` inside `package BLOCK` with no name)"},
}};

// Describes the three shared interpreter scalars, matched by full name. The returned views point
// at string literals, so they stay valid after the call and the caller may copy from them whenever
// it likes.
std::optional<std::string_view> canonical_scalar_description(std::string_view name) {
  // One leading `$` is optional because the name arrives in both forms: `$PL_sv_undef` from Perl
  // text, `PL_sv_undef` from C code, where `&` is not part of the word. Other sigils are kept and
  // so match nothing. The empty test has to come first, as `front()` on an empty view is
  // undefined.
  if (!name.empty() && name.front() == '$') name.remove_prefix(1);
  if (name == "PL_sv_undef")
    return "The canonical undefined scalar used by Perl internals and XS/C code. It represents Perl's shared "
           "`undef` value.";
  if (name == "PL_sv_yes")
    return "The canonical true scalar used by Perl internals and XS/C code. It is an immutable shared value, so "
           "extensions can return or compare against it without allocating a fresh true scalar.";
  if (name == "PL_sv_no")
    return "The canonical false scalar used by Perl internals and XS/C code. It is an immutable shared value "
           "representing Perl's shared false value.";
  // The usual result, as most names are not one of these three. The caller then goes on to the
  // capture groups and the card table.
  return std::nullopt;
}

} // namespace

// Tries three sources in turn: the `PL_sv_` scalars, the numbered capture groups, then the fixed
// table. The `$` is optional for the first source only. The table's rows spell their sigils, which
// is what keeps `@INC` (search paths) and `%INC` (loaded modules) apart. `extract_token_hover`
// calls this with a punctuation name it has built and, failing that, with the plain word under the
// cursor.
std::optional<std::string> get_special_variable_hover(std::string_view name) {
  if (auto description = canonical_scalar_description(name)) {
    std::string card = "**`";
    // The name goes in as the caller gave it, not as stripped for the lookup, so the title repeats
    // what the document says: `$PL_sv_yes` keeps its `$`, and `PL_sv_yes` gets none.
    card += name;
    card += "` — Internal Special Variable**\n\n";
    card += *description;
    // Closes the card with a Perl code block, the same shape as most table cards. The blank line
    // before the fence separates it from the description.
    card += "\n\n```perl\n# XS/C internals typically treat this as a shared value\n```";
    return card;
  }
  // Built in code rather than stored, since the nine cards differ only in the number. The size
  // test comes first so that `name[1]` is in range, and it also keeps out `$10` and above, which
  // get no card here. `$0` is left out on purpose of the range: it is the program name and has its
  // own row in the table.
  if (name.size() == 2 && name[0] == '$' && name[1] >= '1' && name[1] <= '9') {
    const char digit = name[1];
    // Enough for one digit: `$2` gives "2nd" and `$7` gives "7th". If the range above grew to two
    // digits, this choice would have to change too, because 11, 12 and 13 take "th" despite their
    // last digit, and `digit` holds a single character.
    const char* suffix = digit == '1' ? "st" : digit == '2' ? "nd" : digit == '3' ? "rd" : "th";
    // The digit goes into the title twice and into the sentence once: `$3` reads "Regex Capture
    // Group 3" and "matched by the 3rd set of parentheses". The sample is fixed text and prints
    // `$1` whichever group was asked for, so it needs no change per digit.
    return base::concat(
        "**`$", digit, "` — Regex Capture Group ", digit, "**\n\nContains the text matched by the ", digit, suffix,
        " set of parentheses in the last successful regex match.  Only valid until the next regex match or "
        "the end of the enclosing scope.\n\n```perl\n\"2024-03-15\" =~ /(\\d{4})-(\\d{2})-(\\d{2})/;\nprint $1;  # \"2024\"  (capture group 1)\n```");
  }
  // The rows are compile-time text, so the card is copied into a string the caller owns. Row names
  // are raw strings: the key for the output record separator is the two characters `$` and one
  // backslash, the same pair `punctuation_variable_at` builds. A key written with a doubled
  // backslash there would be three characters long and no longer equal to it.
  if (const auto card = base::glossary_text(kSpecialVariableCards, name)) return std::string(*card);
  // No card is an ordinary outcome, not an error: for a name such as `$count`,
  // `extract_token_hover` moves on to its later steps and ends at the generic card if none of them
  // answers.
  return std::nullopt;
}

} // namespace vandrel::ide::hover
