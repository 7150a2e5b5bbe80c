// The regular-expression engine of the heredoc detectors: Perl-style patterns
// (PCRE2 with UTF and Unicode properties, so \s, \w and \b are Unicode-aware),
// compiled once and then shared read-only between threads. Texts are
// searched through `SearchText`, which validates the UTF-8 once so that the
// successive searches over one text stay linear.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::perl::heredoc_anti_patterns {

// A text ready for searching. Bytes of malformed UTF-8 are replaced by "?"
// (one byte each), so every byte offset still points at the same place.
class SearchText {
public:
  explicit SearchText(std::string_view text);
  std::string_view view() const { return view_; }

private:
  std::string repaired_;
  std::string_view view_;
};

struct RegexMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  // Capture groups by number (0 is the whole match); none when unset.
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;

  // The text of group `n` in the searched text; empty when unset.
  std::string_view group_text(std::string_view searched, std::size_t n) const;
};

class Regex {
public:
  // `pattern` is a constant of the program; a pattern that fails to compile
  // matches nothing.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  bool valid() const { return code_ != nullptr; }

  // The leftmost match that starts at or after `from` in the first `end`
  // bytes of the text (`end` on a character boundary).
  std::optional<RegexMatch> find(const SearchText& text, std::size_t from, std::size_t end) const;

  // The successive non-overlapping matches over the whole text, left to right.
  // A search the engine gives up on (its backtracking limit) ends the list.
  std::vector<RegexMatch> find_all(const SearchText& text) const;

private:
  void* code_ = nullptr; // pcre2_code_8, kept out of the header
};

} // namespace vandrel::perl::heredoc_anti_patterns
