// PCRE2 behind the detectors' small search interface. Patterns are JIT
// compiled when the platform allows it; subjects are validated once by
// `SearchText`, so each search skips PCRE2's own whole-text UTF check. Match
// data is created per search, which keeps a shared `Regex` thread-safe.
#include "perl/heredoc_checks/heredoc_anti_pattern_regex.hpp"

#include "base/utf8.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace vandrel::perl::heredoc_anti_patterns {
namespace {

pcre2_code* as_code(void* p) { return static_cast<pcre2_code*>(p); }

struct MatchDataDeleter {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

} // namespace

SearchText::SearchText(std::string_view text) : view_(text) {
  if (base::is_valid_utf8(text)) return;
  repaired_.assign(text);
  for (std::size_t i = 0; i < repaired_.size();) {
    const base::Utf8Char c = base::decode_utf8(repaired_, i);
    if (c.cp == 0xFFFD && c.len == 1) repaired_[i] = '?';
    i += c.len;
  }
  view_ = repaired_;
}

std::string_view RegexMatch::group_text(std::string_view searched, std::size_t n) const {
  if (n >= groups.size() || !groups[n]) return {};
  return searched.substr(groups[n]->first, groups[n]->second - groups[n]->first);
}

Regex::Regex(std::string_view pattern) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context != nullptr) pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &error_offset, context);
  pcre2_compile_context_free(context);
  if (code == nullptr) return;
  // Without JIT the interpreter gives the same matches, only slower.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  code_ = code;
}

Regex::~Regex() { pcre2_code_free(as_code(code_)); }

std::optional<RegexMatch> Regex::find(const SearchText& text, std::size_t from, std::size_t end) const {
  const std::string_view subject = text.view();
  if (code_ == nullptr || end > subject.size() || from > end) return std::nullopt;
  const std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(as_code(code_), nullptr));
  if (!data) return std::nullopt;
  const int rc = pcre2_match(as_code(code_), reinterpret_cast<PCRE2_SPTR>(subject.data()), end, from,
                             PCRE2_NO_UTF_CHECK, data.get(), nullptr);
  if (rc <= 0) return std::nullopt; // no match, or the engine gave up
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  const std::uint32_t pairs = pcre2_get_ovector_count(data.get());
  RegexMatch m;
  m.start = ovector[0];
  m.end = ovector[1];
  // Groups past the last one that took part are unset, as are skipped ones.
  m.groups.resize(pairs);
  for (std::uint32_t g = 0; g < pairs && g < static_cast<std::uint32_t>(rc); ++g) {
    if (ovector[2 * g] != PCRE2_UNSET) m.groups[g] = std::make_pair(ovector[2 * g], ovector[2 * g + 1]);
  }
  return m;
}

std::vector<RegexMatch> Regex::find_all(const SearchText& text) const {
  std::vector<RegexMatch> matches;
  const std::string_view subject = text.view();
  std::size_t from = 0;
  while (from <= subject.size()) {
    auto m = find(text, from, subject.size());
    if (!m) break;
    // An empty match moves the next search on by one character.
    from = m->end > m->start ? m->end : m->end + std::max<std::size_t>(1, base::decode_utf8(subject, m->end).len);
    matches.push_back(std::move(*m));
  }
  return matches;
}

} // namespace vandrel::perl::heredoc_anti_patterns
