// The native formatter's driver: refuses every text holding something the
// line formatter could damage (POD, data sections, heredocs, formats,
// patterns, quote-like operators) or that does not parse cleanly, formats
// the rest line by line with `format_simple_line` (never a line that a token
// spanning several lines covers, such as a multi-line string), and throws
// its output away when that no longer parses. A refusal is a diagnostic in
// the result, never an error. Stateless apart from its style; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/format/formatting_types.hpp"
#include "ide/format/line_formatter.hpp"
#include "ide/format/native_format_style.hpp"
#include "ide/format/perltidy_config.hpp"

namespace vandrel::ide::format {

// One line of a text: its content without the break, the break ("\r\n",
// "\n" or empty for a last line without one) and the content's offset. A
// text ending in a line feed has no empty line after it; the empty text has
// no lines.
struct SourceLine {
  std::string_view text;
  std::string_view line_break;
  std::size_t start = 0;
};
std::vector<SourceLine> cut_lines(std::string_view text);

// The style for one request: widths and placements from the configuration
// where it holds them, indentation from the options, the final-newline
// policy from the options' flags.
NativeFormatStyle native_style(const FormattingOptions& options, const PerlTidyConfig* config);

// Line tests; `text` has its leading white space removed, `line` not.
bool is_pod_start(std::string_view text);
bool is_format_declaration_start(std::string_view text);
bool contains_likely_heredoc_start(std::string_view line);

class NativeFormatter {
 public:
  // The per-line engine; `format_simple_line` unless a test puts a stand-in
  // in its place to drive the steps around it.
  using LineEngine = std::optional<std::string> (*)(std::string_view line, const NativeFormatStyle& style);

  NativeFormatter(const FormattingOptions& options, const PerlTidyConfig* config,
                  LineEngine line_engine = &format_simple_line)
      : options_(options), style_(native_style(options, config)), line_engine_(line_engine) {}

  // Nothing: the text may be formatted as a whole.
  static std::optional<FormatDiagnostic> validate_clean_parse(std::string_view text);
  // Nothing: the text parses without errors.
  static std::optional<FormatDiagnostic> validate_parse_only(std::string_view text);

  FormatResult format_document(std::string_view text) const;
  // The per-line edits inside `range`, or the refusal; the caller has
  // already checked that the range starts on an existing line.
  FormatResult format_range_result(std::string_view text, const FormatRange& range) const;
  // The answer for a range: no edits after a refusal (given to `refusal`
  // when there is one), the per-line edits, or else the whitespace options
  // applied to the range's lines.
  std::vector<FormatTextEdit> format_range(std::string_view text, const FormatRange& range,
                                           FormatDiagnostic* refusal = nullptr) const;

  const NativeFormatStyle& style() const { return style_; }

 private:
  static std::optional<FormatDiagnostic> check_clean(std::string_view text, const std::vector<SourceLine>& lines,
                                                     std::vector<bool>* covered);

  FormattingOptions options_;
  NativeFormatStyle style_;
  LineEngine line_engine_;
};

// The range's whole lines, start line to `last` (the smaller of the end line
// and the last line), joined by "\n"; none when the range starts past the
// last line or ends before it starts. Shared by the external path and the
// native whitespace fallback.
struct RangeLines {
  std::uint32_t start_line = 0;
  std::uint32_t last_line = 0;
  std::uint32_t last_line_utf16 = 0; // UTF-16 length of the last line
  std::string joined;
};
std::optional<RangeLines> range_lines(std::string_view text, const FormatRange& range);

// `apply_lsp_whitespace_options` for a whole text, except that the trailing
// blanks of a line that a token spans (a string running over several lines)
// are that token's content and stay.
std::string apply_whitespace_options_outside_tokens(std::string_view text, const FormattingOptions& options);

} // namespace vandrel::ide::format
