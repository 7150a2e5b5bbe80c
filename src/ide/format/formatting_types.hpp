// The records the formatting requests and engines exchange: the editor's
// formatting options, ranges and edits in protocol coordinates, the native
// engine's result, and the editor's whitespace options applied to a text.
// Plain data and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::format {

// The request's "options". The three flags are three-valued: absent, false
// or true; only true has an effect.
struct FormattingOptions {
  std::uint32_t tab_size = 4;
  bool insert_spaces = true;
  std::optional<bool> trim_trailing_whitespace;
  std::optional<bool> insert_final_newline;
  std::optional<bool> trim_final_newlines;

  friend bool operator==(const FormattingOptions&, const FormattingOptions&) = default;
};

// Zero-based lines, UTF-16 columns, end exclusive.
struct FormatRange {
  std::uint32_t start_line = 0;
  std::uint32_t start_character = 0;
  std::uint32_t end_line = 0;
  std::uint32_t end_character = 0;

  // From (0, 0) to the end of the text: the line is the number of line
  // feeds, the column the UTF-16 length after the last one. An edit with
  // this range replaces the whole text, final line break included.
  static FormatRange whole_document(std::string_view text);

  friend bool operator==(const FormatRange&, const FormatRange&) = default;
};

// The native engine's ranges have the same shape and meaning.
using TextRange = FormatRange;

struct FormatTextEdit {
  std::string new_text;
  FormatRange range;

  friend bool operator==(const FormatTextEdit&, const FormatTextEdit&) = default;
};

// One reason the native engine refused a text: for a construct it keeps
// away from, `construct` names it ("heredoc", "POD") and `range` is the
// point where the first one starts.
struct FormatDiagnostic {
  std::string code;
  std::string message;
  std::optional<TextRange> range;
  std::string construct;

  friend bool operator==(const FormatDiagnostic&, const FormatDiagnostic&) = default;
};

// What the native engine returns: with diagnostics, `text` is the input and
// there are no edits.
struct FormatResult {
  std::string text;
  std::vector<FormatTextEdit> edits;
  std::vector<FormatDiagnostic> diagnostics;
};

// UTF-16 code units of the text (2 per character above U+FFFF).
std::uint32_t utf16_len(std::string_view text);

// The editor's whitespace options, in this order: trailing blanks and tabs
// cut before each line feed and at the very end (a CR stops the cut), every
// final line feed removed, one final line feed ensured. "tabSize" and
// "insertSpaces" play no part.
std::string apply_lsp_whitespace_options(std::string_view text, const FormattingOptions& options);

} // namespace vandrel::ide::format
