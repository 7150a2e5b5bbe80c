// The seven heredoc anti-pattern detectors. Each searches the source (most
// over the masked source, so comments and quoted strings cannot trigger
// them), turns matches into findings, and explains its own findings with
// fixed texts. Stateless; their patterns are compiled once per process.
#pragma once

#include "perl/heredoc_checks/heredoc_anti_pattern.hpp"

namespace vandrel::perl::heredoc_anti_patterns {

// A heredoc inside a format body (found through "format NAME =" lines).
class FormatHeredocDetector final : public PatternDetector {
public:
  std::vector<std::pair<AntiPattern, Location>> detect(std::string_view code, std::size_t base_offset,
                                                       std::span<const std::size_t> line_starts) const override;
  std::optional<Diagnostic> diagnose(const AntiPattern& pattern) const override;
};

// A "<<" inside a BEGIN block.
class BeginTimeHeredocDetector final : public PatternDetector {
public:
  std::vector<std::pair<AntiPattern, Location>> detect(std::string_view code, std::size_t base_offset,
                                                       std::span<const std::size_t> line_starts) const override;
  std::optional<Diagnostic> diagnose(const AntiPattern& pattern) const override;
};

// A heredoc whose terminator is a variable, an expression or a command.
class DynamicDelimiterDetector final : public PatternDetector {
public:
  std::vector<std::pair<AntiPattern, Location>> detect(std::string_view code, std::size_t base_offset,
                                                       std::span<const std::size_t> line_starts) const override;
  std::optional<Diagnostic> diagnose(const AntiPattern& pattern) const override;
};

// `use` of one of the known source-filter modules.
class SourceFilterDetector final : public PatternDetector {
public:
  std::vector<std::pair<AntiPattern, Location>> detect(std::string_view code, std::size_t base_offset,
                                                       std::span<const std::size_t> line_starts) const override;
  std::optional<Diagnostic> diagnose(const AntiPattern& pattern) const override;
};

// A "<<" inside a (?{ ... }) regular-expression code block.
class RegexHeredocDetector final : public PatternDetector {
public:
  std::vector<std::pair<AntiPattern, Location>> detect(std::string_view code, std::size_t base_offset,
                                                       std::span<const std::size_t> line_starts) const override;
  std::optional<Diagnostic> diagnose(const AntiPattern& pattern) const override;
};

// A "<<" inside a quoted string given to eval.
class EvalHeredocDetector final : public PatternDetector {
public:
  std::vector<std::pair<AntiPattern, Location>> detect(std::string_view code, std::size_t base_offset,
                                                       std::span<const std::size_t> line_starts) const override;
  std::optional<Diagnostic> diagnose(const AntiPattern& pattern) const override;
};

// A heredoc printed to a handle that the file ties.
class TiedHandleDetector final : public PatternDetector {
public:
  std::vector<std::pair<AntiPattern, Location>> detect(std::string_view code, std::size_t base_offset,
                                                       std::span<const std::size_t> line_starts) const override;
  std::optional<Diagnostic> diagnose(const AntiPattern& pattern) const override;
};

} // namespace vandrel::perl::heredoc_anti_patterns
