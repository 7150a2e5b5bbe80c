// The native driver: the line tests, the guards and their refusals, the
// final-newline policy, CR LF breaks, the whitespace fallback of ranges (the
// loop itself driven by stand-in line engines), and, with the real engine,
// the lines that tokens spanning several lines cover.
#include "ide/format/native_formatter.hpp"

#include <gtest/gtest.h>

#include "formatting_options_builder.hpp"

namespace vandrel::ide::format {
namespace {

TEST(LineTests, PodStartFormatDeclarationAndHeredocIntroducer) {
  struct Case {
    bool (*test)(std::string_view);
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {is_pod_start, "=cut", true},
      {is_pod_start, "=head1 NAME", true},
      {is_pod_start, "=encoding utf8", true},
      {is_pod_start, "=cut\xC2\xA0rest", true}, // the first word ends at any Unicode white space
      {is_pod_start, "=head5", false},
      {is_pod_start, "=Pod", false},
      {is_pod_start, "=cutting", false},
      {is_pod_start, "", false},
      {is_format_declaration_start, "format STDOUT =", true},
      {is_format_declaration_start, "format =", true},
      {is_format_declaration_start, "format\tSTDOUT_TOP =", true},
      {is_format_declaration_start, "format STDOUT = ", false},
      {is_format_declaration_start, "formatted =", false},
      {is_format_declaration_start, "format", false},
      {contains_likely_heredoc_start, "print <<EOT;", true},
      {contains_likely_heredoc_start, "print << ~ 'END';", true},
      {contains_likely_heredoc_start, "my $t = <<~\"_X\";", true},
      {contains_likely_heredoc_start, "my $n = 1 << 2;", false},
      {contains_likely_heredoc_start, "my $n = 1 << 2; print <<EOT;", false}, // only the first "<<" counts
      {contains_likely_heredoc_start, "$x <<= 2;", false},
      {contains_likely_heredoc_start, "print <<<EOT", false},
      {contains_likely_heredoc_start, "print <<", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.test(c.text), c.expected) << c.text;
}

std::string document_reason_message(const char* reason) {
  return std::string("native formatting skipped because ") + reason + " preservation is not enabled yet";
}

// Each refusal names the first construct and the point where it starts
// (zero-based line and column), so the user can be told.
TEST(NativeGuards, DocumentRefusalsNameTheirReasonAndWhere) {
  struct Case {
    const char* text;
    const char* reason;
    std::uint32_t line, character;
  };
  const Case cases[] = {
      {"=pod\n\nText.\n\n=cut\n\nmy $x = 1;\n", "POD", 0, 0},
      {"my $x = 1;\n  __END__  \nanything\n", "DATA/END section", 1, 2},
      {"print <<EOT;\nmy $x=1;\nEOT\n", "heredoc", 0, 6},
      {"format STDOUT =\n@<<<\n$x\n.\n", "format body", 0, 0},
      {"if ($x =~ /a/) { print 1; }\n", "regex literal", 0, 10},
      {"$x =~ s/a/b/;\n", "substitution operator", 0, 6},
      {"$x =~ tr/a/b/;\n", "transliteration operator", 0, 6},
      {"my @w = qw(a b);\n", "quote-like operator", 0, 8},
      {"my $s = q{a};\n", "quote-like operator", 0, 8},
      {"my $s = qq{a};\n", "quote-like operator", 0, 8},
      {"my $out = qx{ls};\n", "quote-like operator", 0, 10},
      // Bodies that the line tests miss by their shape: re-spacing them
      // would change a string, the data section or a report layout.
      {"print <<\\EOT;\nmy $x=1;\nEOT\n", "heredoc", 0, 6},
      {"my $n = 1 << 2; print <<EOT;\nmy $x=1;\nEOT\n", "heredoc", 0, 22},
      {"1;\n__END__ # data follows\nmy $x=1;\n", "DATA/END section", 1, 0},
      {"format STDOUT = \n@<<<\n$x\n.\n", "format body", 0, 0},
      // The earliest construct, whichever test finds it.
      {"my $x = 1;\nmy @w = qw(a);\n\n=pod\n\n=cut\n", "quote-like operator", 1, 8},
      {"my $x = 1;\n\n=pod\n\n=cut\n\nmy @w = qw(a);\n", "POD", 2, 0},
  };
  for (const auto& c : cases) {
    auto d = NativeFormatter::validate_clean_parse(c.text);
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(d->code, "native.format.literal_preserve_region") << c.text;
    EXPECT_EQ(d->message, document_reason_message(c.reason)) << c.text;
    EXPECT_EQ(d->construct, c.reason) << c.text;
    EXPECT_EQ(d->range, (TextRange{c.line, c.character, c.line, c.character})) << c.text;
  }
}

TEST(NativeGuards, CleanCodeAndFormatAsANamePass) {
  for (const char* text : {"my $x = 1;\n", "$dt->format(1);\nmy %h = (format => 1);\n", "my $n = 1 << 2;\n", "",
                           "sub f {\n    return 1;\n}\n"}) {
    EXPECT_FALSE(NativeFormatter::validate_clean_parse(text)) << text;
  }
}

TEST(NativeGuards, ParseErrorIsReportedAtItsPosition) {
  const std::string text = "my $x = 1;\nmy $y = ;\n";
  auto d = NativeFormatter::validate_clean_parse(text);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->code, "native.format.parse_error");
  EXPECT_EQ(d->message.rfind("native formatting skipped because the source does not parse cleanly: ", 0), 0u)
      << d->message;
  ASSERT_TRUE(d->range);
  EXPECT_EQ(d->range->start_line, 1u);
  EXPECT_EQ(d->range->start_line, d->range->end_line);
  EXPECT_EQ(d->range->start_character, d->range->end_character);
  EXPECT_EQ(NativeFormatter::validate_parse_only(text), d);
}

TEST(NativeDocument, FinalNewlinePolicyAndLineBreaks) {
  const auto none = std::nullopt;
  const WhitespaceCase cases[] = {
      {"keep", "my $x = 1;\n\n", whitespace_flags(none, none, none), "my $x = 1;\n\n"},
      {"trim removes every final break", "my $x = 1;\r\n\r\n", whitespace_flags(none, true, true), "my $x = 1;"},
      {"one ends CR LF text with a bare line feed", "my $x = 1;\r\nmy $y = 2;\r\n", whitespace_flags(none, true, none),
       "my $x = 1;\r\nmy $y = 2;\n"},
      {"one is added when missing", "my $x = 1;", whitespace_flags(none, true, false), "my $x = 1;\n"},
      {"inner CR LF breaks stay", "my $x = 1;\r\n\r\nmy $y = 2;\r\n", whitespace_flags(none, none, none),
       "my $x = 1;\r\n\r\nmy $y = 2;\r\n"},
  };
  for (const auto& c : cases) {
    const auto result = NativeFormatter(c.options, nullptr).format_document(c.text);
    EXPECT_TRUE(result.diagnostics.empty()) << c.name;
    EXPECT_EQ(result.text, c.expected) << c.name;
    if (c.expected == c.text) {
      EXPECT_TRUE(result.edits.empty()) << c.name;
    } else {
      ASSERT_EQ(result.edits.size(), 1u) << c.name;
      EXPECT_EQ(result.edits[0].new_text, c.expected) << c.name;
      EXPECT_EQ(result.edits[0].range, FormatRange::whole_document(c.text)) << c.name;
    }
  }
}

TEST(NativeDocument, RefusalKeepsTheInputAndHasNoEdits) {
  const std::string text = "my @w = qw(a b);\n\n\n";
  const auto result = NativeFormatter(whitespace_flags(true, true, true), nullptr).format_document(text);
  EXPECT_EQ(result.text, text);
  EXPECT_TRUE(result.edits.empty());
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics[0].code, "native.format.literal_preserve_region");
}

TEST(NativeStyle, ComesFromOptionsAndConfiguration) {
  FormattingOptions o;
  o.tab_size = 2;
  o.insert_spaces = false;
  auto style = native_style(o, nullptr);
  EXPECT_EQ(style.line_width, 100u);
  EXPECT_EQ(style.indent_width, 2u);
  EXPECT_TRUE(style.use_tabs);
  EXPECT_FALSE(style.trailing_comma || style.brace_placement || style.else_placement || style.keyword_spacing);
  EXPECT_EQ(style.final_newline, FinalNewlinePolicy::Keep);

  PerlTidyConfig c;
  c.maximum_line_length = 80;
  c.add_trailing_commas = true;
  c.opening_brace_on_new_line = true;
  c.cuddled_else = false;
  c.space_after_keyword = false;
  style = native_style(whitespace_flags(std::nullopt, true, true), &c);
  EXPECT_EQ(style.line_width, 80u);
  EXPECT_TRUE(style.trailing_comma && style.brace_placement && style.else_placement && style.keyword_spacing);
  EXPECT_EQ(style.final_newline, FinalNewlinePolicy::None);
  // Unset fields fall back to the defaults.
  const PerlTidyConfig unset;
  style = native_style(whitespace_flags(std::nullopt, true, std::nullopt), &unset);
  EXPECT_EQ(style.line_width, 100u);
  EXPECT_FALSE(style.else_placement || style.keyword_spacing);
  EXPECT_EQ(style.final_newline, FinalNewlinePolicy::One);
}

// perltidy's -l=0 means "no limit": the native formatter keeps long lines
// whole instead of squeezing them to width 1.
TEST(NativeStyle, ZeroLineLengthMeansNoLimit) {
  PerlTidyConfig c;
  c.maximum_line_length = 0;
  EXPECT_EQ(native_style(whitespace_flags(std::nullopt, std::nullopt, std::nullopt), &c).line_width,
            NativeFormatStyle::kNoLineLimit);
  const std::string text = "my @list = (alpha_one(), beta_two(), gamma_three(), delta_four(), epsilon_five());\n";
  EXPECT_TRUE(NativeFormatter(whitespace_flags(std::nullopt, std::nullopt, std::nullopt), &c)
                  .format_document(text)
                  .edits.empty());
  c.maximum_line_length = 30;
  EXPECT_FALSE(NativeFormatter(whitespace_flags(std::nullopt, std::nullopt, std::nullopt), &c)
                   .format_document(text)
                   .edits.empty());
}

// Lines 0..5; line 1 holds a pattern, the others plain code, line 2 to be
// re-spaced, most with trailing blanks.
const std::string kSix = "my $a = 1;  \n"
                         "print 1 if $a =~ /x/;\n"
                         "my $b=2;  \n"
                         "my $c = 3;\t\n"
                         "my $d = 4; \n"
                         "my $e = 5;\n";

FormatRange lines(std::uint32_t start, std::uint32_t end, std::uint32_t end_character = 0) {
  return {start, 0, end, end_character};
}

TEST(NativeRange, GuardsCoverOnlyTheRange) {
  const NativeFormatter f(whitespace_flags(true, std::nullopt, std::nullopt), nullptr);
  // The pattern on line 1 blocks the whole document and any range over it...
  EXPECT_TRUE(f.format_document(kSix).edits.empty());
  auto refused = f.format_range_result(kSix, lines(0, 2));
  ASSERT_EQ(refused.diagnostics.size(), 1u);
  EXPECT_EQ(refused.diagnostics[0].message,
            "native range formatting skipped because regex literal preservation is not enabled yet");
  EXPECT_TRUE(f.format_range(kSix, lines(1, 1, 3)).empty());
  // ...but a range that does not overlap its token is still re-spaced, line
  // by line; the statements are rebuilt without the blanks after their ";".
  EXPECT_EQ(f.format_range(kSix, lines(2, 3, 11)), (std::vector<FormatTextEdit>{{"my $b = 2;", {2, 0, 2, 10}},
                                                                                {"my $c = 3;", {3, 0, 3, 11}}}));
}

TEST(NativeRange, EndAtCharacterZeroLeavesTheLineOutOfTheGuards) {
  const std::string text = "my $a = 1;\nmy $b = 2;\n=pod\n\n=cut\nmy $c = 3;\n";
  const NativeFormatter f(FormattingOptions{}, nullptr);
  EXPECT_TRUE(f.format_range_result(text, lines(0, 2)).diagnostics.empty());
  auto refused = f.format_range_result(text, lines(0, 2, 1));
  ASSERT_EQ(refused.diagnostics.size(), 1u);
  EXPECT_EQ(refused.diagnostics[0].message,
            "native range formatting skipped because POD preservation is not enabled yet");
  EXPECT_FALSE(f.format_range_result(text, lines(4, 5, 1)).diagnostics.empty()); // "=cut"
}

TEST(NativeRange, ParseErrorsRefuseRangesToo) {
  const std::string text = "my $a = 1;\nmy $b = ;\n";
  const NativeFormatter f(whitespace_flags(true, std::nullopt, std::nullopt), nullptr);
  auto refused = f.format_range_result(text, lines(0, 0, 5));
  ASSERT_EQ(refused.diagnostics.size(), 1u);
  EXPECT_EQ(refused.diagnostics[0].code, "native.format.parse_error");
  EXPECT_TRUE(f.format_range("my $a = 1;  \nmy $b = ;\n", lines(0, 0, 5)).empty());
}

// The fallback only runs where the line engine changes nothing: these lines
// are already formatted or are statements it does not recognise (`print`
// without parentheses).
TEST(NativeRange, WhitespaceFallbackTakesWholeLinesAndKeepsCrLfBreaksOutside) {
  const NativeFormatter trim(whitespace_flags(true, std::nullopt, std::nullopt), nullptr);
  // Nothing to trim: no edits.
  EXPECT_TRUE(trim.format_range("my $a = 1;\nprint $a;\n", lines(0, 1, 3)).empty());
  // The end line past the last line is clamped; the edit never covers the
  // line break of its last line.
  auto edits = trim.format_range("print 1;  \r\nprint 2; \r\n", lines(1, 9, 0));
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].new_text, "print 2;"); // the CR belongs to the break, not to the line
  EXPECT_EQ(edits[0].range, (FormatRange{1, 0, 1, 9}));
  // Without any whitespace option nothing changes.
  const NativeFormatter plain(FormattingOptions{}, nullptr);
  EXPECT_TRUE(plain.format_range("print 1;  \n", lines(0, 0, 3)).empty());
}

// Stand-ins for the line engine, to drive the steps around it: the loop,
// the edits it yields, line breaks and the re-parse of the output.
std::optional<std::string> spacer(std::string_view line, const NativeFormatStyle&) {
  // "my $a=1;" -> "my $a = 1;"; any other line is kept.
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0 || line[eq - 1] == ' ') return std::nullopt;
  return std::string(line.substr(0, eq)) + " = " + std::string(line.substr(eq + 1));
}
std::optional<std::string> breaker(std::string_view line, const NativeFormatStyle&) {
  if (line.substr(0, 2) != "my") return std::nullopt;
  return std::string("my $broken = ;");
}
std::optional<std::string> expander(std::string_view line, const NativeFormatStyle&) {
  if (line != "if ($x) { print 1; }") return std::nullopt;
  return std::string("if ($x) {\n    print 1;\n}");
}
FinalNewlinePolicy seen_policy = FinalNewlinePolicy::Keep;
std::optional<std::string> policy_spy(std::string_view, const NativeFormatStyle& style) {
  seen_policy = style.final_newline;
  return std::nullopt;
}

TEST(NativeDriver, LineEditsKeepEachLinesBreak) {
  const NativeFormatter f(FormattingOptions{}, nullptr, &spacer);
  const auto result = f.format_document("my $a=1;\r\nmy $b = 2;\r\nmy $c=3;");
  ASSERT_TRUE(result.diagnostics.empty());
  EXPECT_EQ(result.text, "my $a = 1;\r\nmy $b = 2;\r\nmy $c = 3;");
  ASSERT_EQ(result.edits.size(), 1u);
  EXPECT_EQ(result.edits[0].range, (FormatRange{0, 0, 2, 8}));
}

TEST(NativeDriver, OutputThatNoLongerParsesIsThrownAway) {
  const std::string text = "my $a = 1;\nprint $a;\n";
  const NativeFormatter f(whitespace_flags(true, true, true), nullptr, &breaker);
  const auto doc = f.format_document(text);
  EXPECT_EQ(doc.text, text);
  EXPECT_TRUE(doc.edits.empty());
  ASSERT_EQ(doc.diagnostics.size(), 1u);
  EXPECT_EQ(doc.diagnostics[0].code, "native.format.parse_preservation");
  EXPECT_EQ(doc.diagnostics[0].message, "native formatting skipped because formatted output did not parse cleanly");
  ASSERT_TRUE(doc.diagnostics[0].range); // where the output failed
  EXPECT_EQ(doc.diagnostics[0].range->start_line, 0u);

  const auto range = f.format_range_result(text, lines(0, 1));
  ASSERT_EQ(range.diagnostics.size(), 1u);
  EXPECT_EQ(range.diagnostics[0].code, "native.format.parse_preservation");
  EXPECT_EQ(range.diagnostics[0].message,
            "native range formatting skipped because formatted output did not parse cleanly");
  // No edits, and no whitespace fallback either.
  EXPECT_TRUE(f.format_range(text, lines(0, 1)).empty());
}

TEST(NativeDriver, RangeEditsCoverInRangeLinesOnly) {
  const std::string text = "my $a=1;\nmy $b=2;\nmy $c=3;\nmy $d=4;  \n";
  const NativeFormatter f(whitespace_flags(true, std::nullopt, std::nullopt), nullptr, &spacer);
  // Ending at character 0 of line 3 leaves line 3 out.
  EXPECT_EQ(f.format_range(text, lines(1, 3)), (std::vector<FormatTextEdit>{{"my $b = 2;", {1, 0, 1, 8}},
                                                                            {"my $c = 3;", {2, 0, 2, 8}}}));
  // One character into it takes it in; per-line edits skip the whitespace
  // options (the blanks after line 3 stay).
  EXPECT_EQ(f.format_range(text, lines(2, 3, 1)), (std::vector<FormatTextEdit>{{"my $c = 3;", {2, 0, 2, 8}},
                                                                               {"my $d = 4;  ", {3, 0, 3, 10}}}));
}

TEST(NativeDriver, MultiLineReplacementCoversOnlyItsLine) {
  const std::string text = "my $x = 1;\nif ($x) { print 1; }\nprint 2;\n";
  const NativeFormatter f(FormattingOptions{}, nullptr, &expander);
  EXPECT_EQ(f.format_range(text, lines(0, 2)),
            (std::vector<FormatTextEdit>{{"if ($x) {\n    print 1;\n}", {1, 0, 1, 20}}}));
  EXPECT_EQ(f.format_document(text).text, "my $x = 1;\nif ($x) {\n    print 1;\n}\nprint 2;\n");
}

TEST(NativeDriver, OnlyTheDocumentPathCarriesTheFinalNewlinePolicy) {
  const NativeFormatter f(whitespace_flags(std::nullopt, true, true), nullptr, &policy_spy);
  f.format_document("my $x = 1;\n");
  EXPECT_EQ(seen_policy, FinalNewlinePolicy::None);
  f.format_range_result("my $x = 1;\n", lines(0, 0, 1));
  EXPECT_EQ(seen_policy, FinalNewlinePolicy::Keep);
}

// With the real line engine: a line that a token spanning several lines
// covers is kept whole, because the engine reads one line alone and would
// take the inside of a string for code. Lines around it are still
// re-spaced.
TEST(NativeMultiLineTokens, CoveredLinesAreKeptInDocuments) {
  ASSERT_EQ(format_simple_line("my $x=1;", {}), "my $x = 1;"); // what a covered line would become
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"double-quoted", "my $s = \"first\nmy $x=1;\n\";\nmy $y=2;\n",
       "my $s = \"first\nmy $x=1;\n\";\nmy $y = 2;\n"},
      {"single-quoted, opened after a statement", "foo( 1 ); my $t = 'a\nbar( 2 );\n';\nfoo( 3 );\n",
       "foo( 1 ); my $t = 'a\nbar( 2 );\n';\nfoo(3);\n"},
      {"closed before more code", "my $s = \"a\nb\"; my $z=3;\nmy $w=4;\n", "my $s = \"a\nb\"; my $z=3;\nmy $w = 4;\n"},
      {"a call's argument", "foo(\"a\n  my $x=1;\n\", 2);\nfoo( 2 );\n", "foo(\"a\n  my $x=1;\n\", 2);\nfoo(2);\n"},
      {"CR LF breaks", "my $s = \"a\r\nmy $x=1;\r\n\";\r\nmy $y=2;\r\n", "my $s = \"a\r\nmy $x=1;\r\n\";\r\nmy $y = 2;\r\n"},
  };
  const NativeFormatter f(FormattingOptions{}, nullptr);
  for (const auto& c : cases) {
    const auto result = f.format_document(c.text);
    EXPECT_TRUE(result.diagnostics.empty()) << c.name;
    EXPECT_EQ(result.text, c.expected) << c.name;
  }
}

TEST(NativeMultiLineTokens, CoveredLinesAreKeptInRanges) {
  const std::string text = "my $s = \"first\nmy $x=1;\n\";\nmy $y=2;\n";
  const NativeFormatter f(whitespace_flags(true, std::nullopt, std::nullopt), nullptr);
  // The whole text: only the line after the string changes.
  EXPECT_EQ(f.format_range(text, lines(0, 3, 1)), (std::vector<FormatTextEdit>{{"my $y = 2;", {3, 0, 3, 8}}}));
  // A range inside the string: nothing to re-space, nothing to trim.
  EXPECT_TRUE(f.format_range(text, lines(1, 1, 3)).empty());
  const auto inside = f.format_range_result(text, lines(1, 1, 3));
  EXPECT_TRUE(inside.diagnostics.empty());
  EXPECT_EQ(inside.text, text);
}

// Trailing blanks inside a string that runs over lines are the string's
// content: trimming trailing white space keeps them, on the lines the string
// covers, in documents and in the range fallback alike.
TEST(NativeMultiLineTokens, TrimmingKeepsTheBlanksOfAStringThatSpansLines) {
  const FormattingOptions trim = whitespace_flags(true, std::nullopt, std::nullopt);
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"blanks inside the string", "my $s = \"a  \nb  \";\nprint 1;   \n", "my $s = \"a  \nb  \";\nprint 1;\n"},
      {"a line wholly inside", "print \"x\n   \n\";  \n", "print \"x\n   \n\";  \n"},
      {"no string: everything trimmed", "print 1;  \nprint 2;\t\n", "print 1;\nprint 2;\n"},
      {"blanks before CR LF stay", "print 1;  \r\nprint 2;  ", "print 1;  \r\nprint 2;"},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_whitespace_options_outside_tokens(c.text, trim), c.expected) << c.name;

  const NativeFormatter f(trim, nullptr);
  const std::string text = "print 1;  \nmy $s = \"a  \nb\";\n";
  // The first line is trimmed; the string's lines are left as they are.
  EXPECT_EQ(f.format_range(text, lines(0, 2, 4)), (std::vector<FormatTextEdit>{{"print 1;\nmy $s = \"a  \nb\";", {0, 0, 2, 3}}}));
  EXPECT_TRUE(f.format_range(text, lines(1, 2, 4)).empty());
}

TEST(RangeLines, ClampsTheEndAndRefusesRangesOutsideTheText) {
  EXPECT_FALSE(range_lines("", lines(0, 0)));
  EXPECT_FALSE(range_lines("a;\nb;\n", lines(2, 3)));
  EXPECT_FALSE(range_lines("a;\nb;\nc;\n", lines(2, 1)));
  auto r = range_lines("a;\r\nb\xF0\x9F\x98\x80;\r\nc;", lines(1, 7));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->joined, "b\xF0\x9F\x98\x80;\nc;");
  EXPECT_EQ(r->start_line, 1u);
  EXPECT_EQ(r->last_line, 2u);
  EXPECT_EQ(r->last_line_utf16, 2u);
}

} // namespace
} // namespace vandrel::ide::format
