// The frame of heredoc anti-pattern detection: masking of comments and
// strings, locations of matches, and the ordering of `detect_all`.
#include "perl/heredoc_checks/heredoc_anti_pattern.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::perl::heredoc_anti_patterns {
namespace {

struct MaskCase {
  std::string_view code;
  std::string_view masked;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << '"' << c.code << '"'; }

class Masking : public testing::TestWithParam<MaskCase> {};

TEST_P(Masking, BlanksCommentsAndStringsKeepingEveryOffset) {
  const std::string masked = mask_non_code_regions(GetParam().code);
  EXPECT_EQ(masked, GetParam().masked);
  EXPECT_EQ(masked.size(), GetParam().code.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Masking,
    testing::Values(MaskCase{"", ""}, MaskCase{"x = 'a#b'; # c", "x =      ;    "},
                    MaskCase{"print \"<<EOT\", $x;", "print        , $x;"},
                    // An escaped quote does not end the string; an escaped backslash does not escape.
                    MaskCase{R"(f("a\"b") . 'c\\' . d)", "f(      ) .       . d"},
                    // Line feeds inside strings are blanked; a comment ends at its line feed.
                    MaskCase{"'a\nb' x # c\ny", "      x    \ny"},
                    // Unterminated strings and comments blank to the end of the text (or line).
                    MaskCase{"x \"abc\ndef", "x         "}, MaskCase{"x # abc", "x      "},
                    // Backslashes in code are copied; quote-like operators are not recognised.
                    MaskCase{"\\'x'; q{a#b}", "\\   ; q{a   "},
                    // Multi-byte characters become one space per byte.
                    MaskCase{"# \u00e9\u263a\nx", "       \nx"}, MaskCase{"'\u00e9' \u00e9", "     \u00e9"}));

TEST(Location, FromLineStarts) {
  const std::vector<std::size_t> starts{0, 5, 9};
  EXPECT_EQ(location_at(0, 0, starts), (Location{0, 0, 0}));
  EXPECT_EQ(location_at(4, 0, starts), (Location{0, 4, 4}));
  EXPECT_EQ(location_at(5, 0, starts), (Location{1, 0, 5}));
  EXPECT_EQ(location_at(7, 100, starts), (Location{1, 2, 107}));
  EXPECT_EQ(location_at(30, 0, starts), (Location{2, 21, 30}));
  EXPECT_EQ(location_at(3, 2, {}), (Location{0, 3, 5}));
  // A list that does not begin at 0 never yields a negative column.
  EXPECT_EQ(location_at(1, 0, std::vector<std::size_t>{4}), (Location{0, 0, 1}));
}

TEST(Location, LineStartsOfCode) {
  EXPECT_EQ(compute_line_starts(""), (std::vector<std::size_t>{0}));
  EXPECT_EQ(compute_line_starts("a\nbc\r\n\n"), (std::vector<std::size_t>{0, 2, 6, 7}));
}

TEST(DetectAll, EmptyAndCleanCodeGiveNothing) {
  const AntiPatternDetector detector;
  EXPECT_TRUE(detector.detect_all("").empty());
  EXPECT_TRUE(detector.detect_all("use strict;\nprint <<EOT;\nhello\nEOT\nmy $x = 1 << 2;\n").empty());
}

TEST(DetectAll, SortsByOffset) {
  const std::string code =
      "tie *FH, 'Tie::StdHandle';\n" // 0
      "print FH <<EOT;\nx\nEOT\n"     // 27
      "use Filter::Simple;\n"         // 49
      "BEGIN { print <<EOT; }\n"      // 69
      "my $s = <<$end;\n";            // 92, "<<" at 100
  const auto diagnostics = AntiPatternDetector().detect_all(code);
  std::vector<std::size_t> offsets;
  std::vector<std::string> messages;
  for (const auto& d : diagnostics) {
    offsets.push_back(d.pattern.location().offset);
    messages.push_back(d.message);
  }
  EXPECT_EQ(offsets, (std::vector<std::size_t>{27, 49, 69, 100}));
  EXPECT_EQ(messages, (std::vector<std::string>{"Heredoc written to tied handle 'FH'",
                                                "Source filter detected: Filter::Simple",
                                                "Heredoc declared during BEGIN-time",
                                                "Dynamic heredoc delimiter: <<$end"}));
  EXPECT_EQ(diagnostics[3].pattern.location(), (Location{6, 8, 100}));
}

// A detector that reports fixed offsets, to observe the ordering of ties.
class FixedDetector final : public PatternDetector {
public:
  FixedDetector(std::string tag, std::vector<std::size_t> offsets)
      : tag_(std::move(tag)), offsets_(std::move(offsets)) {}

  std::vector<std::pair<AntiPattern, Location>> detect(std::string_view, std::size_t base_offset,
                                                       std::span<const std::size_t> line_starts) const override {
    std::vector<std::pair<AntiPattern, Location>> out;
    for (std::size_t i = 0; i < offsets_.size(); ++i) {
      const Location loc = location_at(offsets_[i], base_offset, line_starts);
      out.emplace_back(AntiPattern{AntiPattern::SourceFilter{loc, tag_ + std::to_string(i)}}, loc);
    }
    return out;
  }
  std::optional<Diagnostic> diagnose(const AntiPattern& pattern) const override {
    const auto* p = std::get_if<AntiPattern::SourceFilter>(&pattern.value);
    if (p == nullptr || p->filter_module.ends_with("skip0")) return std::nullopt;
    Diagnostic d;
    d.pattern = pattern;
    d.message = p->filter_module;
    return d;
  }

private:
  std::string tag_;
  std::vector<std::size_t> offsets_;
};

TEST(DetectAll, TiesKeepDetectorThenMatchOrder) {
  std::vector<std::unique_ptr<PatternDetector>> detectors;
  detectors.push_back(std::make_unique<FixedDetector>("a", std::vector<std::size_t>{5, 0, 5}));
  detectors.push_back(std::make_unique<FixedDetector>("b", std::vector<std::size_t>{5, 0}));
  detectors.push_back(std::make_unique<FixedDetector>("skip", std::vector<std::size_t>{0}));
  const AntiPatternDetector detector(std::move(detectors));
  std::vector<std::string> order;
  for (const auto& d : detector.detect_all("0123456789")) order.push_back(d.message);
  // Findings that their detector does not diagnose are left out.
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "a0", "a2", "b0"}));
}

} // namespace
} // namespace vandrel::perl::heredoc_anti_patterns
