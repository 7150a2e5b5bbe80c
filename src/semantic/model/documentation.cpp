// Documentation found in the source: a POD block or a comment run right
// before a declaration, a POD block inside a sub's body, and line numbers.
// The three patterns are compiled once per process and shared.
#include "base/text.hpp"
#include "semantic/model/semantic_analyzer.hpp"

#include "base/white_space.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <mutex>

namespace vandrel::semantic::model {

namespace {

// Only at line starts, and never across a `=cut` line: the last POD block
// before the declaration, whatever code came earlier.
constexpr std::string_view kPodPattern = "(?ms)^(=[a-zA-Z0-9](?:(?!^=cut\\b).)*?\\r?\\n=cut(?:\\r?\\n)?)\\s*\\z";
constexpr std::string_view kCommentPattern = "(?m)(#.*\\r?\\n)+[\\t ]*\\z";
constexpr std::string_view kBodyPodPattern = "(?ms)^\\s*(=[a-zA-Z0-9].*?\\r?\\n=cut)\\b";

class Pattern {
public:
  explicit Pattern(std::string_view text) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, &error, &offset, nullptr);
  }
  ~Pattern() {
    if (code_) pcre2_code_free(code_);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The span of the whole match and of group 1 in `subject`, or nothing
  // (also when the pattern did not compile or the match ran out of budget).
  std::optional<std::pair<std::pair<std::size_t, std::size_t>, std::pair<std::size_t, std::size_t>>> match(
      std::string_view subject) const {
    if (!code_) return std::nullopt;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (!data) return std::nullopt;
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, nullptr);
    std::optional<std::pair<std::pair<std::size_t, std::size_t>, std::pair<std::size_t, std::size_t>>> out;
    if (rc > 0) {
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
      std::pair<std::size_t, std::size_t> group{0, 0};
      if (rc > 1 && ov[2] != PCRE2_UNSET) group = {ov[2], ov[3]};
      out.emplace(std::pair<std::size_t, std::size_t>{ov[0], ov[1]}, group);
    }
    pcre2_match_data_free(data);
    return out;
  }

private:
  pcre2_code* code_ = nullptr;
};

const Pattern& pod_re() {
  static const Pattern p(kPodPattern);
  return p;
}
const Pattern& comment_re() {
  static const Pattern p(kCommentPattern);
  return p;
}
const Pattern& body_pod_re() {
  static const Pattern p(kBodyPodPattern);
  return p;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::size_t line_start_before(std::string_view text, std::size_t end) {
  const std::size_t nl = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

// The part of `before` that can hold a POD block ending at its end: from
// just after the previous `=cut` line. Empty when the text does not end in
// a `=cut` line.
std::string_view pod_region(std::string_view before) {
  std::size_t end = before.size();
  while (end > 0 && is_blank(before[end - 1])) --end;
  const std::size_t line = line_start_before(before, end);
  if (before.substr(line, end - line) != "=cut") return {};
  std::size_t from = 0;
  // Occurrences of "\n=cut" that start before the final line's own newline.
  for (std::size_t search = line > 0 ? line - 1 : 0; search > 0;) {
    const std::size_t hit = before.rfind("\n=cut", search - 1);
    if (hit == std::string_view::npos) break;
    const std::size_t after = hit + 5;
    if (after >= before.size() || is_blank(before[after])) {
      const std::size_t nl = before.find('\n', hit + 1);
      from = nl == std::string_view::npos ? before.size() : nl + 1;
      break;
    }
    search = hit;
  }
  return before.substr(from);
}

// The lines a comment run ending at the end of `before` can cover.
std::string_view comment_region(std::string_view before) {
  std::size_t end = before.size();
  while (end > 0 && (before[end - 1] == ' ' || before[end - 1] == '\t')) --end;
  if (end == 0 || before[end - 1] != '\n') return {};
  std::size_t line_end = end - 1; // at the '\n'
  std::size_t line = line_start_before(before, line_end);
  if (before.substr(line, line_end - line).find('#') == std::string_view::npos) return {};
  // Earlier lines join only when they start with '#'; the first one that
  // does not may still hold a comment after code.
  while (line > 0 && before[line] == '#') {
    line_end = line - 1;
    line = line_start_before(before, line_end);
  }
  return before.substr(line);
}

} // namespace

std::optional<std::string> SemanticAnalyzer::extract_documentation(std::size_t offset) const {
  if (source.empty() || offset > source.size()) return std::nullopt;
  const std::string_view before = std::string_view(source).substr(0, offset);
  if (const std::string_view region = pod_region(before); !region.empty()) {
    if (const auto m = pod_re().match(region)) {
      const auto [g0, g1] = m->second;
      return std::string(base::trim(region.substr(g0, g1 - g0), base::unicode_white_space));
    }
  }
  if (const std::string_view region = comment_region(before); !region.empty()) {
    if (const auto m = comment_re().match(region)) {
      const auto [s, e] = m->first;
      const std::string_view whole = region.substr(s, e - s);
      std::string out;
      base::for_each_line(whole, [&out](const base::TextLine& comment_line) {
        std::string_view line = comment_line.text;
        while (!line.empty() && line.front() == '#') line.remove_prefix(1);
        line = base::trim(line, base::unicode_white_space);
        if (line.empty()) return;
        if (!out.empty()) out += ' ';
        out += line;
      });
      return out;
    }
  }
  return std::nullopt;
}

std::optional<std::string> SemanticAnalyzer::extract_sub_documentation(std::size_t sub_start, std::size_t body_start,
                                                                      std::size_t body_end) const {
  if (auto doc = extract_documentation(sub_start)) return doc;
  if (source.empty() || body_end > source.size() || body_start >= body_end) return std::nullopt;
  const std::string_view body = std::string_view(source).substr(body_start, body_end - body_start);
  if (body.find("=cut") == std::string_view::npos) return std::nullopt;
  if (const auto m = body_pod_re().match(body)) {
    const auto [g0, g1] = m->second;
    return std::string(base::trim(body.substr(g0, g1 - g0), base::unicode_white_space));
  }
  return std::nullopt;
}

std::size_t SemanticAnalyzer::line_number(std::size_t offset) const {
  if (source.empty()) return 1;
  const std::size_t end = std::min(offset, source.size());
  return static_cast<std::size_t>(std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(end), '\n')) + 1;
}

} // namespace vandrel::semantic::model
