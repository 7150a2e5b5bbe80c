// The plain-text declaration scan of a document no syntax tree covers yet:
// packages, subs, variables and constants found line by line, each pattern
// anchored at the line's start. Shared by the outline's and the workspace
// search's text fallback and by the code lenses of an unparsed document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::symbols {

enum class TextMatchKind : std::uint8_t { Package = 0, Subroutine = 1, Variable = 2, Constant = 3 };

struct TextMatch {
  std::string name;
  std::size_t line = 0;  // 0-based
  std::size_t start = 0; // byte offsets of the name within its line
  std::size_t end = 0;
  TextMatchKind kind = TextMatchKind::Package;

  friend bool operator==(const TextMatch&, const TextMatch&) = default;
};

// Lines split at line feeds (a carriage return before one is not part of
// the line); per line at most one match of each kind, in the order package,
// sub, variable, constant. `sub Foo::bar` names `Foo::bar`, as perl does.
std::vector<TextMatch> collect_text_matches(std::string_view text);

} // namespace vandrel::ide::symbols
