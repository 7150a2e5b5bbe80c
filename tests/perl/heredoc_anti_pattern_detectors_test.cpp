// The seven heredoc detectors: what each finds (and must not find), where the
// finding points, the fixed texts of the diagnoses, and crafted input that
// must stay fast and small.
#include "perl/heredoc_checks/heredoc_anti_pattern_detectors.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::perl::heredoc_anti_patterns {
namespace {

// A finding reduced to what the tables compare: kind, offset and its text
// field ("" for kinds without one; format: "NAME/DELIMITER").
struct Seen {
  std::string kind;
  std::size_t offset;
  std::string text;
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a failed comparison as,
// say, begin@3 " <<X ", instead of raw bytes.
void PrintTo(const Seen& s, std::ostream* os) { *os << s.kind << "@" << s.offset << " \"" << s.text << '"'; }

// Visits the variant and copies out the one text field that identifies the finding. The offset is
// read beforehand, since location() answers for every kind.
Seen summarise(const AntiPattern& p) {
  const std::size_t at = p.location().offset;
  return std::visit(
      [at](const auto& v) -> Seen {
        using T = std::decay_t<decltype(v)>;
        // The chain tests each alternative at compile time, and the last else stands for
        // TiedHandle. A new kind needs its own branch: without one it lands there and compiles
        // only if it has a handle_name.
        if constexpr (std::is_same_v<T, AntiPattern::FormatHeredoc>)
          return {"format", at, v.format_name + "/" + v.heredoc_delimiter};
        else if constexpr (std::is_same_v<T, AntiPattern::BeginTimeHeredoc>) return {"begin", at, v.block_content};
        else if constexpr (std::is_same_v<T, AntiPattern::DynamicDelimiter>) return {"dynamic", at, v.expression};
        else if constexpr (std::is_same_v<T, AntiPattern::SourceFilter>) return {"filter", at, v.filter_module};
        else if constexpr (std::is_same_v<T, AntiPattern::RegexHeredoc>) return {"regex", at, ""};
        else if constexpr (std::is_same_v<T, AntiPattern::EvalHeredoc>) return {"eval", at, ""};
        else return {"tied", at, v.handle_name};
      },
      p.value);
}

// Runs a single detector over the text with a base offset of 0. The line starts must be computed
// from this same text, because detect() takes them together with the code.
std::vector<Seen> findings(const PatternDetector& detector, std::string_view code) {
  const std::vector<std::size_t> starts = compute_line_starts(code);
  std::vector<Seen> out;
  for (const auto& [pattern, location] : detector.detect(code, 0, starts)) {
    // detect() returns the location beside the pattern as well as inside it, and the two must
    // agree.
    EXPECT_EQ(location, pattern.location());
    out.push_back(summarise(pattern));
  }
  return out;
}

// Goes through the combined AntiPatternDetector instead of one detector, so it also shows that the
// other detectors keep quiet.
std::vector<Seen> all_findings(std::string_view code) {
  std::vector<Seen> out;
  for (const auto& d : AntiPatternDetector().detect_all(code)) out.push_back(summarise(d.pattern));
  return out;
}

struct Case {
  std::string_view label;
  std::string_view code;
  std::vector<Seen> expected;
};


template <typename Detector>
void check_cases(const std::vector<Case>& cases) {
  const Detector detector;
  for (const auto& c : cases) EXPECT_EQ(findings(detector, c.code), c.expected) << c.label;
}

// perl prints picture lines as they stand ("@<<<" and "^<<<" are fields)
// and reads code only on the argument line after a picture line that holds
// a field; `write` shows which: each row was run through perl.
TEST(FormatHeredocDetector, Cases) {
  // A finding points at the start of the format line, not at the word: in the indented row that is
  // offset 4, after "1;\n\n", although the word begins at 6. With two formats the first takes 11 +
  // 4 + 4 + 2 + 2 = 23 bytes, which is where the second begins.
  check_cases<FormatHeredocDetector>({
      {"heredoc on an argument line", "format STDOUT =\n@<<<< @>>>>\n$a, <<EOT\nb\nEOT\n.\n",
       {{"format", 0, "STDOUT/EOT"}}},
      {"quoted delimiter", "format X =\n@<<\n<<'END'\nb\nEND\n.\n", {{"format", 0, "X/END"}}},
      {"fields only", "format STDOUT =\n@<<<< @>>>>\n$a, $b\n.\n", {}},
      {"continuation fields", "format X =\n  ^<<<<<<<<\n  $t\n~~^<<<<<<<<\n  $t\n.\n", {}},
      {"a picture line without fields is text", "format X =\nprint <<'END';\n<< \"Q\"\n.\n", {}},
      {"no << in the body", "format X =\ntext @|||\n$a\n.\n", {}},
      {"no closing dot: the body runs to the end", "format X =\n@<\n<<EOT\n", {{"format", 0, "X/EOT"}}},
      {"<< only after the closing dot", "format X =\nplain\n.\nprint <<EOT;\n", {}},
      {"a comment line in place of a picture line is skipped", "format X =\n# @<<\n@<<\n<<EOT\nb\nEOT\n.\n",
       {{"format", 0, "X/EOT"}}},
      {"in place of an argument line it is the arguments", "format X =\n@<<\n# <<C\n<<EOT\nb\nEOT\n.\n", {}},
      {"indented, after blank lines: located at the format line", "1;\n\n  format F =\n@<\n<<A\nA\n.\n",
       {{"format", 4, "F/A"}}},
      {"two formats", "format A =\n@<<\n<<P\nP\n.\nformat B =\n@<<\n<< \"Q\"\nQ\n.\n",
       {{"format", 0, "A/P"}, {"format", 23, "B/Q"}}},
      {"a format line inside a body is text", "format A =\nformat B =\n@<\n<<R\nR\n.\n", {{"format", 0, "A/R"}}},
      {"not a format line", "my $format = 1;\nformat X = 1;\n", {}},
  });
}

TEST(BeginTimeHeredocDetector, Cases) {
  // The offset is that of BEGIN, and the text is what lies between the braces, without them.
  // Masking keeps the length: the four characters of "<<" with its quotes become four spaces, so
  // offsets and brace matching still hold. A block that never closes gives no finding.
  check_cases<BeginTimeHeredocDetector>({
      {"shift operator counts", "BEGIN { my $x = 1 << 2 }", {{"begin", 0, " my $x = 1 << 2 "}}},
      {"no <<", "BEGIN { print 1 }", {}},
      {"never closes", "BEGIN { print <<EOT;\n", {}},
      {"nested braces", "x; BEGIN{ my %h = (a => { b => 1 }); print <<E }\nE\n",
       {{"begin", 3, " my %h = (a => { b => 1 }); print <<E "}}},
      {"body is masked", "BEGIN { print \"<<\"; <<A }", {{"begin", 0, " print     ; <<A "}}},
      {"<< only in a string", "BEGIN { print '<<EOT' }", {}},
      {"in a comment", "# BEGIN { <<X }\n", {}},
      {"not a whole word", "MY_BEGIN { <<X }", {}},
      {"second block", "BEGIN { 1 } BEGIN { <<X }", {{"begin", 12, " <<X "}}},
      // The outer finding covers the blocks nested in it.
      {"nested BEGIN blocks", "BEGIN { BEGIN { <<X } }", {{"begin", 0, " BEGIN { <<X } "}}},
      {"nested block without << in the outer", "BEGIN { 1 } { BEGIN { <<X } }", {{"begin", 14, " <<X "}}},
  });
}

TEST(DynamicDelimiterDetector, Cases) {
  // The text runs from << to the end of the expression and keeps any white space between them.
  // Quoted delimiters are not dynamic for this detector, even when double quotes hold a variable.
  // In the last row the second << is at 7, after the four characters of <<$a and " . ".
  check_cases<DynamicDelimiterDetector>({
      {"variable", "print <<$end;", {{"dynamic", 6, "<<$end"}}},
      {"braced expression", "print << ${name};", {{"dynamic", 6, "<< ${name}"}}},
      {"command", "print <<`cmd`;", {{"dynamic", 6, "<<`cmd`"}}},
      {"quoted variable is masked", "print <<\"$x\";\n$x\n", {}},
      {"single-quoted", "print <<'$x';\n", {}},
      {"literal label", "print <<EOT;\nEOT\n", {}},
      {"in a comment", "# <<$x\n", {}},
      {"two", "<<$a . <<${b}", {{"dynamic", 0, "<<$a"}, {"dynamic", 7, "<<${b}"}}},
  });
}

TEST(SourceFilterDetector, Cases) {
  // The stored module drops the leading "Filter::", so Filter::Util::Call becomes "Util::Call".
  // The offset is that of `use`: the second statement starts at 20 because "use Filter::Simple; "
  // is 20 characters long.
  check_cases<SourceFilterDetector>({
      {"Filter::Util::Call", "use Filter::Util::Call;", {{"filter", 0, "Util::Call"}}},
      {"each known filter", "use Filter::Simple; use Filter::cpp; use Filter::exec; use Filter::sh;\n"
                            "use Filter::decrypt; use Filter::tee;",
       {{"filter", 0, "Simple"}, {"filter", 20, "cpp"}, {"filter", 37, "exec"}, {"filter", 55, "sh"},
        {"filter", 71, "decrypt"}, {"filter", 92, "tee"}}},
      {"import list", "use  Filter::Simple qw(FILTER);", {{"filter", 0, "Simple"}}},
      // Whole module names only.
      {"longer name", "use Filter::Simpleton;", {}},
      {"sub-module", "use Filter::Simple::Extra;", {}},
      {"other filter module", "use Filter::Crypto;", {}},
      {"not the use keyword", "reuse Filter::Simple;", {}},
      {"in a comment", "# use Filter::Simple;", {}},
      {"in a string", "print 'use Filter::Simple';", {}},
  });
}

TEST(RegexHeredocDetector, Cases) {
  // The offset is that of the opening "(?{", which is 2 after "m/". The << must come before the
  // closing "})", so one that follows the block does not count, and an unclosed block gives
  // nothing.
  check_cases<RegexHeredocDetector>({
      {"code block", "m/(?{ print <<X })/", {{"regex", 2, ""}}},
      {"postponed block is not matched", "m/(??{ <<X })/", {}},
      {"no <<", "m/(?{ 1 })/", {}},
      {"<< after the block", "m/(?{ 1 })/; <<X}", {}},
      {"unclosed", "(?{ <<X ", {}},
  });
}

TEST(EvalHeredocDetector, Cases) {
  // Only eval followed by a closed quoted string with << in it counts, and the offset is that of
  // the word eval.
  check_cases<EvalHeredocDetector>({
      {"single-quoted", "eval 'print <<X';", {{"eval", 0, ""}}},
      {"double-quoted", "x; eval \"print <<X\\nX\\n\";", {{"eval", 3, ""}}},
      // The eval detector reads the unmasked text.
      {"in a comment", "# eval 'print <<X'\n", {{"eval", 2, ""}}},
      {"block eval", "eval { print <<X };\nX\n", {}},
      {"no <<", "eval 'print 1';", {}},
      {"unterminated", "eval 'print <<X", {}},
      {"not a whole word", "medieval 'a<<b';", {}},
  });
}

TEST(TiedHandleDetector, Cases) {
  // The finding points at the print, not the tie: in the first row it is 24, the length of the tie
  // line with its newline. The tie may come later in the text, so the tied names have to be known
  // before the prints are judged. A glob loses its star, so *FH and FH are the same handle.
  check_cases<TiedHandleDetector>({
      {"scalar handle", "tie $fh, 'Tie::Handle';\nprint $fh <<EOT;\nx\nEOT\n", {{"tied", 24, "$fh"}}},
      {"tie after the print", "print $fh <<EOT;\nx\nEOT\ntie $fh, 'T';\n", {{"tied", 0, "$fh"}}},
      {"glob tied, bare print", "tie *FH, 'T';\nprint FH <<EOT;\n", {{"tied", 14, "FH"}}},
      {"glob tied, glob print", "tie *FH, 'T';\nprint *FH <<EOT;\n", {{"tied", 14, "FH"}}},
      {"hash tie adds no name", "tie %h, 'T';\nprint h <<EOT;\n", {}},
      {"tie my adds no name", "tie my $fh, 'T';\nprint $fh <<EOT;\n", {}},
      {"never tied", "print STDOUT <<EOT;\n", {}},
      {"print without heredoc", "tie $fh, 'T';\nprint $fh \"x\";\n", {}},
      {"untie is not tie", "untie $fh;\nprint $fh <<EOT;\n", {}},
      {"tie in a comment", "# tie $fh, 'T';\nprint $fh <<EOT;\n", {}},
  });
}

TEST(Detectors, CommentsAndStringsTriggerOnlyTheEvalDetector) {
  const std::string code =
      "# format X =\n# <<$x BEGIN { <<X } use Filter::Simple; (?{ <<X }) tie $fh; print $fh <<X\n"
      "my $s = 'BEGIN { <<X } <<$y (?{ <<Z }) use Filter::cpp';\n"
      "my $t = \"eval 'x <<E'\";\n";
  // The single finding comes from the last line, where an eval string sits inside a double-quoted
  // string; the other detectors see that text masked.
  const auto seen = all_findings(code);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "eval");
}

TEST(Detectors, MalformedUtf8IsSearchedWithOffsetsIntact) {
  const std::string code = "\xff\xfe BEGIN { <<X \xc3 } print <<$x;";
  const auto seen = all_findings(code);
  ASSERT_EQ(seen.size(), 2u);
  // The stray byte 0xc3 turns into one "?", so the text keeps its length. With a three-byte
  // replacement character for each of the three bad bytes, the second finding would move from 25
  // to 31.
  EXPECT_EQ(seen[0], (Seen{"begin", 3, " <<X ? "}));
  EXPECT_EQ(seen[1], (Seen{"dynamic", 25, "<<$x"}));
}

TEST(Detectors, UnicodeWhiteSpaceAndWords) {
  // \s and \w are Unicode-aware: a no-break space separates, a letter names.
  EXPECT_EQ(findings(DynamicDelimiterDetector(), "print <<\u00a0$\u00e9t\u00e9;"),
            (std::vector<Seen>{{"dynamic", 6, "<<\u00a0$\u00e9t\u00e9"}}));
  // The format name starts with a letter outside ASCII; a match on ASCII letters alone would miss
  // this format or cut its name.
  EXPECT_EQ(findings(FormatHeredocDetector(), "format \u00c9CRAN =\n@<<\n<<E\nE\n.\n"),
            (std::vector<Seen>{{"format", 0, "\u00c9CRAN/E"}}));
}

// One finding together with the texts its detector must return. The explanation is compared by its
// opening words only, and an empty fix means that no fix may be suggested.
struct DiagnosisCase {
  AntiPattern pattern;
  Severity severity;
  std::string_view message;
  std::string_view explanation_start;
  std::optional<std::string_view> fix;
  std::string_view reference;
};

TEST(Detectors, DiagnosesOwnKindOnlyWithFixedTexts) {
  // diagnose() gets no source text, so an arbitrary location will do; it must come back unchanged
  // inside the returned pattern.
  const Location loc{1, 2, 3};
  const std::vector<DiagnosisCase> cases = {
      {AntiPattern{AntiPattern::FormatHeredoc{loc, "STDOUT", "EOT"}}, Severity::Warning,
       "Heredoc declared inside format 'STDOUT'", "Heredocs inside format declarations are often handled specially",
       "Consider moving the heredoc outside the format or using a simple string if possible.", "perldoc perlform"},
      {AntiPattern{AntiPattern::BeginTimeHeredoc{loc, " <<X ", {"Phase-dependent parsing"}}}, Severity::Error,
       "Heredoc declared during BEGIN-time", "Heredocs declared inside BEGIN blocks are evaluated during",
       "Move the heredoc declaration out of the BEGIN block if it doesn't need to be evaluated during compilation.",
       "perldoc perlmod"},
      {AntiPattern{AntiPattern::DynamicDelimiter{loc, "<<$x"}}, Severity::Warning, "Dynamic heredoc delimiter: <<$x",
       "Using variables or expressions as heredoc delimiters", "Use a literal string as the heredoc terminator.",
       "perldoc perlop"},
      {AntiPattern{AntiPattern::SourceFilter{loc, "Util::Call"}}, Severity::Error,
       "Source filter detected: Filter::Util::Call", "Source filters rewrite the source code before it's parsed.",
       "Avoid using source filters. They are considered problematic and often replaced by better alternatives like "
       "Devel::Declare or modern Perl features.",
       "perldoc Filter::Simple"},
      {AntiPattern{AntiPattern::RegexHeredoc{loc}}, Severity::Warning, "Heredoc inside regex code block",
       "Declaring heredocs inside (?{ ... }) or (??{ ... }) blocks", std::nullopt, "perldoc perlre"},
      {AntiPattern{AntiPattern::EvalHeredoc{loc}}, Severity::Warning, "Heredoc inside eval string",
       "Heredocs declared inside strings passed to eval",
       "Consider using a block eval or moving the heredoc outside the eval string.", "perldoc -f eval"},
      {AntiPattern{AntiPattern::TiedHandle{loc, "$fh"}}, Severity::Info, "Heredoc written to tied handle '$fh'",
       "Writing to a tied handle invokes custom code.", std::nullopt, "perldoc -f tie"},
  };
  // The order must match the cases above, since detector k is expected to answer for case k alone.
  // A new kind has to be added at the same position in both lists.
  std::vector<std::unique_ptr<PatternDetector>> detectors;
  detectors.push_back(std::make_unique<FormatHeredocDetector>());
  detectors.push_back(std::make_unique<BeginTimeHeredocDetector>());
  detectors.push_back(std::make_unique<DynamicDelimiterDetector>());
  detectors.push_back(std::make_unique<SourceFilterDetector>());
  detectors.push_back(std::make_unique<RegexHeredocDetector>());
  detectors.push_back(std::make_unique<EvalHeredocDetector>());
  detectors.push_back(std::make_unique<TiedHandleDetector>());

  for (std::size_t k = 0; k < cases.size(); ++k) {
    const DiagnosisCase& c = cases[k];
    for (std::size_t i = 0; i < detectors.size(); ++i) {
      const auto d = detectors[i]->diagnose(c.pattern);
      // Of the 7 x 7 = 49 pairs, the 42 off the diagonal must give no diagnosis, so a detector may
      // not answer for another's kind.
      if (i != k) {
        EXPECT_FALSE(d) << "detector " << i << " diagnosed kind " << k;
        continue;
      }
      // ASSERT ends the test here if there is no diagnosis; the lines below dereference it.
      ASSERT_TRUE(d) << "kind " << k;
      EXPECT_EQ(d->severity, c.severity);
      EXPECT_EQ(d->pattern, c.pattern);
      EXPECT_EQ(d->message, c.message);
      EXPECT_TRUE(d->explanation.starts_with(c.explanation_start)) << d->explanation;
      // The expected fix is a view, so it is turned into an optional string first; an empty
      // optional on one side only counts as a difference.
      EXPECT_EQ(d->suggested_fix, c.fix ? std::optional<std::string>(*c.fix) : std::nullopt);
      EXPECT_EQ(d->references, std::vector<std::string>{std::string(c.reference)});
    }
  }
}

// Reserves the final size first, so building inputs of several hundred thousand bytes takes no
// repeated copying.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Inputs built to make naive scanning quadratic (or its copies huge); each
// must finish promptly with the right findings.
TEST(Detectors, CraftedInputStaysLinear) {
  constexpr std::size_t n = 40000;

  // Only the innermost of the 40000 blocks holds <<X, but the outermost covers it, so there is one
  // finding. Looking for the closing brace afresh from each BEGIN would read the rest of the text
  // 40000 times.
  const std::string nested = repeat("BEGIN { ", n) + "<<X" + repeat(" }", n);
  const auto begin = BeginTimeHeredocDetector().detect(nested, 0, compute_line_starts(nested));
  ASSERT_EQ(begin.size(), 1u);

  // An unterminated format whose body holds what look like formats: it is
  // one format, its body read once.
  const std::string formats = repeat("format X =\n@<< @\n", n);
  EXPECT_TRUE(findings(FormatHeredocDetector(), formats).empty());
  EXPECT_EQ(findings(FormatHeredocDetector(), formats + "<<LATE\n"), (std::vector<Seen>{{"format", 0, "X/LATE"}}));
  // Many short formats, each with a heredoc.
  const auto each = findings(FormatHeredocDetector(), repeat("format X =\n@<\n<<E\nE\n.\n", n));
  // Every format here is closed, so each is a finding of its own. The size is asserted first
  // because back() on an empty vector is undefined.
  ASSERT_EQ(each.size(), n);
  EXPECT_EQ(each.back().text, "X/E");

  // Long bodies are matched in full, not given up on.
  EXPECT_EQ(findings(EvalHeredocDetector(), "eval '" + repeat("<<", n) + "'").size(), 1u);
  EXPECT_EQ(findings(RegexHeredocDetector(), "(?{" + repeat("x<<", n) + "})").size(), 1u);
  EXPECT_EQ(findings(DynamicDelimiterDetector(), "<<${" + repeat("a", n) + "}").size(), 1u);

  // In these four texts nothing closes what was opened. The last one has 40000 possible starts,
  // and a search to the end of the text from each would be quadratic.
  EXPECT_TRUE(findings(EvalHeredocDetector(), "eval '" + repeat("<<", n)).empty());
  EXPECT_TRUE(findings(EvalHeredocDetector(), "eval \"" + repeat("<< ", n)).empty());
  EXPECT_TRUE(findings(RegexHeredocDetector(), "(?{" + repeat("<<", n)).empty());
  EXPECT_TRUE(findings(DynamicDelimiterDetector(), repeat("<<${", n)).empty());
  // Each backtick closes the command opened before it: "<<`<<`" matches.
  EXPECT_EQ(findings(DynamicDelimiterDetector(), repeat("<<`", n)).size(), n / 2);
  // One tie serves 40000 prints, so the tied name must not be searched for again through the whole
  // text at each print.
  EXPECT_EQ(findings(TiedHandleDetector(), "tie $fh;\n" + repeat("print $fh <<X;\n", n)).size(), n);
  // A format line may follow blank lines, so each of the 400000 newlines could start an attempt.
  // The word at the end has no name or "=" and matches nothing.
  EXPECT_TRUE(all_findings(std::string(n * 10, '\n') + "format").empty());
  // None of these 400000 braces is closed and none follows a BEGIN, so there is nothing to report.
  EXPECT_TRUE(all_findings(std::string(n * 10, '{')).empty());
}

} // namespace
} // namespace vandrel::perl::heredoc_anti_patterns
