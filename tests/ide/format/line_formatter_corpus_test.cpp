// Over every line of some real Perl files, the line formatter only re-spaces:
// whenever it answers, its text reads as the same tokens (kinds and texts)
// and the same comments as the line did. The only tokens it may add are the
// trailing commas of broken lists, when the style asks for them.
#include "ide/format/line_formatter.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include "support/file_text.hpp"
#include "support/perl_library.hpp"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace vandrel::ide::format {
namespace {

using lexer::TokenKind;

struct Reading {
  bool complete = false;
  std::vector<std::pair<TokenKind, std::string>> tokens;
  std::string comments; // every non-blank character outside the tokens
};

bool is_sigil(TokenKind kind) {
  return kind == TokenKind::ScalarSigil || kind == TokenKind::ArraySigil || kind == TokenKind::HashSigil;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A sigil followed by a name is one variable, however it was lexed: joining
// "$ x" into "$x" is re-spacing.
Reading read(std::string_view text, bool drop_trailing_commas) {
  const auto scan = parser::scan_parser_tokens(text);
  Reading reading;
  reading.complete = scan.complete;
  std::size_t at = 0;
  auto keep_comments = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (!is_blank(text[i])) reading.comments.push_back(text[i]);
  };
  for (const auto& token : scan.tokens) {
    keep_comments(at, token.start);
    at = token.end;
    if (token.kind == TokenKind::Identifier && !reading.tokens.empty() && is_sigil(reading.tokens.back().first)) {
      reading.tokens.back() = {TokenKind::Identifier, reading.tokens.back().second + std::string(token.text)};
      continue;
    }
    reading.tokens.emplace_back(token.kind, std::string(token.text));
  }
  keep_comments(at, text.size());
  if (drop_trailing_commas) {
    std::vector<std::pair<TokenKind, std::string>> kept;
    for (std::size_t i = 0; i < reading.tokens.size(); ++i) {
      const bool closes_next = i + 1 < reading.tokens.size() && (reading.tokens[i + 1].first == TokenKind::RightParen ||
                                                                 reading.tokens[i + 1].first == TokenKind::RightBrace);
      if (reading.tokens[i].first == TokenKind::Comma && closes_next) continue;
      kept.push_back(reading.tokens[i]);
    }
    reading.tokens = std::move(kept);
  }
  return reading;
}

struct Tally {
  std::size_t lines = 0;
  std::size_t answered = 0;
};

// Checks one line under one style; returns whether the formatter answered.
bool check_line(const std::string& line, const NativeFormatStyle& style, const std::string& where) {
  const auto formatted = format_simple_line(line, style);
  if (!formatted) return false;
  SCOPED_TRACE(where + "\n  line: " + line + "\n  text: " + *formatted);
  const std::size_t indent = line.find_first_not_of(" \t");
  EXPECT_EQ(formatted->substr(0, indent), line.substr(0, indent));
  EXPECT_TRUE(formatted->empty() || formatted->back() != '\n');
  const Reading before = read(line, false);
  const Reading after = read(*formatted, style.trailing_comma);
  EXPECT_TRUE(before.complete && after.complete);
  EXPECT_EQ(after.tokens, before.tokens);
  EXPECT_EQ(after.comments, before.comments);
  return true;
}

std::vector<NativeFormatStyle> styles() {
  NativeFormatStyle plain;
  NativeFormatStyle narrow; // everything that breaks does, with every flag set
  narrow.line_width = 24;
  narrow.use_tabs = true;
  narrow.trailing_comma = true;
  narrow.brace_placement = true;
  narrow.else_placement = true;
  narrow.keyword_spacing = true;
  NativeFormatStyle flush;
  flush.line_width = 1;
  flush.indent_width = 0;
  return {plain, narrow, flush};
}

Tally check_text(const std::string& text, const std::string& name) {
  Tally tally;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++tally.lines;
    bool answered = false;
    for (const auto& style : styles())
      answered |= check_line(line, style, name + ":" + std::to_string(tally.lines));
    if (answered) ++tally.answered;
  }
  return tally;
}

std::vector<std::filesystem::path> sample_files() {
  // A spread of styles: old and new, terse and spacious, OO and procedural.
  return vandrel::test::perl_library_sample(VANDREL_PERL_CORPUS,
                                            {"Text/Wrap.pm", "File/Basename.pm", "Getopt/Long.pm", "Benchmark.pm",
                                             "Dumpvalue.pm", "Net/FTP.pm", "Math/BigInt.pm", "Pod/Usage.pm",
                                             "ExtUtils/MM_Unix.pm"});
}

TEST(LineFormatterCorpus, OnlyRespacesRealLines) {
  const auto files = sample_files();
  if (files.empty()) GTEST_SKIP() << "no Perl library found";
  Tally total;
  for (const auto& path : files) {
    const Tally tally = check_text(vandrel::test::read_file(path), path.string());
    total.lines += tally.lines;
    total.answered += tally.answered;
  }
  // The files must exercise the formatter, not just pass through it.
  EXPECT_GT(total.answered, 0u);
  RecordProperty("lines", static_cast<int>(total.lines));
  RecordProperty("answered", static_cast<int>(total.answered));
}

TEST(LineFormatterCorpus, OnlyRespacesConstructedLines) {
  // Shapes the library files rarely hold on one line.
  const std::string text = R"perl(
if ($n>0) { total($n); } elsif ($n<0) { neg(); } else { return; } # sign
    while ($x) { a(); } continue { b(); }
for (my $i=0;$i<10;$i++) { foo($i, bar( $i ), {a=>1,b=>[2]}); }
for my $x (@list) { print($x); }
sub f { my ($a,$b)=@_; return {a=>$a, b=>$b}; }
my $r=$obj->fetch( 'id', $some_long_argument_name )->name( $another_long_argument_name );
my %h = {alpha=>1 , beta=>foo($x, $y, $z), gamma=>{x=>1}};
use POSIX ( ) ;
package Foo::Bar 1.02 ;
my $x = $main'y; # note
my $y = foo .5;
$ x = % h;
)perl";
  const Tally tally = check_text(text, "constructed");
  EXPECT_GT(tally.answered, 5u);
}

} // namespace
} // namespace vandrel::ide::format
