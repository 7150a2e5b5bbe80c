// Where inline completion is refused, and what the prepared context holds.
#include "ide/inline_rules/context.hpp"
#include "ide/inline_rules/engine.hpp"

#include <gtest/gtest.h>

namespace vandrel::ide::inline_rules {
namespace {

struct Place {
  const char* name;
  std::string text;
  std::uint32_t line;
  std::uint32_t character;
  bool offered;
};

TEST(InlineContext, RefusesWhereNoCodeIsTyped) {
  const std::vector<Place> cases = {
      {"empty document", "", 0, 0, true},
      {"line past the end", "", 1, 0, false},
      {"line after a final LF", "abc\n", 1, 0, true},
      {"inside a string", "my $s = \"abc\";", 0, 10, false},
      {"at a string's start", "my $s = \"abc\";", 0, 8, true},
      {"at a string's end", "my $s = \"abc\";", 0, 13, true},
      {"comment at line end", "print 1; # note", 0, 15, false},
      {"hash inside a string", "my $s = 'a#b'; ", 0, 15, true},
      {"shebang line", "#!/usr/bin/perl", 0, 15, true},
      {"lone hash", "#", 0, 1, false},
      {"POD paragraph", "=head1 NAME\n\nFoo\n\n=cut\n", 2, 1, false},
      {"POD command line", "=head1 NAME\n\nFoo\n\n=cut\n", 0, 3, false},
      {"=cut line", "=head1 NAME\n\nFoo\n\n=cut\n", 4, 2, false},
      {"after =cut", "=head1 NAME\n\nFoo\n\n=cut\n", 5, 0, true},
      {"=head5 starts no POD", "=head5 x\n", 0, 3, true},
      {"unterminated POD at end", "1;\n=pod\n\ntext", 3, 4, false},
      {"unfinished match", "if ($x =~ /abc", 0, 14, false},
      {"finished match", "if ($x =~ /a\\/b/) ", 0, 18, true},
      {"format body", "format STDOUT =\n@<<< $x\n.\n", 1, 2, false},
      {"format terminator", "format STDOUT =\n@<<< $x\n.\n", 2, 1, true},
      {"heredoc body", "print <<EOT;\nhello\nEOT\n", 1, 2, false},
      {"heredoc body start", "print <<EOT;\nhello\nEOT\n", 1, 0, false},
      {"after the heredoc", "print <<EOT;\nhello\nEOT\n", 3, 0, true},
      {"qw list", "my @a = qw(a b c);", 0, 12, false},
      {"substitution", "$x =~ s/a/b/;", 0, 9, false},
      {"data section", "1;\n__DATA__\nsome data\n", 2, 3, false},
      {"character past the line end", "my $x;", 0, 40, true},
  };
  for (const Place& c : cases)
    EXPECT_EQ(prepare_context(c.text, c.line, c.character).has_value(), c.offered) << c.name;
}

TEST(InlineContext, NamesTheSurroundings) {
  const std::string text =
      "package Foo;\n"
      "use strict;\n"
      "use List::Util qw(max);\n"
      "sub run {\n"
      "    my ($a, $b) = @_;\n"
      "    my $c = $a + $b;\n"
      "    for my $i (1..3) {\n"
      "        print $i;\n"
      "    }\n"
      "\n"
      "    ret\n"
      "}\n";
  const auto ctx = prepare_context(text, 10, 7);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->line_prefix, "    ret");
  EXPECT_EQ(ctx->current_line, "    ret");
  EXPECT_EQ(ctx->previous_line, "    }");
  EXPECT_EQ(ctx->enclosing_sub, "run");
  EXPECT_EQ(ctx->current_package, "Foo");
  EXPECT_EQ(ctx->used_modules, (std::vector<std::string>{"strict", "List::Util"}));
  // The loop variable is gone below its loop; the latest declaration first.
  EXPECT_EQ(ctx->visible_variables, (std::vector<std::string>{"$c", "$a", "$b"}));

  const auto in_loop = prepare_context(text, 7, 8);
  ASSERT_TRUE(in_loop);
  EXPECT_EQ(in_loop->visible_variables.front(), "$i");
}

TEST(InlineContext, ScopesEndWithTheirBraces) {
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t line;
    std::optional<std::string> sub;
    std::optional<std::string> package;
  };
  const std::vector<Case> cases = {
      {"below a sub", "sub foo {\n  1;\n}\n\n", 3, std::nullopt, std::nullopt},
      {"inside a sub", "sub foo {\n  1;\n\n}\n", 2, "foo", std::nullopt},
      {"anonymous sub", "my $cb = sub {\n\n};\n", 1, std::nullopt, std::nullopt},
      {"after a block package", "package Foo;\npackage Bar {\n  1;\n}\n\n", 4, std::nullopt, std::nullopt},
      {"inside a block package", "package Bar {\n\n}\n", 1, std::nullopt, "Bar"},
  };
  for (const Case& c : cases) {
    const auto ctx = prepare_context(c.text, c.line, 0);
    ASSERT_TRUE(ctx) << c.name;
    EXPECT_EQ(ctx->enclosing_sub, c.sub) << c.name;
    EXPECT_EQ(ctx->current_package, c.package) << c.name;
  }
}

TEST(InlineContext, DeclarationsInScope) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> visible;
  };
  const std::vector<Case> cases = {
      {"only the declared name", "my $x = $y + $z;\n", {"$x"}},
      {"declared twice", "my $x = 1;\nmy $y;\nmy $x = 2;\n", {"$x", "$y"}},
      {"quoted text", "print 'my $x';\n", {}},
      {"no declarators", "$dummy = 1; my_func($x); ours($y);\n", {}},
      {"eight at most",
       "my $a1;\nmy $a2;\nmy $a3;\nmy $a4;\nmy $a5;\nmy $a6;\nmy $a7;\nmy $a8;\nmy $a9;\n",
       {"$a9", "$a8", "$a7", "$a6", "$a5", "$a4", "$a3", "$a2"}},
      {"closed block", "{\n  my $inner;\n}\nmy $outer;\n", {"$outer"}},
      // A block ends its declarations, though another opens at its depth.
      // perl: Global symbol "$g" requires explicit package name, for a `$g`
      // inside its own initializer.
      {"closed sub, then an anonymous sub", "sub f {\n  my ($self, $expected) = @_;\n}\nmy $g = sub {\n  my $orig;\n",
       {"$orig"}},
      // A `my` is visible from the statement after its own.
      {"unfinished declaration", "my $a = 1;\nmy $b = $a +\n", {"$a"}},
      {"value block of a declaration", "my @in;\nmy @out = map {\n", {"@in"}},
      {"do block inside a value", "my $n;\nmy %h = (k => do {\n", {"$n"}},
      {"statement ended", "my $cb = sub { 1 };\n", {"$cb"}},
      {"block passed to a sub", "sub attempt(&) { 1 }\nmy $r = attempt {\n", {}},
      {"labelled loop", "my @a;\nLINE: for my $x (@a) {\n", {"$x", "@a"}},
      // Code quoted in a heredoc or a string declares nothing.
      {"heredoc body", "my $a;\nprint <<'EOT';\n    my $e = 1;\nEOT\n", {"$a"}},
      {"multi-line string", "my $a;\nprint q{\n    my $e = 1;\n};\n", {"$a"}},
      {"closed block on one line", "{ my $inner = 1; } my $outer;\n", {"$outer"}},
      {"while condition", "my %h;\nwhile (my ($k, $v) = each %h) {\n  print $k;\n}\n", {"%h"}},
      {"inside the while block", "my %h;\nwhile(my($k,$v) = each %h) {\n", {"$k", "$v", "%h"}},
      {"foreach over lines", "for my $i (1..3)\n{\n  print $i;\n}\nmy $after;\n", {"$after"}},
      // A `my` anywhere in a condition lives in its statement's block, also
      // inside a call there or on the condition's second line. perl, on a
      // use of `$line` or `$t` after the block: Global symbol "$line"
      // requires explicit package name.
      {"nested in a while condition", "my $a;\nwhile (defined(my $line = <STDIN>)) {\n  print $line;\n}\n",
       {"$a"}},
      {"condition over two lines", "my $c;\nif (exists $c->{t}\n  and my $t = $c->{t}) {\n  1;\n}\n", {"$c"}},
      {"inside a two-line condition's block", "my $c;\nif (exists $c->{t}\n  and my $t = $c->{t}) {\n", {"$t", "$c"}},
      {"subscript in a condition", "my %h;\nif (my $x = $h{a}{b}) {\n", {"$x", "%h"}},
      {"statement modifier", "my $a;\nprint 1 if $a;\nmy $b;\n", {"$b", "$a"}},
      // `$#in` and a `#`-delimited transliteration start no comment, so the
      // braces after them count and the block still closes.
      {"last index", "{\n  my @in; my %o; @o{(0..$#in)} = @in;\n}\nmy $out;\n", {"$out"}},
      {"hash-delimited operator", "{\n  my $in; $in =~ tr#{#(#;\n}\nmy $out;\n", {"$out"}},
      // A POD example declares nothing; code after `=cut` does.
      {"POD example", "my $x;\n=head1 SYNOPSIS\n\n    my $filename = f();\n\n=cut\n\n", {"$x"}},
      {"after =cut", "=pod\n\n    my $in_pod;\n\n=cut\nmy $after;\n", {"$after"}},
  };
  for (const Case& c : cases) {
    const std::uint32_t last = static_cast<std::uint32_t>(std::count(c.text.begin(), c.text.end(), '\n'));
    const auto ctx = prepare_context(c.text, last, 0);
    ASSERT_TRUE(ctx) << c.name;
    EXPECT_EQ(ctx->visible_variables, c.visible) << c.name;
  }
}

TEST(InlineContext, StatementSpanAroundTheCursor) {
  const std::string text = "my $a = 1;\nmy $b = foo(\n  2);\nprint $b;\n";
  CursorSpan span;
  ASSERT_TRUE(prepare_context(text, 1, 8, &span));
  EXPECT_EQ(text.substr(span.statement_start, span.statement_end - span.statement_start), "\nmy $b = foo(\n  2);");
}

// A subscript's braces end no statement: the last statement of a block,
// written without its semicolon, runs from the `;` before it to the
// block's `}` (an insertion before that `}` must be probed with it).
TEST(InlineContext, SubscriptBracesEndNoStatement) {
  const std::string text = "sub timer {\n   my ($class, %arg) = @_;\n\n   EV::timer $arg{after}, $h->{x}[0]{y}\n}\n";
  CursorSpan span;
  ASSERT_TRUE(prepare_context(text, 4, 0, &span));
  EXPECT_EQ(text.substr(span.statement_start, span.statement_end - span.statement_start),
            "\n\n   EV::timer $arg{after}, $h->{x}[0]{y}\n");
  EXPECT_EQ(get_inline_completions(text, 4, 0, {}).size(), 0u) << "return before the brace joins the open statement";
}

} // namespace
} // namespace vandrel::ide::inline_rules
