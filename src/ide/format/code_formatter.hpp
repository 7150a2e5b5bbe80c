// `CodeFormatter`: the formatter front that the formatting requests and the
// will-save handler build for one request. It chooses the engine by
// `FormatterMode` (the native driver, perltidy, or nothing) and turns each
// engine's result into edits, applying the editor's whitespace options
// where the engine's path calls for them. Immutable once built; a const
// formatter may be used from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "config/settings/normalizers.hpp"
#include "ide/format/formatting_types.hpp"
#include "ide/format/perltidy_config.hpp"
#include "ide/format/perltidy_runner.hpp"

namespace vandrel::ide::format {

using config::FormatterMode;

inline constexpr std::string_view kZeroTimeoutMessage = "timeout_secs must be greater than zero";

class CodeFormatter {
 public:
  using Edits = base::Result<std::vector<FormatTextEdit>, FormattingError>;

  // Takes the configuration over; perltidy is looked up on the search path
  // and may run `config.timeout_secs`. A zero time-out is refused with
  // kZeroTimeoutMessage.
  static base::Result<CodeFormatter, std::string> with_config_and_mode(PerlTidyConfig config, FormatterMode mode);
  // A formatter without settings: the native defaults, or perltidy with the
  // request's indentation only.
  static CodeFormatter without_config(FormatterMode mode, std::uint64_t timeout_secs);

  // Both answer the edits that change only the runs of lines whose text
  // changes (none for a text that stays as it is), in text order. When the
  // native engine refuses the text the answer is no edits, and `refusal`
  // (when given) receives the reason.
  Edits format_document(std::string_view text, const FormattingOptions& options,
                        FormatDiagnostic* refusal = nullptr) const;
  // Whole lines only on the external path; the native path also honours an
  // end at character 0 (that line is left out).
  Edits format_range(std::string_view text, const FormatRange& range, const FormattingOptions& options,
                     FormatDiagnostic* refusal = nullptr) const;

  FormatterMode mode() const { return mode_; }
  const FormattingProvider& provider() const { return provider_; }
  // perltidy's environment (tests; the server lets it inherit its own).
  void set_environment(ChildEnvironment environment) { provider_.environment = std::move(environment); }
  // The perltidy release the generated options are written for.
  void set_perltidy_release(PerltidyRelease release) { provider_.release = release; }
  // The flag whose setting kills a running perltidy; it must outlive the
  // formatter's runs.
  void set_cancel(const std::atomic<bool>* cancel) { provider_.cancel = cancel; }

 private:
  CodeFormatter(FormattingProvider provider, FormatterMode mode) : provider_(std::move(provider)), mode_(mode) {}

  // What the engine answers, before it is cut down to the changed lines.
  Edits engine_document_edits(std::string_view text, const FormattingOptions& options,
                              FormatDiagnostic* refusal) const;
  Edits engine_range_edits(std::string_view text, const FormatRange& range, const FormattingOptions& options,
                           FormatDiagnostic* refusal) const;

  const PerlTidyConfig* config() const { return provider_.config ? &*provider_.config : nullptr; }

  FormattingProvider provider_;
  FormatterMode mode_;
};

} // namespace vandrel::ide::format
