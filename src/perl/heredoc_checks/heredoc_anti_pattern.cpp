// The frame of the heredoc anti-pattern detection: masking of comments and
// strings, the location of a match, and the runner that collects and orders
// the diagnoses of all detectors.
#include "perl/heredoc_checks/heredoc_anti_pattern.hpp"

#include "base/utf8.hpp"
#include "perl/heredoc_checks/heredoc_anti_pattern_detectors.hpp"

#include <algorithm>

namespace vandrel::perl::heredoc_anti_patterns {

// Runs the detectors over one text, turns their findings into diagnoses and orders these by byte
// offset. detect_all computes the line starts once and passes them to the detectors, which use
// location_at to place a match and, except for the eval detector, search a copy made by
// mask_non_code_regions. Masking keeps byte positions, so an offset found in the copy fits line
// starts taken from the original. The sort relies on each alternative of the variant having its
// own location field.
const Location& AntiPattern::location() const {
  return std::visit([](const auto& p) -> const Location& { return p.location; }, value);
}

AntiPatternDetector::AntiPatternDetector() {
  detectors_.push_back(std::make_unique<FormatHeredocDetector>());
  detectors_.push_back(std::make_unique<BeginTimeHeredocDetector>());
  detectors_.push_back(std::make_unique<DynamicDelimiterDetector>());
  detectors_.push_back(std::make_unique<SourceFilterDetector>());
  detectors_.push_back(std::make_unique<RegexHeredocDetector>());
  detectors_.push_back(std::make_unique<EvalHeredocDetector>());
  detectors_.push_back(std::make_unique<TiedHandleDetector>());
}

// Null entries are accepted; detect_all skips them.
AntiPatternDetector::AntiPatternDetector(std::vector<std::unique_ptr<PatternDetector>> detectors)
    : detectors_(std::move(detectors)) {}

AntiPatternDetector::~AntiPatternDetector() = default;
AntiPatternDetector::AntiPatternDetector(AntiPatternDetector&&) noexcept = default;
AntiPatternDetector& AntiPatternDetector::operator=(AntiPatternDetector&&) noexcept = default;

std::vector<Diagnostic> AntiPatternDetector::detect_all(std::string_view code) const {
  const std::vector<std::size_t> line_starts = compute_line_starts(code);
  std::vector<Diagnostic> diagnostics;
  for (const auto& detector : detectors_) {
    if (!detector) continue;
    // The location in the pair goes unused here, since the sort below reads the one stored in the
    // pattern.
    for (const auto& [pattern, location] : detector->detect(code, 0, line_starts)) {
      if (auto diagnostic = detector->diagnose(pattern)) diagnostics.push_back(std::move(*diagnostic));
    }
  }
  std::stable_sort(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
    return a.pattern.location().offset < b.pattern.location().offset;
  });
  return diagnostics;
}

std::string mask_non_code_regions(std::string_view code) {
  enum class State { Code, Comment, SingleQuoted, DoubleQuoted };
  std::string out;
  out.reserve(code.size());
  State state = State::Code;
  bool escaped = false;
  for (std::size_t i = 0; i < code.size();) {
    const base::Utf8Char c = base::decode_utf8(code, i);
    const std::string_view bytes = code.substr(i, c.len);
    i += c.len;
    switch (state) {
    case State::Code:
      if (c.cp == U'"') {
        out += ' ';
        state = State::DoubleQuoted;
      } else if (c.cp == U'#') {
        out += ' ';
        state = State::Comment;
      } else if (c.cp == U'\'') {
        out += ' ';
        state = State::SingleQuoted;
      } else {
        out += bytes;
      }
      break;
    case State::Comment:
      if (c.cp == U'\n') {
        out += '\n';
        state = State::Code;
      } else {
        // One space per byte: a two-byte character leaves two spaces, so later offsets do not
        // shift.
        out.append(c.len, ' ');
      }
      break;
    case State::SingleQuoted:
    case State::DoubleQuoted:
      // A line feed inside a string is blanked too, so line starts must come from the original
      // text. A string left open blanks everything to the end.
      out.append(c.len, ' ');
      // Tested before the closing quote: in 'a\'b' the backslash sets the flag, the next quote
      // only clears it, and the last quote ends the string.
      if (escaped) {
        escaped = false;
      } else if (c.cp == U'\\') {
        escaped = true;
      } else if (c.cp == (state == State::SingleQuoted ? U'\'' : U'"')) {
        state = State::Code;
      }
      break;
    }
  }
  return out;
}

// base_offset shifts only the offset; line and column stay relative to the text that line_starts
// describes.
Location location_at(std::size_t position, std::size_t base_offset, std::span<const std::size_t> line_starts) {
  Location loc;
  loc.offset = position + base_offset;
  if (line_starts.empty()) {
    loc.column = position;
    return loc;
  }
  // Finds the first start beyond position. With starts {0, 3} and position 4, count is 2, so line
  // is 1 and column is 4 - 3 = 1.
  const auto after = std::upper_bound(line_starts.begin(), line_starts.end(), position);
  const auto count = static_cast<std::size_t>(after - line_starts.begin());
  loc.line = count > 0 ? count - 1 : 0;
  const std::size_t start = line_starts[loc.line];
  loc.column = position > start ? position - start : 0;
  return loc;
}

std::vector<std::size_t> compute_line_starts(std::string_view code) {
  std::vector<std::size_t> starts{0};
  // The text "ab\nc" gives {0, 3}; a final line feed adds a start equal to the text size.
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] == '\n') starts.push_back(i + 1);
  }
  return starts;
}

} // namespace vandrel::perl::heredoc_anti_patterns
