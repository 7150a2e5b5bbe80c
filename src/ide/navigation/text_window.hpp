// The text window around a cursor and the patterns that recognise navigation
// targets in it (goto labels, package arrows, `SUPER::` calls, qualified names,
// arrow method calls). Patterns are compiled once per process and shared
// read-only, so every function here is safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::navigation {

// At most 50 bytes either side of the cursor, widened to whole characters.
struct TextWindow {
  std::size_t start = 0; // byte offset of the window in the document
  std::string text;
  std::size_t cursor = 0; // the cursor's offset inside `text`
};
TextWindow get_text_window_around_offset(std::string_view text, std::size_t offset);

// A capture group's bytes [start, end) inside the searched text.
struct Capture {
  std::size_t start = 0;
  std::size_t end = 0;
  bool holds(std::size_t cursor) const { return start <= cursor && cursor <= end; }
  std::string_view in(std::string_view text) const { return text.substr(start, end - start); }
};

enum class WindowPattern {
  PackageArrow,     // 1: package before "->"
  GotoLabel,        // 1: label after `goto`
  LabelDeclaration, // 1: label at a line start, before ':'
  SuperMethod,      // 1: method after `SUPER::`
  QualifiedName,    // 1: the whole, possibly qualified, name
  ArrowMethod,      // 1: class, 2: method
  VarMethod,        // 1: variable name without `$`, 2: method
};

struct PatternMatch {
  Capture whole;
  std::optional<Capture> group1;
  std::optional<Capture> group2;
};

// Successive non-overlapping matches over `text`.
std::vector<PatternMatch> match_all(WindowPattern pattern, std::string_view text);
// True when some match's group 2 holds the cursor (ends inclusive).
bool cursor_in_regex_capture(WindowPattern pattern, std::string_view text, std::size_t cursor);
// The first match whose group `group` holds the cursor (both groups present
// for the two-group patterns).
std::optional<PatternMatch> first_match_at(WindowPattern pattern, std::string_view text, std::size_t cursor,
                                           int group);

// The identifier (letters, digits, `_`, `::`) that holds `offset`, or none.
std::optional<Capture> identifier_at(std::string_view text, std::size_t offset);

bool is_universal_method(std::string_view name);

} // namespace vandrel::ide::navigation
