/*
 * Runs four line-anchored patterns over a text, line by line, and records the name each hit
 * captures. The patterns with their kinds and the compiled expressions sit in two arrays of the
 * same order, so one index serves both. Offsets stay relative to the line, and callers turn them
 * into protocol columns.
 */
#include "ide/symbols/text_matches.hpp"

#include <array>
#include <utility>

#include "base/text.hpp"
#include "perl/heredoc_checks/heredoc_anti_pattern_regex.hpp"

namespace vandrel::ide::symbols {

namespace {

using perl::heredoc_anti_patterns::Regex;
using perl::heredoc_anti_patterns::SearchText;

struct Pattern {
  const char* text;
  TextMatchKind kind;
};

// A sub's name keeps its package part: `sub Foo::bar {` defines Foo::bar.
constexpr std::array<Pattern, 4> kPatterns{{
    {R"(^\s*package\s+([\w:]+))", TextMatchKind::Package},
    {R"(^\s*sub\s+((?:\w|::)+))", TextMatchKind::Subroutine},
    {R"(^\s*(?:my|our|state)\s+([$@%]\w+))", TextMatchKind::Variable},
    {R"(^\s*use\s+constant\s+([A-Z_]\w*)\b)", TextMatchKind::Constant},
}};

// Compiled once per process; shared read-only afterwards.
const std::array<Regex, 4>& compiled() {
  // Built on the first call, which C++ makes safe between threads. The order must follow
  // kPatterns, since the scan reads a hit's kind from there by index.
  static const std::array<Regex, 4> regexes{Regex(kPatterns[0].text), Regex(kPatterns[1].text),
                                            Regex(kPatterns[2].text), Regex(kPatterns[3].text)};
  return regexes;
}

} // namespace

std::vector<TextMatch> collect_text_matches(std::string_view text) {
  std::vector<TextMatch> out;
  const auto& regexes = compiled();
  base::for_each_line(text, [&](const base::TextLine& line) {
    const SearchText searched(line.text);
    for (std::size_t i = 0; i < regexes.size(); ++i) {
      const auto match = regexes[i].find(searched, 0, searched.view().size());
      if (!match || match->groups.size() < 2 || !match->groups[1]) continue;
      // For "  sub foo {" the name group is 6 to 9, the end being exclusive.
      const auto [start, stop] = *match->groups[1];
      out.push_back({std::string(searched.view().substr(start, stop - start)), line.number, start, stop,
                     kPatterns[i].kind});
    }
  });
  return out;
}

} // namespace vandrel::ide::symbols
