// The completion engine on small documents: the cursor's context, the guards
// that offer nothing, the families the dispatch builds, ranking, regex items.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ide/completion/fallback/lexical_complete.hpp"
#include "ide/completion/families/builtins.hpp"
#include "ide/completion/families/keywords.hpp"
#include "ide/completion/imports/import_map.hpp"
#include "ide/completion/lexical/guards.hpp"
#include "ide/completion/lexical/literal_scan.hpp"
#include "ide/completion/provider_builder.hpp"
#include "ide/completion/ranking/ranking.hpp"
#include "ide/completion/request/request.hpp"
#include "ide/completion/roots/module_roots.hpp"
#include "ide/completion/snippet_text.hpp"
#include "parser/parse.hpp"

namespace {

namespace cp = vandrel::ide::completion;
namespace lx = vandrel::ide::completion::lexical;

// Holds the items of one completion. find returns the first item with that exact label, or null,
// as a pointer into items, so it is good only while the Answer lives: within one statement for a
// temporary, longer only for a named one.
struct Answer {
  cp::CompletionItems items;
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.label);
    return out;
  }
  const cp::CompletionItem* find(std::string_view label) const {
    for (const auto& i : items)
      if (i.label == label) return &i;
    return nullptr;
  }
};

// Completion with the cursor at the "|" of `marked` (or at the end).
Answer complete_at(std::string marked, std::string_view uri = "file:///w/a.pl") {
  // The first bar is the cursor and is erased before parsing, so "pri|" becomes "pri" with the
  // cursor at 3. A text that needs a bar of its own must have it after the cursor mark.
  std::size_t at = marked.find('|');
  if (at == std::string::npos) at = marked.size();
  else marked.erase(at, 1);
  const auto parsed = vandrel::parser::parse(marked);
  // The provider and the request get the same unmarked text, so the offsets in the tree, the
  // symbols and the cursor agree.
  const auto provider = cp::build_completion_provider(parsed.tree, marked, {});
  return {cp::request::complete(provider, marked, at, uri, cp::CompletionCancelProbe())};
}

// Runs the same steps as complete_at but stops at the context, before items are built, so the
// prefix, trigger and package can be checked on their own.
cp::CompletionContext context_at(std::string marked) {
  std::size_t at = marked.find('|');
  if (at == std::string::npos) at = marked.size();
  else marked.erase(at, 1);
  const auto parsed = vandrel::parser::parse(marked);
  const auto provider = cp::build_completion_provider(parsed.tree, marked, {});
  const lx::LexicalGuards guards(marked);
  auto ctx = cp::request::build_context(*provider.symbol_table, marked, at, guards);
  // A fatal gtest assertion needs a void function, so this one only records the failure. The
  // default context returned in that case lets the calling test go on to its own checks.
  EXPECT_TRUE(ctx.has_value());
  return ctx.value_or(cp::CompletionContext{});
}

// The trigger is the byte just before the cursor, and prefix_start is where the whole receiver
// expression begins. In "my $x = $a->b->" that is byte 8, the "$" of $a, not the last arrow. A
// half-typed arrow is completed in the prefix: "$obj-" gives "$obj->", one byte longer than what
// was typed, so the prefix length can't be used to find its start from the cursor.
TEST(CompletionContext, PrefixAndTrigger) {
  struct Case {
    const char* text;
    const char* prefix;
    std::size_t prefix_start;
    char trigger;
  };
  const Case cases[] = {
      {"$obj->", "$obj->", 0, '>'},
      {"x; $obj-", "$obj->", 3, '-'},
      {"$self->{items}[0]->", "$self->{items}[0]->", 0, '>'},
      {"foo($x)->", "foo($x)->", 0, '>'},
      {"my $x = $a->b->", "$a->b->", 8, '>'},
      {"$self->tr", "$self->tr", 0, 'r'},
      {"print $fo", "$fo", 6, 'o'},
      {"Foo::Ba", "Foo::Ba", 0, 'a'},
  };
  for (const auto& c : cases) {
    const auto ctx = context_at(c.text);
    EXPECT_EQ(ctx.prefix, c.prefix) << c.text;
    EXPECT_EQ(ctx.prefix_start, c.prefix_start) << c.text;
    EXPECT_EQ(ctx.trigger_character, c.trigger) << c.text;
  }
  // At offset 0 there is no byte before the cursor, hence no trigger, and without a package
  // statement the package is main.
  const auto start = context_at("|");
  EXPECT_EQ(start.prefix, "");
  EXPECT_FALSE(start.trigger_character.has_value());
  EXPECT_EQ(start.current_package, "main");
}

TEST(CompletionContext, CurrentPackage) {
  // The block form of package holds only between its braces: after Bar's closing brace the earlier
  // "package Foo;" is in force again. The next line checks the inside of such a block.
  EXPECT_EQ(context_at("package Foo;\nsub a {}\npackage Bar { sub b {} }\n|").current_package, "Foo");
  EXPECT_EQ(context_at("package Foo;\npackage Baz { my $x = 1; | }\n").current_package, "Baz");
  // A Moose or Moo package is recorded as a class: it is the package still.
  EXPECT_EQ(context_at("package My::Moosy;\nuse Moose;\nhas x => (is => 'ro');\nsub run { my $self = shift; | }\n")
                .current_package,
            "My::Moosy");
  EXPECT_EQ(context_at("package My::Mooish;\nuse Moo;\nsub run { | }\npackage main;\n").current_package, "My::Mooish");
}

// The rule holds while a module name is being typed, with the cursor at the end of the text. An
// empty name after "use " counts, a lower-case one does not, and the semicolon or an import list
// ends it. After require, a name in double quotes counts until a slash makes it a path; a version
// number or a variable does not. A use line inside an open string is text.
TEST(CompletionContext, ModuleNameRule) {
  struct Case {
    const char* text;
    bool holds;
  };
  const Case cases[] = {
      {"use Data::", true},      {"use strict;", false},         {"use Foo qw(", false},
      {"use foo", false},        {"use ", true},                 {"require \"Foo", true},
      {"require \"Foo/Bar.pm", false}, {"require 'Foo::Bar", false}, {"require 5.010", false},
      {"require $x", false},     {"require Foo", true},          {"my $s = \"a\nuse Foo", false},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    const lx::LexicalGuards guards(text);
    EXPECT_EQ(cp::request::module_name_rule(text, text.size(), guards), c.holds) << c.text;
  }
}

// Each row gives the cursor's place and the four answers expected there, which are asked for
// separately so that a wrong one shows by itself. A qw list and a q() body count as strings;
// patterns, and replacements that are not code, count as regex.
TEST(CompletionGuards, StringsRegexesHeredocsPod) {
  struct Case {
    const char* text; // cursor at "|"
    bool string, regex, heredoc, pod;
  };
  // Some answers depend on text after the cursor: a replacement is code only if an e stands among
  // the modifiers that follow it, so an unfinished s/// is still regex. Others depend on earlier
  // lines: FOO<<EOT opens a heredoc, but once FOO is declared as a constant the same bytes are a
  // shift and the next line is code. The heredoc ends at its terminator line, which is already
  // outside.
  const Case cases[] = {
      {"my $s = \"abc|", true, false, false, false},
      {"my $s = \"abc\"|", false, false, false, false},
      {"q(abc|", true, false, false, false},
      {"qw/foo bar|", true, false, false, false},
      {"qr/abc|", false, true, false, false},
      {"$x =~ /fo|", false, true, false, false},
      {"if (/fo|", false, true, false, false},
      {"$a / $b|", false, false, false, false},
      // Perl reads a slash after `split` or `return` as a pattern.
      {"split /,|", false, true, false, false},
      {"return /x|", false, true, false, false},
      {"$s =~ m{fo|", false, true, false, false},
      {"my $h = $a / $b; $c =~ s/x|", false, true, false, false},
      // The replacement of s///e is code; without /e it is not.
      {"$h =~ s/^(use)/$self->|/e;", false, false, false, false},
      {"$h =~ s{^(use)}\n  {$self->|}gex;", false, false, false, false},
      {"$h =~ s/^(use)/$self->|/g;", false, true, false, false},
      {"$h =~ s/^(use)/$self->|", false, true, false, false},
      // A closed literal leaves nothing open, however far the cursor is.
      {"$f =~ s/^:// if $f;\nmy $d = $self->|", false, false, false, false},
      {"my @p = split /,/, $x;\n$self->|", false, false, false, false},
      {"$buf =~ tr/01//cd;\n$self->|", false, false, false, false},
      {"# it's \"|", false, false, false, false},
      {"print <<EOT;\nhello |\nEOT\n", false, false, true, false},
      {"print <<EOT;\nhello\nEOT|\n", false, false, false, false},
      {"print <<EOT;\n|", false, false, true, false},
      {"print <<~EOT;\n  body |\n  EOT\nmore", false, false, true, false},
      {"=pod\n\ntext |\n", false, false, false, true},
      {"=head1 NAME\n\n=cut\n\nmy $x|", false, false, false, false},
      {"my $h = <<EOT;\n=head1 NAME\nEOT\nmy |", false, false, false, false},
      {"FOO<<EOT;\nbody |\nEOT\n", false, false, true, false},
      {"use constant FOO => 1;\nFOO<<EOT;\nbody |\n", false, false, false, false},
      {"my $x = 1 << 2;\nnext |", false, false, false, false},
      {"s{a}{b};\nmy $x = \"|", true, false, false, false},
      {"tr/a-z/A-Z/;\nmy $y = '|", true, false, false, false},
      // Modifiers after a closing delimiter open nothing (`m;` is no match).
      {"$x =~ s{a}\n  {b}m;\nprint <<EOT;\nbody |\nEOT\n", false, false, true, false},
      // A qualified name before `<<` is one word.
      {"CORE::warn <<EOT;\nbody |\nEOT\n", false, false, true, false},
      // A control character delimits like punctuation.
      {"$v =~ s\a$k\a(.*)\a$1\a;\nmy $s = \"|", true, false, false, false},
      // Code interpolated into a string is code; the text around it is not.
      {"my $s = \"<@{[ $self->| ]}>\";", false, false, false, false},
      {"my $s = \"<${\\ $self->|}>\";", false, false, false, false},
      {"my $s = qq{n: @{[ $self->{x}{y} + $self->|", false, false, false, false},
      {"my $s = `ls @{[ $self->|", false, false, false, false},
      {"my $s = \"a\n b @{[\n  $self->|\n]}\";", false, false, false, false},
      {"my $s = \"@{[ 1 ]} $self->|", true, false, false, false},
      {"my $s = \"$self->|", true, false, false, false},
      {"my $s = \"\\@{[ $self->|", true, false, false, false},
      {"my $s = '@{[ $self->|", true, false, false, false},
      {"my $s = q{@{[ $self->|", true, false, false, false},
      {"my @w = qw(@{[ $self->|", true, false, false, false},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    const std::size_t at = text.find('|');
    // Erasing the bar leaves at pointing to the byte that followed it, which is the cursor
    // position the guards expect.
    text.erase(at, 1);
    const lx::LexicalGuards guards(text);
    EXPECT_EQ(guards.is_in_string(at), c.string) << c.text;
    EXPECT_EQ(lx::is_in_regex(text, at), c.regex) << c.text;
    EXPECT_EQ(guards.is_in_heredoc_with_boundary(at, false), c.heredoc) << c.text;
    EXPECT_EQ(guards.is_in_pod_block(at), c.pod) << c.text;
  }
}

// The POD test reads only the lines that start with "=": at every offset
// of these texts it answers as the plain walk back over every line does.
TEST(CompletionGuards, PodTestEqualsTheWalkBackOverEveryLine) {
  // The reference walk starts at the cursor's line and goes up until a line decides: an end marker
  // means outside, a directive means inside. If the top is reached first, the cursor is outside.
  const auto walk_back = [](const lx::LexicalGuards& guards, std::string_view text, std::size_t offset) {
    if (offset == 0) return false;
    std::size_t end = std::min(offset, text.size());
    while (true) {
      // The search starts at end - 1 so that a line feed at end itself, which closes the current
      // line, is not taken as its start. The test for 0 keeps the subtraction from wrapping.
      const std::size_t nl = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
      const std::size_t ls = nl == std::string_view::npos ? 0 : nl + 1;
      const std::string_view line = lx::line_text(text, ls, end);
      if (lx::is_pod_end_marker(line)) return false;
      // A directive whose line start lies in ignored code does not decide, and the walk goes on
      // upward. The =head1 in a heredoc and the =head2 in a string below exercise this.
      if (lx::is_pod_directive_line(line) && !guards.is_ignored_code_context(ls)) return true;
      // A line start of 1 leaves only an empty first line above, which can be neither directive
      // nor end marker. Otherwise end moves to the line feed that closes the line above.
      if (ls <= 1) return false;
      end = ls - 1;
    }
  };
  // These texts cover carriage returns before the line feed, "=" alone or before a digit, =cut
  // with more text after it, POD that is never closed and the empty text. No expected values are
  // written down; the two answers only have to agree.
  const std::string texts[] = {
      "=head1 NAME\n\nFoo\n\n=cut\n\nsub x { 1 }\n=pod\nmore\n",
      "my $s = <<EOT;\n=head1 not pod\nEOT\nprint 1;\n=item real\n=cut\r\nx\n",
      "my $q = \"\n=head2 inside a string\n\";\n$q\n=cut\n=over\n\n=back\n",
      "\n=\n=1\n=cut2\n=cut here\n=begin html\n\n=end html\n\n=cut",
      "=encoding utf8\r\n\r\n=head1 \xc3\xa9\r\n=cut\r\n",
      "", "=", "\n", "\n=head1 x", "x\n\n\n=pod\n",
  };
  for (const std::string& text : texts) {
    const lx::LexicalGuards guards(text);
    for (std::size_t at = 0; at <= text.size(); ++at)
      EXPECT_EQ(guards.is_in_pod_block(at), walk_back(guards, text, at)) << testing::PrintToString(text) << " at " << at;
  }
}

// The scanner passes over runs of bytes that cannot change its state; it
// ends every segment in the state a scan of one byte at a time reaches.
// The reference below is that scan.
std::pair<bool, std::optional<std::size_t>> scan_each_byte(lx::LiteralScanState& s, std::string_view text,
                                                          std::size_t start, std::size_t end) {
  end = std::min(end, text.size());
  // Taken before the loop, because only the close of a literal carried in from an earlier segment
  // is reported. Literals that open and close inside this segment leave the result at false and no
  // offset.
  const bool open_at_start = s.anything_open();
  bool closed = false;
  std::optional<std::size_t> resume;
  const auto note_close = [&](std::size_t after) {
    // Once resume is set, later closes are ignored, so it stays at the byte after the first
    // closing delimiter.
    if (open_at_start && !resume) {
      closed = true;
      resume = after;
    }
  };
  std::size_t pos = start;
  while (pos < end) {
    // A literal's opening part can reach past the segment it began in. The next segment then jumps
    // to its end first; if that still lies at or beyond this segment's end, the mark is kept for
    // the one after.
    if (s.skip_until) {
      if (*s.skip_until >= end) break;
      pos = std::max(pos, *s.skip_until);
      s.skip_until.reset();
      continue;
    }
    const char b = text[pos];
    if (s.in_quote()) {
      // A backslash protects exactly one byte. In "a\\" the second backslash is the protected one,
      // so the quote after it closes the string. escape_pending lives in the state, so a backslash
      // at the end of a segment protects the first byte of the next.
      if (s.escape_pending) s.escape_pending = false;
      else if (b == '\\') s.escape_pending = true;
      else if ((s.in_double_quote && b == '"') || (s.in_single_quote && b == '\'') || (s.in_backtick && b == '`')) {
        s.in_double_quote = s.in_single_quote = s.in_backtick = false;
        note_close(pos + 1);
      }
      ++pos;
      continue;
    }
    if (s.active) {
      // advance returns true when this byte closes the last section. The letters that follow are
      // then eaten as modifiers, or the s in s{a}{b}s could be read as a new operator. The
      // reported offset is the byte before those letters, not after them.
      if (s.active->advance(b, s.escape_pending)) {
        s.active.reset();
        note_close(pos + 1);
        ++pos;
        while (pos < end && std::isalpha(static_cast<unsigned char>(text[pos]))) ++pos;
        continue;
      }
      ++pos;
      continue;
    }
    // After a single "$" a quote character is the name of a variable, as in local $" = ', ', and
    // opens nothing. With two dollars, as in $$", the variable is $$ and the quote does open a
    // string.
    const bool punct_variable = pos > 0 && text[pos - 1] == '$' && !(pos > 1 && text[pos - 2] == '$');
    if ((b == '"' || b == '\'' || b == '`') && punct_variable) {
      ++pos;
      continue;
    }
    if (b == '"' || b == '\'' || b == '`') {
      (b == '"' ? s.in_double_quote : b == '\'' ? s.in_single_quote : s.in_backtick) = true;
      s.opened_at = pos;
    } else if (b == '#') {
      // A comment ends the scan of the whole segment, not just of a line. Callers therefore pass
      // one line at a time; a longer segment would lose the code on the lines after the comment.
      break;
    } else if (b == '/' || b == 'q' || b == 'm' || b == 's' || b == 't' || b == 'y') {
      // Only these bytes can begin a quote-like operator or a pattern, so the costlier look at the
      // context is made just for them. If neither test accepts the byte, it is passed over as
      // plain code.
      auto lit = lx::quote_like_literal_start(text, pos);
      if (!lit) lit = lx::slash_regex_literal_start(text, pos);
      if (lit) {
        s.active = lx::ActiveLiteral::from(*lit);
        s.opened_at = pos;
        const std::size_t next = pos + lit->consumed;
        // When the opening part goes beyond the segment, the literal is already active but its
        // body starts later; skip_until carries that offset to the next call.
        if (next > end) {
          s.skip_until = next;
          break;
        }
        pos = next;
        continue;
      }
    }
    ++pos;
  }
  return {closed, resume};
}

// Writes the state as one string, so that one comparison covers all the listed fields and a
// failure prints both states. The plus or minus after the first number tells a skip_until of 0
// from none at all. Starting from std::string makes the additions append characters instead of
// moving a pointer.
std::string scan_state(const lx::LiteralScanState& s) {
  std::string out = std::to_string(s.skip_until.value_or(0)) + (s.skip_until ? "+" : "-");
  out += std::string(" q") + char('0' + s.in_single_quote) + char('0' + s.in_double_quote) +
         char('0' + s.in_backtick) + " e" + char('0' + s.escape_pending) + " at" + std::to_string(s.opened_at);
  if (const auto& a = s.active)
    out += " lit" + std::to_string(a->sections_left) + "/" + std::to_string(a->depth) + a->open_delimiter +
           a->close_delimiter + char('0' + a->awaiting_opener) + char('0' + a->translit) + char('0' + a->substitution);
  return out;
}

TEST(CompletionGuards, ScanEndsEverySegmentAsAByteAtATimeScan) {
  // Texts made of the bytes that matter (quotes, escapes, operator letters,
  // delimiters, comments, sigils) among word bytes and blanks, scanned a
  // line at a time as the document walk does, and from every start offset.
  constexpr std::string_view kBytes = "\"'`\\#/qmstyrwx{}()<>[]|!=~,;$@%&*-:_a0\n \t";
  // The seed is fixed, so each run builds the same 400 texts and a failure can be repeated. It
  // must not be zero: shifts and exclusive-ors of zero stay zero, and all texts would come out
  // alike.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  const auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  std::vector<std::string> texts = {"my $s = 'it''s' . \"a\\\"b\" . `ls`; # 'open\n$x =~ s{a}{b}g; tr/a-z/A-Z/;\n",
                                    "print $\"; my @items = sort { $a <=> $b } map { s/x/y/r } @list;\n",
                                    "q(a(b)c) . qq{x\n}y}\nm/x\\/y/ and y/abc/\n/def/;\n$y = 4 / 2; # s/\n"};
  for (int n = 0; n < 400; ++n) {
    std::string text;
    // Lengths run from 0 to 59, so the empty text can occur as well; the fixed texts above supply
    // the constructs that random bytes would rarely form.
    const std::size_t length = next() % 60;
    for (std::size_t i = 0; i < length; ++i) text += kBytes[next() % kBytes.size()];
    texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) {
    // Starting at each offset puts the scan in the middle of words, escapes and literals too. Both
    // scanners read such a start as fresh code, so they must still agree, whatever the text meant
    // as a whole.
    for (std::size_t from = 0; from <= text.size(); ++from) {
      lx::LiteralScanState fast, each;
      std::size_t at = from;
      while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        // The segment includes its line feed, so a literal open across lines sees that byte as
        // part of its body. The states are carried from line to line and not reset.
        const std::size_t line_end = nl == std::string::npos ? text.size() : nl + 1;
        const auto got = fast.scan_segment(text, at, line_end);
        const auto want = scan_each_byte(each, text, at, line_end);
        // The result and the state are both compared after each line, and the first difference
        // stops the test, since everything scanned from a wrong state would differ as well.
        ASSERT_EQ(got, want) << testing::PrintToString(text) << " from " << from << " line at " << at;
        ASSERT_EQ(scan_state(fast), scan_state(each)) << testing::PrintToString(text) << " line at " << at;
        at = line_end;
      }
    }
  }
}

// A bare word must touch the "<<", so "print << EOT;" has no terminator, while a quoted one may
// follow a blank. Escapes in a quoted terminator are resolved: "E\"T" ends at a line reading E"T.
// A quote that is not closed gives none, and two introducers on a line are returned in the order
// their bodies follow.
TEST(CompletionGuards, HeredocIntroducers) {
  struct Case {
    const char* line;
    std::vector<std::string> terminators;
  };
  const Case cases[] = {
      {"print <<EOT;", {"EOT"}},     {"print <<'EOT';", {"EOT"}},     {"print <<\\EOT;", {"EOT"}},
      {"print <<~EOT;", {"EOT"}},    {"print << \"EOT\";", {"EOT"}},  {"print << EOT;", {}},
      {"my $x = 1 << 2;", {}},       {"$y << $z", {}},                {"print $fh <<EOT;", {"EOT"}},
      {"print STDERR <<EOT;", {"EOT"}}, {"printf {$out} <<EOT;", {"EOT"}}, {"$obj->size << 2", {}},
      {"func(<<A, <<B);", {"A", "B"}}, {"my $s = \"<<EOT\";", {}},     {"# <<EOT", {}},
      {"print <<\"E\\\"T\";", {"E\"T"}}, {"print <<\"EOT;", {}},
  };
  for (const auto& c : cases) {
    const std::string line = c.line;
    const auto found = lx::extract_heredoc_delimiters_from_source_line(line, line, line.size(), 0);
    std::vector<std::string> got;
    for (const auto& d : found) got.push_back(d.terminator);
    EXPECT_EQ(got, c.terminators) << c.line;
  }
}

// The "$x--" and "foo -" rows show that a minus at the cursor, which could become an arrow, offers
// nothing either. The check after the loop is the counterpart: the same "pri" gets items again
// once the heredoc's terminator line has passed.
TEST(CompletionEngine, NothingInCommentsPodHeredocsAndStrings) {
  for (const char* text : {"my $x = 1; # pri|", "my $x = \"#\"; $x->|", "=pod\n\npri|\n\n=cut\n",
                           "print <<EOT;\npri|\nEOT\n", "my $s = \"hello wor|", "$x--|", "foo -|"}) {
    EXPECT_TRUE(complete_at(text).items.empty()) << text;
  }
  EXPECT_FALSE(complete_at("print <<EOT;\nbody\nEOT\npri|").items.empty());
}

TEST(CompletionEngine, MethodsInsideInterpolatedCode) {
  // The head stops after return, and each tail supplies the string and the closing brace, so the
  // documents differ only in how $self-> is embedded.
  const std::string head = "package W;\nsub name { 1 }\nsub f {\n  my $self = shift;\n  return ";
  for (const char* tail : {"\"<@{[ $self->| ]}>\";\n}\n", "\"<${\\ $self->|}>\";\n}\n",
                           "qq{<@{[ $self->n| ]}>};\n}\n"}) {
    const auto answer = complete_at(head + tail);
    // A null pointer here would crash the next check, so this one is fatal.
    ASSERT_NE(answer.find("name"), nullptr) << tail;
    EXPECT_EQ(answer.find("name")->insert_text, "name()") << tail;
  }
  // In the first tail $self-> is string text, since double quotes interpolate no method calls; in
  // the second, single quotes make the @{[ ]} block text as well.
  for (const char* tail : {"\"<$self->|>\";\n}\n", "'<@{[ $self->| ]}>';\n}\n"})
    EXPECT_EQ(complete_at(head + tail).find("name"), nullptr) << tail;
}

// With nothing typed no prefix narrows the list, so the count is the size of the general mix and
// changes when a word is added to it or taken away. The list is ordered by sort text; "-" comes
// before the letters, which puts -A in front. The count of 1 for "use" checks that a word does not
// appear twice.
TEST(CompletionEngine, EmptyDocumentOffersTheGeneralMix) {
  const auto answer = complete_at("");
  ASSERT_EQ(answer.items.size(), 324u);
  EXPECT_EQ(answer.items.front().label, "-A");
  EXPECT_EQ(answer.items.front().sort_text, "3_-A");
  const auto labels = answer.labels();
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "use"), 1);
  EXPECT_EQ(answer.find("use")->sort_text, "3_use");
  ASSERT_NE(answer.find("until"), nullptr);
  EXPECT_EQ(answer.find("until")->kind, cp::CompletionKind::Snippet);
}

// With "$c" typed, the sigil selects scalars, so @items stays out, and the filter text drops the
// sigil. Typing "co" without a sigil still reaches $count by its name, but the detail then reads
// "my variable" instead of showing the declaration.
TEST(CompletionEngine, VariablesKeywordsAndSpecials) {
  const auto dollar = complete_at("my $count = 1;\nmy @items;\nprint $c|");
  const auto* count = dollar.find("$count");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->detail, "my $count");
  EXPECT_EQ(count->filter_text, "count");
  EXPECT_EQ(dollar.find("@items"), nullptr);

  const auto bare = complete_at("my $count = 1;\nco|");
  const auto* bare_count = bare.find("$count");
  ASSERT_NE(bare_count, nullptr);
  EXPECT_EQ(bare_count->detail, "my variable");

  const auto fo = complete_at("fo|").labels();
  for (const char* want : {"for", "foreach", "forline", "fork"})
    EXPECT_NE(std::find(fo.begin(), fo.end(), want), fo.end()) << want;

  // The source of special variables is called directly with a hand-made context, so the count of
  // 16 is its own, without ranking or items from other sources.
  cp::CompletionContext caret;
  caret.prefix = "$^";
  cp::CompletionItems specials;
  cp::add_special_variable_items(specials, caret);
  EXPECT_EQ(specials.size(), 16u);

  const auto x = complete_at("x|").labels();
  EXPECT_NE(std::find(x.begin(), x.end(), "xor"), x.end());
}

// What is inserted depends on the word: time goes in bare, localtime brings a blank for its
// argument, and open expands to a whole statement. Words without a text of their own get "built-in
// function" as the detail. Matching respects case, so "Print" does not find print.
TEST(CompletionEngine, BuiltinTexts) {
  const auto sys = complete_at("sys|");
  EXPECT_EQ(sys.find("system")->detail, "system LIST");
  EXPECT_EQ(sys.find("sysread")->detail, "built-in function");
  EXPECT_EQ(sys.find("sysread")->insert_text, "sysread");
  EXPECT_EQ(complete_at("utf8|").items.size(), 8u);
  EXPECT_EQ(complete_at("-|").items.size(), 0u); // a lone "-" is the arrow guard's
  EXPECT_TRUE(complete_at("Print|").find("print") == nullptr);
  EXPECT_EQ(complete_at("time|").find("time")->insert_text, "time");
  EXPECT_EQ(complete_at("localti|").find("localtime")->insert_text, "localtime ");
  EXPECT_EQ(complete_at("ope|").find("open")->insert_text, "open(my $fh, '<', $file) or die \"Cannot open $file: $!\";");
  // Calling the source directly bypasses the guard that leaves a lone "-" without an answer, and
  // shows the 27 items that the source itself holds for that prefix.
  cp::CompletionContext dash;
  dash.prefix = "-";
  cp::CompletionItems tests;
  cp::add_builtin_items(tests, dash, cp::create_builtins());
  EXPECT_EQ(tests.size(), 27u);
}

// Inside the parentheses of has, the options that begin with the typed "i" are the whole answer,
// and is stays on offer although it was already given. Past the closing parenthesis the options
// are gone.
TEST(CompletionEngine, HasOptions) {
  const auto answer = complete_at("has name => (is => 'ro', i|");
  EXPECT_EQ(answer.labels(), (std::vector<std::string>{"is", "isa"}));
  EXPECT_EQ(answer.items.front().detail, "Moo/Moose option");
  EXPECT_TRUE(complete_at("has name => (is => 'ro') |").find("is") == nullptr);
}

TEST(CompletionEngine, RegexFlags) {
  const std::vector<std::string> match_flags = {"a", "e", "g", "i", "m", "p", "r", "s", "x"};
  const auto after_match = complete_at("my $s = 'x';\n$s =~ /foo/");
  EXPECT_EQ(after_match.labels(), match_flags);
  // The first line is 13 bytes long with its line feed and "$s =~ /foo/" is 11, so the cursor is
  // at 24. The empty range at that point means a flag is inserted and replaces nothing.
  EXPECT_EQ(after_match.items[0].text_edit_range, (std::pair<std::size_t, std::size_t>{24, 24}));
  // Flags already typed are not offered again: g and i leave 7 of the 9.
  EXPECT_EQ(complete_at("my $s = 'x';\n$s =~ /foo/gi").items.size(), 7u);
  EXPECT_EQ(complete_at("my $s = 'x';\n$s =~ s/a/b/").labels(), match_flags);
  EXPECT_EQ(complete_at("use strict;\nmy $t = 'y';\n$t =~ s/a/b/;\n$t =~ s/c/d/").labels(), match_flags);
  // The flags come from the literal that ends at the cursor. The tr/// of the line above must not
  // turn these into c, d and s.
  EXPECT_EQ(complete_at("$a =~ tr/a/b/;\n$s =~ /x/").labels(), match_flags);
  EXPECT_EQ(complete_at("$s =~ tr/a-z/A-Z/").labels(), (std::vector<std::string>{"c", "d", "s"}));
  EXPECT_EQ(complete_at("$s =~ m{foo}").labels(), match_flags);
  EXPECT_EQ(complete_at("$s =~ y/a/b/").labels(), (std::vector<std::string>{"c", "d", "s"}));
  EXPECT_EQ(complete_at("$s =~ s{a}\n  {b}").labels(), match_flags);
  EXPECT_EQ(complete_at("my $r = qr{a b}x").items.size(), 8u);
  // A division is no literal; a closed string is no regex.
  EXPECT_EQ(complete_at("my $h = $w / 2; my $v = $h /").find("g"), nullptr);
  EXPECT_EQ(complete_at("my $s = 'a/b/'").find("g"), nullptr);
  // Inside a pattern the items follow what was just typed: an escape, the start of a group and a
  // blank each have their own list, and a variable name gets nothing. The bar in these texts is
  // the cursor, not an alternation.
  EXPECT_EQ(complete_at("$x =~ /ab\\|").items.size(), 19u);
  EXPECT_EQ(complete_at("$x =~ /foo(?|").items.size(), 6u);
  EXPECT_TRUE(complete_at("$x =~ /$na|").items.empty());
  EXPECT_EQ(complete_at("$x =~ / |").items.size(), 38u);
}

// Each fragment closes every literal it opens (the whole file passes
// perl -c with "catdir;}" appended), so `$self->` offers methods, not
// regex flags and not nothing.
TEST(CompletionEngine, MethodsAfterClosedLiterals) {
  const std::string head = "sub catdir { 1 }\nsub tr_decode_utf8 { 1 }\nsub f {\n  my $self = shift;\n"
                           "  my ($file, $x, $buf, $a, @m) = @_;\n";
  // Each fragment holds something that could be taken for an open literal: a colon or comma as the
  // whole pattern, a quote that names a variable, a sub whose name begins with tr, a heredoc
  // between two statements, a pattern on the line after its "=". If one were left open, $self->
  // would count as string or pattern text and catdir would not be offered.
  const char* const fragments[] = {
      "  $file =~ s/^:// if $file;\n",
      "  my @p = split /,/, $x;\n",
      "  local $\" = ', ';\n",
      "  my $d = tr_decode_utf8(1);\n",
      "  push @m, sprintf <<'EOF', 1;\n%s\nEOF\n",
      "  last if ($a) =\n    /^M\\s*=\\s*(\\S+)$/;\n",
      "  $buf =~ tr/01//cd;\n",
  };
  for (const char* fragment : fragments) {
    std::string text = head;
    text += fragment;
    text += "  $self->";
    const auto answer = complete_at(text);
    EXPECT_NE(answer.find("catdir"), nullptr) << fragment;
    // A "g" would mean the cursor was taken to stand right after a pattern, where flags are
    // offered.
    EXPECT_EQ(answer.find("g"), nullptr) << fragment;
  }
  // All of them in one file, as perl reads it.
  std::string all = head;
  // Joined together, the fragments also check that what one leaves behind does not change how the
  // next is read.
  for (const char* fragment : fragments) all += fragment;
  all += "  $self->";
  EXPECT_NE(complete_at(all).find("catdir"), nullptr);
}

// Only the variables a lexical lookup reaches at the cursor are offered:
// not those of a sibling sub, nor those declared further down.
TEST(CompletionEngine, VariablesVisibleAtTheCursor) {
  const std::string text = "package D;\nmy $top = 1;\nour $VERSION = 1;\n"
                           "sub at {\n  my $self = shift;\n  return $self->build(@_);\n}\n"
                           "sub attr {\n  my $self = shift;\n  AFTER_SELF;\n  my $tree = $self->tree;\n"
                           "  if ($tree) {\n    INNER;\n  }\n  return $tree;\n}\n";
  // Puts the typed text and the cursor where the marker word stands. The rest of the document
  // stays the same, so the answers differ only by position.
  auto at_marker = [&](std::string_view marker, std::string_view typed) {
    std::string marked = text;
    const std::size_t at = marked.find(marker);
    marked.replace(at, marker.size(), std::string(typed) + "|");
    return complete_at(marked);
  };
  // Keeps three cases apart: the sort text, "-" for an item that has none, and "absent" when there
  // is no such item.
  auto sort_of = [](const Answer& a, std::string_view label) -> std::string {
    const auto* i = a.find(label);
    return i ? i->sort_text.value_or("-") : "absent";
  };
  // In `at`, from the `@_` argument: `$tree` of `attr` is out of reach.
  std::string in_at = text;
  // Only the two bytes of @_ are replaced, so the call keeps its closing parenthesis and semicolon
  // and the document stays well formed around the cursor.
  in_at.replace(in_at.find("@_);"), 2, "$tr|");
  EXPECT_EQ(sort_of(complete_at(in_at), "$tree"), "absent");
  std::string in_at_t = text;
  in_at_t.replace(in_at_t.find("@_);"), 2, "$t|");
  EXPECT_EQ(sort_of(complete_at(in_at_t), "$top"), "1c00_top");
  EXPECT_EQ(sort_of(complete_at(in_at_t), "$tree"), "absent");
  // In `attr` before the declaration: not yet; after it, and in a block below: yes.
  EXPECT_EQ(sort_of(at_marker("AFTER_SELF", "$t"), "$tree"), "absent");
  // The letter and two digits are the scope key tested in ScopeSortKey; c00 is the file scope,
  // where $top and $VERSION are declared.
  EXPECT_EQ(sort_of(at_marker("AFTER_SELF", "$t"), "$top"), "1c00_top");
  // From inside the if block, $tree belongs to an enclosing scope two steps up, hence b02. The
  // digit in front depends on what was typed: 1 when the sigil is there, 5 for a bare "tr", so
  // that variables then sort further down.
  EXPECT_EQ(sort_of(at_marker("INNER", "$t"), "$tree"), "1b02_tree");
  EXPECT_EQ(sort_of(at_marker("INNER", "$V"), "$VERSION"), "1c00_VERSION");
  EXPECT_EQ(sort_of(at_marker("INNER", "tr"), "$tree"), "5b02_tree");
  EXPECT_EQ(sort_of(at_marker("AFTER_SELF", "tr"), "$tree"), "absent");
  // The `$self` of each sub is its own: one item, in the cursor's scope.
  EXPECT_EQ(sort_of(at_marker("AFTER_SELF", "$se"), "$self"), "1a00_self");
}

TEST(CompletionRanking, DeduplicatesAndOrders) {
  auto item = [](std::string label, std::optional<std::string> sort, cp::CompletionKind kind) {
    cp::CompletionItem i;
    i.label = std::move(label);
    i.sort_text = std::move(sort);
    i.kind = kind;
    return i;
  };
  // Of the two entries labelled print, the one with a sort text is kept, and the entry with an
  // empty label is dropped. Labels differ by case, so Print stays beside print. Order goes by sort
  // text first; under the equal key "k" the variable b comes before the function a, so the kind is
  // weighed before the label.
  auto ranked = cp::deduplicate_and_sort({item("print", std::nullopt, cp::CompletionKind::Function),
                                          item("print", "3_print", cp::CompletionKind::Function),
                                          item("", std::nullopt, cp::CompletionKind::Variable),
                                          item("Print", "3_print", cp::CompletionKind::Function),
                                          item("a", "k", cp::CompletionKind::Function),
                                          item("b", "k", cp::CompletionKind::Variable)});
  std::vector<std::string> labels;
  for (const auto& i : ranked) labels.push_back(i.label + "/" + i.sort_text.value_or("-"));
  EXPECT_EQ(labels, (std::vector<std::string>{"Print/3_print", "print/3_print", "b/k", "a/k"}));
}

TEST(CompletionRanking, ScopeSortKey) {
  using vandrel::semantic::Scope;
  using vandrel::semantic::ScopeKind;
  vandrel::semantic::ScopeMap scopes;
  // The scopes form the chain 3, 2, 1, 0 from the inner block out to the file, with 4 as a second
  // sub beside 1.
  scopes.emplace(0, Scope{0, std::nullopt, ScopeKind::File, {}});
  scopes.emplace(1, Scope{1, 0, ScopeKind::Subroutine, {}});
  scopes.emplace(2, Scope{2, 1, ScopeKind::Block, {}});
  scopes.emplace(3, Scope{3, 2, ScopeKind::Block, {}});
  scopes.emplace(4, Scope{4, 0, ScopeKind::Subroutine, {}});
  // The cursor's scope is given first, then the declaring one. The same scope gives a00, an
  // enclosing one b and the number of steps up, the file c00 although it is three steps away, and
  // a scope off the chain d00.
  EXPECT_EQ(cp::compute_scope_sort_key(scopes, 3, 3), "a00");
  EXPECT_EQ(cp::compute_scope_sort_key(scopes, 3, 2), "b01");
  EXPECT_EQ(cp::compute_scope_sort_key(scopes, 3, 1), "b02");
  EXPECT_EQ(cp::compute_scope_sort_key(scopes, 3, 0), "c00");
  EXPECT_EQ(cp::compute_scope_sort_key(scopes, 3, 4), "d00");
  // An unknown cursor scope does not stop file-level names from getting c00; with an unknown
  // declaring scope as well, the key falls to d00.
  EXPECT_EQ(cp::compute_scope_sort_key(scopes, 99, 0), "c00");
  EXPECT_EQ(cp::compute_scope_sort_key(scopes, 99, 77), "d00");
}

// A placeholder is replaced by its default text, nested ones included, and a stop without a
// default vanishes. An escaped dollar, brace or backslash loses its backslash. In "$${1:item}" the
// first dollar opens no placeholder and stays, which gives "$item".
TEST(CompletionSnippets, ReducedToPlainText) {
  struct Case {
    const char* snippet;
    const char* plain;
  };
  const Case cases[] = {
      {"sub ${1:name} {\n    my (${2:\\$self}) = @_;\n    ${3:# body}\n    return ${0};\n}",
       "sub name {\n    my ($self) = @_;\n    # body\n    return ;\n}"},
      {"[${1}]", "[]"},
      {"use ${1:Module};\n$0", "use Module;\n"},
      {"foreach my $${1:item} (@${2:array}) {\n    $0\n}", "foreach my $item (@array) {\n    \n}"},
      {"a \\} b \\\\ c", "a } b \\ c"},
      {"${1:outer ${2:inner}}", "outer inner"},
  };
  for (const auto& c : cases) EXPECT_EQ(cp::reduce_snippet_to_plain_text(c.snippet), c.plain) << c.snippet;
}

// The fallback gets only the text, an offset and the address, with no tree or symbols, so its
// answers come from fixed lists. The labels leave out the sigil: "@AR" gives ARGV. A prefix longer
// than the word it begins with, as in "@ARGVX", gives nothing.
TEST(CompletionFallback, FixedVocabulary) {
  auto labels = [](std::string text) {
    std::vector<std::string> out;
    for (const auto& i : cp::lexical_complete(text, text.size(), "file:///a.pl")) out.push_back(i.label);
    return out;
  };
  EXPECT_EQ(labels("\n$obj->pa"), (std::vector<std::string>{"parse"}));
  EXPECT_EQ(labels("$obj->").size(), 15u);
  EXPECT_EQ(labels("@AR"), (std::vector<std::string>{"ARGV"}));
  EXPECT_EQ(labels("@"), (std::vector<std::string>{"ARGV", "_"}));
  EXPECT_TRUE(labels("@ARGVX").empty());
  EXPECT_EQ(labels("$"), (std::vector<std::string>{"_"}));
  EXPECT_EQ(labels("s"), (std::vector<std::string>{"say", "shift", "sort", "splice", "state", "sub"}));
  EXPECT_EQ(labels("").size(), 40u);
}

// The map records which names a module brings in, while the used set records that it is loaded at
// all. A plain use enters only the set, and strict enters neither.
TEST(CompletionImports, ImportMapAndUsedModules) {
  const std::string text =
      "use POSIX qw(floor ceil);\nuse List::Util 1.45;\nuse Data::Dumper;\nuse strict;\n"
      "use Fcntl qw(:seek);\nuse Bad qw(:no_such_tag x);\nrequire Foo::Bar;\nFoo::Bar->import('x');\n"
      "package P { use Inner qw(a); }\n";
  const auto parsed = vandrel::parser::parse(text);
  cp::ImportMap map;
  cp::import_map::collect(parsed.tree, map);
  cp::UsedModules used;
  cp::import_map::used_modules::walk(parsed.tree, used);
  using Set = std::set<std::string, std::less<>>;
  EXPECT_EQ(map["POSIX"], (Set{"ceil", "floor"}));
  EXPECT_EQ(map["List::Util"], Set{});
  // The tag is expanded into the names it stands for. An unknown tag voids the whole list, so Bad
  // has no entry even for its plain name x.
  EXPECT_EQ(map["Fcntl"], (Set{"SEEK_CUR", "SEEK_END", "SEEK_SET"}));
  // A require followed by a call of import counts as an import of the listed names.
  EXPECT_EQ(map["Foo::Bar"], (Set{"x"}));
  EXPECT_FALSE(map.contains("Data::Dumper"));
  EXPECT_FALSE(map.contains("Bad"));
  // collect does not take in the use inside the package block, whereas the walk for used modules
  // goes down into it.
  EXPECT_FALSE(map.contains("Inner"));
  EXPECT_TRUE(used.contains("Data::Dumper"));
  EXPECT_TRUE(used.contains("Inner"));
  EXPECT_FALSE(used.contains("strict"));
}

// The key is worked out from the text of the path. A closing slash or "/." is dropped, and
// backslashes become slashes. Of two dot segments in a row only one goes, so "a/././b" keeps the
// other, and the root alone becomes an empty key.
TEST(CompletionRoots, LexicalPathKey) {
  EXPECT_EQ(cp::lexical_path_key("/work/./proj/."), "/work/proj");
  EXPECT_EQ(cp::lexical_path_key("/work/proj/"), "/work/proj");
  EXPECT_EQ(cp::lexical_path_key("a/././b"), "a/./b");
  EXPECT_EQ(cp::lexical_path_key("/"), "");
  EXPECT_EQ(cp::lexical_path_key("c:\\x\\"), "c:/x");
}

} // namespace

namespace {

// Workspace names may top an answer up only where the dispatch reached its
// package or general path outside strings with something typed.
TEST(CompletionEngine, WhereWorkspaceNamesMayBeAdded) {
  struct Case {
    const char* text;
    bool allowed;
  };
  // Names are allowed for a plain word, a qualified one and a variable. An empty prefix, a method
  // call, a module name after use, regex flags and "&fo" refuse them, as do comments, strings and
  // POD.
  const Case cases[] = {
      {"run_t|", true},       {"Foo::Ba|", true},     {"my $x; $x|", true},  {"|", false},
      {"# run_t|", false},    {"my $s = \"ab|", false}, {"$obj->|", false},  {"$self->ru|", false},
      {"=pod\n\nrun_t|", false}, {"use Foo::|", false}, {"$s =~ /x/|", false}, {"&fo|", false},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    const std::size_t at = text.find('|');
    text.erase(at, 1);
    const auto parsed = vandrel::parser::parse(text);
    const auto provider = cp::build_completion_provider(parsed.tree, text, {});
    // This entry point returns the merge flag along with the items; the flag is what is checked,
    // even where the items are empty.
    const auto answer = cp::request::complete_with_answer(provider, text, at, "file:///w/a.pl", cp::CompletionCancelProbe());
    EXPECT_EQ(answer.workspace_merge_allowed, c.allowed) << c.text;
  }
}

TEST(CompletionEngine, CancelledRequestAnswersNothing) {
  const std::string text = "pri";
  const auto parsed = vandrel::parser::parse(text);
  const auto provider = cp::build_completion_provider(parsed.tree, text, {});
  auto token = vandrel::base::CancelToken::create();
  // The token is cancelled before the request starts, so the probe built from it reports the
  // cancellation at its first check. "pri" would otherwise have matches, which makes the empty
  // answer meaningful.
  token.cancel();
  EXPECT_TRUE(cp::request::complete(provider, text, 3, "file:///w/a.pl", cp::CompletionCancelProbe(token)).empty());
}

} // namespace
