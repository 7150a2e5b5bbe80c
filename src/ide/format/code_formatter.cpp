// Engine choice and the turning of engine results into edits. Every
// engine's result leaves as the smallest line edits (minimal_edits.hpp).
#include "ide/format/code_formatter.hpp"

#include "ide/format/minimal_edits.hpp"
#include "ide/format/native_formatter.hpp"

namespace vandrel::ide::format {

// Formatting runs in two steps. The engine methods switch on the mode and answer whatever the
// engine gives, which may be one edit over the whole text; the public methods then pass that to
// minimize_edits together with the same text, because the ranges are counted in it. A failed
// perltidy run travels back as an error, while a text the native engine refuses comes out as a
// success with no edits. The factory that takes settings turns down a zero time-out before it
// builds a provider.
base::Result<CodeFormatter, std::string> CodeFormatter::with_config_and_mode(PerlTidyConfig config,
                                                                            FormatterMode mode) {
  if (config.timeout_secs == 0) return base::Err(std::string(kZeroTimeoutMessage));
  FormattingProvider provider;
  // Read before the next line moves `config` away; the provider keeps the time-out apart from the
  // settings.
  provider.timeout_secs = config.timeout_secs;
  provider.config = std::move(config);
  return CodeFormatter(std::move(provider), mode);
}

// `provider.config` stays empty here, so config() hands the native engine a null pointer.
CodeFormatter CodeFormatter::without_config(FormatterMode mode, std::uint64_t timeout_secs) {
  FormattingProvider provider;
  provider.timeout_secs = timeout_secs;
  return CodeFormatter(std::move(provider), mode);
}

CodeFormatter::Edits CodeFormatter::format_document(std::string_view text, const FormattingOptions& options,
                                                    FormatDiagnostic* refusal) const {
  auto edits = engine_document_edits(text, options, refusal);
  if (!edits) return edits;
  return minimize_edits(text, edits.value());
}

CodeFormatter::Edits CodeFormatter::format_range(std::string_view text, const FormatRange& range,
                                                 const FormattingOptions& options, FormatDiagnostic* refusal) const {
  auto edits = engine_range_edits(text, range, options, refusal);
  if (!edits) return edits;
  return minimize_edits(text, edits.value());
}

CodeFormatter::Edits CodeFormatter::engine_document_edits(std::string_view text, const FormattingOptions& options,
                                                          FormatDiagnostic* refusal) const {
  std::vector<FormatTextEdit> edits;
  switch (mode_) {
    case FormatterMode::Off: return edits;
    case FormatterMode::External: {
      auto tidied = provider_.run_perltidy(text, options);
      if (!tidied) return base::Err(tidied.error());
      std::string adjusted = apply_whitespace_options_outside_tokens(tidied.value(), options);
      // An unchanged text gives an empty list rather than an edit that replaces the document with
      // itself.
      if (adjusted != text) edits.push_back({std::move(adjusted), FormatRange::whole_document(text)});
      return edits;
    }
    case FormatterMode::Native:
    case FormatterMode::Compat: {
      FormatResult result = NativeFormatter(options, config()).format_document(text);
      if (!result.diagnostics.empty()) {
        // Only the first diagnostic reaches the caller, and a null `refusal` just drops it.
        if (refusal) *refusal = std::move(result.diagnostics.front());
        return edits;
      }
      std::string adjusted = apply_whitespace_options_outside_tokens(result.text, options);
      // The options changed nothing, so the engine's own edits still describe the result.
      // Otherwise they no longer match `adjusted`, and one edit over the whole document takes
      // their place.
      if (adjusted == result.text) return std::move(result.edits);
      // The final-newline policy and the whitespace options can undo each
      // other (trim, then insert one): an edit that rewrites the document
      // with its own text would still disturb the editor on every save.
      if (adjusted == text) return edits;
      edits.push_back({std::move(adjusted), FormatRange::whole_document(text)});
      return edits;
    }
  }
  return edits;
}

CodeFormatter::Edits CodeFormatter::engine_range_edits(std::string_view text, const FormatRange& range,
                                                       const FormattingOptions& options,
                                                       FormatDiagnostic* refusal) const {
  std::vector<FormatTextEdit> edits;
  const auto lines = range_lines(text, range);
  if (!lines) return edits;
  switch (mode_) {
    case FormatterMode::Off: return edits;
    case FormatterMode::External: {
      auto tidied = provider_.run_perltidy(lines->joined, options);
      if (!tidied) return base::Err(tidied.error());
      // The edit ends on the last line, before its line feed, which stays in the document. A line
      // feed left at the end of the output would add an empty line; with it cut, "a;\n" for the
      // input "a;" compares equal and gives no edit.
      std::string out = std::move(tidied.value());
      while (!out.empty() && out.back() == '\n') out.pop_back();
      if (out != lines->joined)
        edits.push_back({std::move(out), {lines->start_line, 0, lines->last_line, lines->last_line_utf16}});
      return edits;
    }
    case FormatterMode::Native:
    case FormatterMode::Compat: return NativeFormatter(options, config()).format_range(text, range, refusal);
  }
  return edits;
}

} // namespace vandrel::ide::format
