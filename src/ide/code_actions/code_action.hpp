// The plain records every code-action producer hands out: a title, a kind,
// byte-range edits into the unchanged text, the diagnostic codes it answers
// and whether it is the preferred fix. The protocol layer writes the kind's
// wire string and converts byte ranges to positions.
// Plain values; safe to copy between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::ide::code_actions {

// In wire order: quickfix, refactor, refactor.extract, refactor.inline,
// refactor.rewrite, source, source.organizeImports, source.fixAll,
// source.modernize.
enum class CodeActionKind : std::uint8_t {
  QuickFix,
  Refactor,
  RefactorExtract,
  RefactorInline,
  RefactorRewrite,
  Source,
  SourceOrganizeImports,
  SourceFixAll,
  SourceModernize,
};

// A byte range [start, end) of the unchanged text and what replaces it:
// start == end inserts, an empty text deletes.
struct TextEdit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string new_text;
  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

struct CodeAction {
  std::string title;
  CodeActionKind kind = CodeActionKind::QuickFix;
  // The codes of the diagnostics the action answers (empty for refactorings).
  std::vector<std::string> diagnostics;
  // Every offset refers to the unchanged text; edits never overlap.
  std::vector<TextEdit> edits;
  bool is_preferred = false;
  // The answered diagnostic's range and code, when the action was made for
  // one: the protocol layer attaches the matching diagnostic.
  std::optional<std::pair<std::size_t, std::size_t>> diagnostic_range;
  std::optional<std::string> diagnostic_code;
};

// The view of one diagnostic the quick fixes read.
struct QuickFixDiagnostic {
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<std::string> code;
  std::string message;
};

// A subroutine of the document that a generated test may call.
struct TestTarget {
  std::string name;
  std::string test_text;
};

} // namespace vandrel::ide::code_actions
