// The cursor context an inline completion is built from, as the AI exchange
// and the rule engine read it: the typed part of the cursor line, the line
// above and where the cursor sits in the file. Plain data, filled by
// `inline_rules::prepare_context`.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vandrel::ide::inline_completion {

struct PreparedInlineCompletionContext {
  // The cursor line up to the cursor.
  std::string line_prefix;
  // The whole cursor line.
  std::string current_line;
  // At most eight variables (with sigil) declared in scope at the cursor,
  // latest declaration first.
  std::vector<std::string> visible_variables;
  // Modules named by `use` lines above the cursor, first appearance first.
  std::vector<std::string> used_modules;
  // The nearest non-blank line above the cursor line, untrimmed.
  std::optional<std::string> previous_line;
  // The subroutine whose body holds the cursor line.
  std::optional<std::string> enclosing_sub;
  // The package in effect on the cursor line.
  std::optional<std::string> current_package;

  friend bool operator==(const PreparedInlineCompletionContext&, const PreparedInlineCompletionContext&) = default;
};

} // namespace vandrel::ide::inline_completion
