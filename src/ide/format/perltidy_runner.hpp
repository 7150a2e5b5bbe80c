// The external formatter: builds perltidy's arguments from the formatter
// settings and the editor's options, runs the program with the text on its
// standard input under a time limit, and turns the outcome into the
// formatted text or a `FormattingError`. Keeps no state between runs; any
// thread may run it. Blocks the caller until perltidy ends or is killed.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "ide/format/formatting_types.hpp"
#include "ide/format/perltidy_config.hpp"

namespace vandrel::ide::format {

class FormattingError {
 public:
  enum class Kind : std::uint8_t { PerltidyNotFound, PerltidyError, IoError };

  FormattingError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind() const { return kind_; }
  // The carried text (the runtime's failure, perltidy's complaint).
  const std::string& text() const { return text_; }
  // What the editor is shown: "perltidy not found: {}" plus the install
  // hint, "perltidy error (check Perl syntax): {}" or "IO error: {}".
  std::string display() const;
  // "perltidy_not_found", "perltidy_error" or "io_error".
  std::string_view kind_label() const;

  friend bool operator==(const FormattingError&, const FormattingError&) = default;

 private:
  Kind kind_;
  std::string text_;
};

using ChildEnvironment = std::vector<std::pair<std::string, std::string>>;

// perltidy's release as its `--version` banner names it ("v20220613" gives
// 20220613); 0 when it is not known. Options newer than the release are left
// out of the arguments.
using PerltidyRelease = std::uint32_t;
inline constexpr PerltidyRelease kUnknownPerltidyRelease = 0;

// The release a `perltidy --version` banner names, or the unknown release.
PerltidyRelease parse_perltidy_release(std::string_view banner);

struct FormattingProvider {
  // The longest perltidy may run, in seconds; none means the default of 10.
  std::optional<std::uint64_t> timeout_secs;
  // The release the generated options are written for.
  PerltidyRelease release = kUnknownPerltidyRelease;
  // The program to run; none: "perltidy" looked up on the search path.
  std::optional<std::string> program;
  // None: perltidy gets only the indentation options of the request.
  std::optional<PerlTidyConfig> config;
  // perltidy's whole environment; none: this process's own, read at each
  // run (perltidy finds its own profile and modules through it).
  std::optional<ChildEnvironment> environment;
  // Set by another thread to kill a running perltidy (the request was
  // cancelled); null: only the time limit ends it early.
  const std::atomic<bool>* cancel = nullptr;

  base::Result<std::string, FormattingError> run_perltidy(std::string_view text,
                                                          const FormattingOptions& options) const;
  // Runs `perltidy --version` (briefly, on the same program and
  // environment) and reads the release; unknown when it cannot run or says
  // nothing readable.
  PerltidyRelease probe_release() const;
};

// The argument list, in the order perltidy receives it: "-st", "-se", then
// the profile and extra arguments, or the generated options (passes
// repeated until the output is stable, indentation entries filtered out)
// and the request's indentation options: "-i=N", and
// "-et=N" (leading white space as tabs) when the editor wants tabs. Each
// setting becomes the options `release` accepts; a setting perltidy's
// default already gives adds nothing.
std::vector<std::string> perltidy_arguments(const PerlTidyConfig* config, const FormattingOptions& options,
                                            PerltidyRelease release);

// The settings the generated options leave out for `release`, one line
// each, for the log (none with a profile, which decides everything).
std::vector<std::string> perltidy_settings_left_out(const PerlTidyConfig& config, PerltidyRelease release);

// `bytes` as UTF-8, each invalid sequence (its maximal ill-formed part)
// replaced by one U+FFFD.
std::string decode_utf8_replacing(std::string_view bytes);

} // namespace vandrel::ide::format
