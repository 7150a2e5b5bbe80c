// Heredoc anti-patterns: constructs that hide heredocs (and the code around
// them) from a static parser. The findings and their diagnoses, the detector
// interface, and `AntiPatternDetector`, which runs the detectors over a
// document and returns the diagnoses in source order. Detection is textual
// and stateless: any thread may run it; the patterns are shared constants.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel::perl::heredoc_anti_patterns {

struct Location {
  std::size_t line = 0;   // zero-based line of the match start
  std::size_t column = 0; // zero-based byte distance from the start of that line
  std::size_t offset = 0; // byte position of the match start plus the base offset

  bool operator==(const Location&) const = default;
};

struct AntiPattern {
  struct FormatHeredoc {
    Location location;
    std::string format_name;
    std::string heredoc_delimiter;
    bool operator==(const FormatHeredoc&) const = default;
  };
  struct BeginTimeHeredoc {
    Location location;
    std::string block_content;
    std::vector<std::string> side_effects;
    bool operator==(const BeginTimeHeredoc&) const = default;
  };
  struct DynamicDelimiter {
    Location location;
    std::string expression;
    bool operator==(const DynamicDelimiter&) const = default;
  };
  struct SourceFilter {
    Location location;
    std::string filter_module;
    bool operator==(const SourceFilter&) const = default;
  };
  struct RegexHeredoc {
    Location location;
    bool operator==(const RegexHeredoc&) const = default;
  };
  struct EvalHeredoc {
    Location location;
    bool operator==(const EvalHeredoc&) const = default;
  };
  struct TiedHandle {
    Location location;
    std::string handle_name;
    bool operator==(const TiedHandle&) const = default;
  };
  using Variant = std::variant<FormatHeredoc, BeginTimeHeredoc, DynamicDelimiter, SourceFilter, RegexHeredoc,
                               EvalHeredoc, TiedHandle>;

  Variant value;

  const Location& location() const;
  bool operator==(const AntiPattern&) const = default;
};

// Numbered from 0 for the most severe.
enum class Severity { Error = 0, Warning = 1, Info = 2 };

struct Diagnostic {
  Severity severity = Severity::Warning;
  AntiPattern pattern;
  std::string message;
  std::string explanation;
  std::optional<std::string> suggested_fix;
  std::vector<std::string> references;
};

// One detector: stateless, it finds one kind of anti-pattern and explains it.
class PatternDetector {
public:
  virtual ~PatternDetector() = default;

  // The findings in `code`, located by `location_at` with `base_offset` and
  // the line starts of `code`; each pair's location is the pattern's own.
  virtual std::vector<std::pair<AntiPattern, Location>> detect(std::string_view code, std::size_t base_offset,
                                                               std::span<const std::size_t> line_starts) const = 0;

  // The diagnosis of a finding of this detector's kind; none for other kinds.
  virtual std::optional<Diagnostic> diagnose(const AntiPattern& pattern) const = 0;
};

class AntiPatternDetector {
public:
  // The seven detectors, in the order their findings are ranked at one offset:
  // format, BEGIN-time, dynamic delimiter, source filter, regex, eval, tied handle.
  AntiPatternDetector();
  explicit AntiPatternDetector(std::vector<std::unique_ptr<PatternDetector>> detectors);
  ~AntiPatternDetector();
  AntiPatternDetector(AntiPatternDetector&&) noexcept;
  AntiPatternDetector& operator=(AntiPatternDetector&&) noexcept;

  // Every detector's diagnoses over `code`, sorted by offset; findings at one
  // offset keep detector order, then match order.
  std::vector<Diagnostic> detect_all(std::string_view code) const;

private:
  std::vector<std::unique_ptr<PatternDetector>> detectors_;
};

// `code` with comments and quoted strings blanked to spaces, byte for byte, so
// offsets into the result are offsets into `code`. Quote-like operators,
// regular expressions, POD and heredoc bodies are not recognised.
std::string mask_non_code_regions(std::string_view code);

// The location of byte `position` of a text whose sorted line starts (0
// first) are `line_starts`.
Location location_at(std::size_t position, std::size_t base_offset, std::span<const std::size_t> line_starts);

// The line starts of `code`: 0, then the position after every line feed.
std::vector<std::size_t> compute_line_starts(std::string_view code);

} // namespace vandrel::perl::heredoc_anti_patterns
