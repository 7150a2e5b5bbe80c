// The seven heredoc detectors and their fixed diagnoses. Work per text is kept
// linear: brace pairs, "<<" positions and format ends are indexed once per
// text instead of being rescanned for every match, so crafted input (deeply
// nested blocks, thousands of unterminated formats) cannot make a diagnostic
// pass quadratic.
#include "perl/heredoc_checks/heredoc_anti_pattern_detectors.hpp"

#include "perl/heredoc_checks/heredoc_anti_pattern_regex.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace vandrel::perl::heredoc_anti_patterns {
namespace {

// The patterns, compiled on first use. Deviations from the plain forms, all
// deliberate: "format" lines may be indented by blanks but not preceded by
// blank lines (the finding then points at the format line itself); words are
// matched as whole words ("untie", "sprint" and "reuse" are not "tie",
// "print" and "use") and filter modules as whole module names; the quoted
// bodies of the regex and eval patterns are matched possessively behind a
// look-ahead for "<<", which accepts the same texts without backtracking over
// every "<<" of a long unterminated string.
const Regex& format_pattern() {
  static const Regex re(R"((?m)^[^\S\n]*format\s+(\w+)\s*=\s*$)");
  return re;
}
const Regex& heredoc_delimiter_pattern() {
  static const Regex re(R"(<<\s*['"`]?([A-Za-z_][A-Za-z0-9_]*)['"`]?)");
  return re;
}
const Regex& begin_block_start_pattern() {
  static const Regex re(R"(\bBEGIN\s*\{)");
  return re;
}
const Regex& dynamic_delimiter_pattern() {
  static const Regex re(R"(<<\s*\$\{[^}]+\}|<<\s*\$\w+|<<\s*`[^`]+`)");
  return re;
}
const Regex& source_filter_pattern() {
  static const Regex re(R"(\buse\s+Filter::(Simple|Util::Call|cpp|exec|sh|decrypt|tee)(?![\w:]))");
  return re;
}
const Regex& regex_heredoc_pattern() {
  static const Regex re(R"(\(\?\{(?=[^}]*<<)[^}]*+\})");
  return re;
}
const Regex& eval_heredoc_pattern() {
  static const Regex re(R"(\beval\s+(?:'(?=[^']*<<)[^']*+'|"(?=[^"]*<<)[^"]*+"))");
  return re;
}
const Regex& tie_pattern() {
  static const Regex re(R"(\btie\s+([*$]\w+))");
  return re;
}
const Regex& print_heredoc_pattern() {
  static const Regex re(R"(\bprint\s+([*$]?\w+)\s+<<)");
  return re;
}

using Findings = std::vector<std::pair<AntiPattern, Location>>;

void report(Findings& out, AntiPattern::Variant pattern) {
  AntiPattern p{std::move(pattern)};
  const Location loc = p.location();
  out.emplace_back(std::move(p), loc);
}

// One finding for each match of `pattern` in `searched`; `finding(match)`
// gives its anti-pattern.
template <class Finding>
Findings findings_of(const Regex& pattern, const SearchText& searched, Finding&& finding) {
  Findings out;
  for (const RegexMatch& m : pattern.find_all(searched)) report(out, finding(m));
  return out;
}

// Every position q with "<<" at q, in order ("<<<" gives two).
std::vector<std::size_t> double_angle_positions(std::string_view text) {
  std::vector<std::size_t> positions;
  for (std::size_t q = 0; q + 1 < text.size(); ++q) {
    if (text[q] == '<' && text[q + 1] == '<') positions.push_back(q);
  }
  return positions;
}

// True when a "<<" lies wholly inside [from, to).
bool has_double_angle(const std::vector<std::size_t>& positions, std::size_t from, std::size_t to) {
  const auto it = std::lower_bound(positions.begin(), positions.end(), from);
  return it != positions.end() && *it + 2 <= to;
}

std::string_view drop_one_star(std::string_view name) {
  if (!name.empty() && name.front() == '*') name.remove_prefix(1);
  return name;
}

Diagnostic make_diagnostic(Severity severity, const AntiPattern& pattern, std::string message,
                           std::string explanation, std::optional<std::string> fix, std::string reference) {
  Diagnostic d;
  d.severity = severity;
  d.pattern = pattern;
  d.message = std::move(message);
  d.explanation = std::move(explanation);
  d.suggested_fix = std::move(fix);
  d.references.push_back(std::move(reference));
  return d;
}

template <typename Kind>
const Kind* as(const AntiPattern& pattern) {
  return std::get_if<Kind>(&pattern.value);
}

} // namespace

// ---- format ----

namespace {

// A format body alternates picture lines, which are literal text ("@<<<"
// and "^<<<" are fields, "<<EOT" there is printed as it stands), and the
// argument line after each picture line that holds a field ("@" or "^"):
// only an argument line is code, so only there can a heredoc start. A "#"
// in the first column where a picture line would come makes a comment line;
// where an argument line is due, it is that line (holding a comment).
std::optional<RegexMatch> heredoc_on_argument_line(const SearchText& code_text, std::size_t from, std::size_t to) {
  const std::string_view code = code_text.view();
  bool arguments_next = false;
  std::size_t line = from;
  while (line < to) {
    const std::size_t feed = code.find('\n', line);
    const std::size_t line_end = feed == std::string_view::npos || feed > to ? to : feed;
    const std::string_view text = code.substr(line, line_end - line);
    if (arguments_next) {
      const std::size_t first = text.find_first_not_of(" \t");
      if (first != std::string_view::npos && text[first] != '#' && text.find("<<") != std::string_view::npos)
        if (auto m = heredoc_delimiter_pattern().find(code_text, line, line_end)) return m;
      arguments_next = false;
    } else if (!text.starts_with('#')) {
      arguments_next = text.find_first_of("@^") != std::string_view::npos;
    }
    line = line_end + 1;
  }
  return std::nullopt;
}

} // namespace

Findings FormatHeredocDetector::detect(std::string_view code, std::size_t base_offset,
                                       std::span<const std::size_t> line_starts) const {
  Findings out;
  const std::string masked = mask_non_code_regions(code);
  const SearchText masked_text(masked);
  const SearchText code_text(code);

  // A format ends at the first line feed followed by ".". Everything up to
  // there is its body, "format" lines included, so bodies never overlap and
  // each line is read once.
  std::size_t body_done = 0;
  for (const RegexMatch& m : format_pattern().find_all(masked_text)) {
    if (m.start < body_done) continue;
    // The match ends at the line feed that ends the "format NAME =" line.
    const std::size_t body_start = std::min(code.size(), m.end + 1);
    const std::size_t dot = m.end < code.size() ? code.find("\n.", m.end) : std::string_view::npos;
    const std::size_t body_end = dot == std::string_view::npos ? code.size() : dot;
    body_done = body_end;
    const auto match = heredoc_on_argument_line(code_text, body_start, body_end);
    if (!match) continue;
    report(out, AntiPattern::FormatHeredoc{location_at(m.start, base_offset, line_starts),
                                           std::string(m.group_text(masked_text.view(), 1)),
                                           std::string(match->group_text(code_text.view(), 1))});
  }
  return out;
}

std::optional<Diagnostic> FormatHeredocDetector::diagnose(const AntiPattern& pattern) const {
  const auto* p = as<AntiPattern::FormatHeredoc>(pattern);
  if (p == nullptr) return std::nullopt;
  return make_diagnostic(
      Severity::Warning, pattern, "Heredoc declared inside format '" + p->format_name + "'",
      "Heredocs inside format declarations are often handled specially by the Perl interpreter and can be "
      "difficult to parse statically.",
      "Consider moving the heredoc outside the format or using a simple string if possible.", "perldoc perlform");
}

// ---- BEGIN ----

Findings BeginTimeHeredocDetector::detect(std::string_view code, std::size_t base_offset,
                                          std::span<const std::size_t> line_starts) const {
  Findings out;
  const std::string masked = mask_non_code_regions(code);
  const SearchText masked_text(masked);
  const std::string_view searched = masked_text.view();
  const std::vector<std::size_t> angles = double_angle_positions(masked);

  // Each "{" with the "}" that brings its count back to zero, in one pass.
  constexpr std::size_t kUnclosed = std::string_view::npos;
  std::vector<std::size_t> opens;
  std::vector<std::size_t> closes;
  std::vector<std::size_t> stack;
  for (std::size_t p = 0; p < masked.size(); ++p) {
    if (masked[p] == '{') {
      stack.push_back(opens.size());
      opens.push_back(p);
      closes.push_back(kUnclosed);
    } else if (masked[p] == '}' && !stack.empty()) {
      closes[stack.back()] = p;
      stack.pop_back();
    }
  }

  // A reported block covers the BEGIN blocks nested in it, so findings never
  // overlap and the copied block texts stay within the size of the input.
  std::size_t covered_until = 0;
  for (const RegexMatch& m : begin_block_start_pattern().find_all(masked_text)) {
    if (m.start < covered_until) continue;
    const std::size_t open = m.end - 1;
    const auto it = std::lower_bound(opens.begin(), opens.end(), open);
    if (it == opens.end() || *it != open) continue;
    const std::size_t close = closes[static_cast<std::size_t>(it - opens.begin())];
    if (close == kUnclosed) continue;
    if (!has_double_angle(angles, open + 1, close)) continue;
    report(out, AntiPattern::BeginTimeHeredoc{location_at(m.start, base_offset, line_starts),
                                              std::string(searched.substr(open + 1, close - open - 1)),
                                              {"Phase-dependent parsing"}});
    covered_until = close + 1;
  }
  return out;
}

std::optional<Diagnostic> BeginTimeHeredocDetector::diagnose(const AntiPattern& pattern) const {
  if (as<AntiPattern::BeginTimeHeredoc>(pattern) == nullptr) return std::nullopt;
  return make_diagnostic(
      Severity::Error, pattern, "Heredoc declared during BEGIN-time",
      "Heredocs declared inside BEGIN blocks are evaluated during the compilation phase. This can lead to "
      "complex side effects that are difficult to track statically.",
      "Move the heredoc declaration out of the BEGIN block if it doesn't need to be evaluated during compilation.",
      "perldoc perlmod");
}

// ---- dynamic delimiter ----

Findings DynamicDelimiterDetector::detect(std::string_view code, std::size_t base_offset,
                                          std::span<const std::size_t> line_starts) const {
  const std::string masked = mask_non_code_regions(code);
  const SearchText masked_text(masked);
  return findings_of(dynamic_delimiter_pattern(), masked_text, [&](const RegexMatch& m) {
    return AntiPattern::DynamicDelimiter{location_at(m.start, base_offset, line_starts),
                                         std::string(masked_text.view().substr(m.start, m.end - m.start))};
  });
}

std::optional<Diagnostic> DynamicDelimiterDetector::diagnose(const AntiPattern& pattern) const {
  const auto* p = as<AntiPattern::DynamicDelimiter>(pattern);
  if (p == nullptr) return std::nullopt;
  return make_diagnostic(Severity::Warning, pattern, "Dynamic heredoc delimiter: " + p->expression,
                         "Using variables or expressions as heredoc delimiters makes it impossible to know the "
                         "terminator without executing the code.",
                         "Use a literal string as the heredoc terminator.", "perldoc perlop");
}

// ---- source filter ----

Findings SourceFilterDetector::detect(std::string_view code, std::size_t base_offset,
                                      std::span<const std::size_t> line_starts) const {
  const std::string masked = mask_non_code_regions(code);
  const SearchText masked_text(masked);
  return findings_of(source_filter_pattern(), masked_text, [&](const RegexMatch& m) {
    return AntiPattern::SourceFilter{location_at(m.start, base_offset, line_starts),
                                     std::string(m.group_text(masked_text.view(), 1))};
  });
}

std::optional<Diagnostic> SourceFilterDetector::diagnose(const AntiPattern& pattern) const {
  const auto* p = as<AntiPattern::SourceFilter>(pattern);
  if (p == nullptr) return std::nullopt;
  return make_diagnostic(
      Severity::Error, pattern, "Source filter detected: Filter::" + p->filter_module,
      "Source filters rewrite the source code before it's parsed. Static analysis cannot reliably predict the "
      "state of the code after filtering.",
      "Avoid using source filters. They are considered problematic and often replaced by better alternatives "
      "like Devel::Declare or modern Perl features.",
      "perldoc Filter::Simple");
}

// ---- regex code block ----

Findings RegexHeredocDetector::detect(std::string_view code, std::size_t base_offset,
                                      std::span<const std::size_t> line_starts) const {
  const std::string masked = mask_non_code_regions(code);
  return findings_of(regex_heredoc_pattern(), SearchText(masked), [&](const RegexMatch& m) {
    return AntiPattern::RegexHeredoc{location_at(m.start, base_offset, line_starts)};
  });
}

std::optional<Diagnostic> RegexHeredocDetector::diagnose(const AntiPattern& pattern) const {
  if (as<AntiPattern::RegexHeredoc>(pattern) == nullptr) return std::nullopt;
  return make_diagnostic(Severity::Warning, pattern, "Heredoc inside regex code block",
                         "Declaring heredocs inside (?{ ... }) or (??{ ... }) blocks is extremely rare and "
                         "difficult to parse correctly.",
                         std::nullopt, "perldoc perlre");
}

// ---- eval string ----

Findings EvalHeredocDetector::detect(std::string_view code, std::size_t base_offset,
                                     std::span<const std::size_t> line_starts) const {
  // The string given to eval is what matters, so the unmasked code is searched.
  return findings_of(eval_heredoc_pattern(), SearchText(code), [&](const RegexMatch& m) {
    return AntiPattern::EvalHeredoc{location_at(m.start, base_offset, line_starts)};
  });
}

std::optional<Diagnostic> EvalHeredocDetector::diagnose(const AntiPattern& pattern) const {
  if (as<AntiPattern::EvalHeredoc>(pattern) == nullptr) return std::nullopt;
  return make_diagnostic(Severity::Warning, pattern, "Heredoc inside eval string",
                         "Heredocs declared inside strings passed to eval require double parsing and can hide "
                         "malicious or complex code.",
                         "Consider using a block eval or moving the heredoc outside the eval string.",
                         "perldoc -f eval");
}

// ---- tied handle ----

Findings TiedHandleDetector::detect(std::string_view code, std::size_t base_offset,
                                    std::span<const std::size_t> line_starts) const {
  Findings out;
  const std::string masked = mask_non_code_regions(code);
  const SearchText masked_text(masked);
  const std::string_view searched = masked_text.view();

  // Every tie in the file counts, wherever it stands relative to the print.
  std::unordered_set<std::string> tied;
  for (const RegexMatch& m : tie_pattern().find_all(masked_text)) {
    tied.emplace(drop_one_star(m.group_text(searched, 1)));
  }
  if (tied.empty()) return out;

  for (const RegexMatch& m : print_heredoc_pattern().find_all(masked_text)) {
    const std::string handle(drop_one_star(m.group_text(searched, 1)));
    if (!tied.contains(handle)) continue;
    report(out, AntiPattern::TiedHandle{location_at(m.start, base_offset, line_starts), handle});
  }
  return out;
}

std::optional<Diagnostic> TiedHandleDetector::diagnose(const AntiPattern& pattern) const {
  const auto* p = as<AntiPattern::TiedHandle>(pattern);
  if (p == nullptr) return std::nullopt;
  return make_diagnostic(Severity::Info, pattern, "Heredoc written to tied handle '" + p->handle_name + "'",
                         "Writing to a tied handle invokes custom code. The behavior of heredoc output depends on "
                         "the tied class implementation.",
                         std::nullopt, "perldoc -f tie");
}

} // namespace vandrel::perl::heredoc_anti_patterns
