// Planning the rewrite of one document when a module gets a new name: line
// by line, on text alone, the import heads (`use`, `require`, `no`), parent
// lists, `extends`/`with`, `@ISA` lines, package declarations, qualified
// names (`Old::Name::f`) and class-method calls (`Old::Name->new`). Mentions the plan cannot rewrite
// safely (strings, comments, bare class names) are reported, never hidden.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::perl {

// Replaces the whole content of one line (without its line terminator).
struct ModuleLineEdit {
  std::size_t line = 0;      // zero-based
  std::size_t start_col = 0; // always 0
  std::size_t end_col = 0;   // byte length of the line's content before the edit
  std::string new_text;
  friend bool operator==(const ModuleLineEdit&, const ModuleLineEdit&) = default;
};

// Where a mention that the plan leaves alone stands, as far as a line-level
// scan can tell.
enum class MentionContext : std::uint8_t { Code, String, Comment };

// A mention of the old module that the plan does not rewrite: a quoted class
// name, a comment, a bare `Old::Name` or `Old::Name::`.
// Columns are byte offsets into the line as it stands before the plan.
struct ModuleMention {
  std::size_t line = 0;
  std::size_t start_col = 0;
  std::size_t end_col = 0;
  MentionContext context = MentionContext::Code;
  friend bool operator==(const ModuleMention&, const ModuleMention&) = default;
};

struct ModuleRenamePlan {
  std::vector<ModuleLineEdit> edits;     // at most one per line, in line order
  std::vector<ModuleMention> left_alone; // in line and column order
  // True only when applying `edits` leaves no mention of the old name.
  bool is_complete() const { return left_alone.empty(); }
  // True when the document refers to the old module at all.
  bool mentions_module() const { return !edits.empty() || !left_alone.empty(); }
};

// Plans the edits renaming module `old_name` to `new_name` (either separator
// style). An empty text, an empty old name or equal names give an empty plan.
ModuleRenamePlan plan_module_rename_edits(std::string_view text, std::string_view old_name,
                                          std::string_view new_name);

// Applies line edits; `\r` before a `\n` stays, edits past the last line are
// dropped, and of two edits for one line the later wins.
std::string apply_module_rename_edits(std::string_view text, std::span<const ModuleLineEdit> edits);

} // namespace vandrel::perl
