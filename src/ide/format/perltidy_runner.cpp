// The perltidy runner over the tools layer's child runner.
#include "ide/format/perltidy_runner.hpp"

#include <algorithm>
#include <chrono>

#include "base/utf8.hpp"
#include "tools/child_process.hpp"

extern char** environ;

namespace vandrel::ide::format {

namespace {

constexpr std::string_view kInstallHint =
    "\n\nTo install perltidy:\n"
    "  - Recommended: cpanm Perl::Tidy\n"
    "  - CPAN: cpan Perl::Tidy\n"
    "  - Debian/Ubuntu: apt-get install perltidy\n"
    "  - RedHat/Fedora: yum install perltidy\n"
    "  - macOS: brew install perltidy\n"
    "  - Windows: cpanm Perl::Tidy";

constexpr std::uint64_t kDefaultTimeoutSecs = 10;
// Far beyond any real run, and small enough that the deadline arithmetic in
// milliseconds cannot overflow for any setting.
constexpr std::uint64_t kLongestTimeoutSecs = 1'000'000'000;

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Entries that would fight the request's indentation options are dropped.
bool passes_indentation_filter(std::string_view arg) {
  if (arg.size() <= 2) return true;
  if (starts_with(arg, "-i=") || starts_with(arg, "--indent-columns=") || starts_with(arg, "-et") ||
      starts_with(arg, "-dt"))
    return false;
  if (arg.size() <= 5) return true;
  return !starts_with(arg, "--tabs") && !starts_with(arg, "--notabs");
}

// Spaces are perltidy's default; "-et=N" turns each N columns of leading
// white space into a tab.
void append_indentation(std::vector<std::string>& args, const FormattingOptions& options) {
  const std::string size = std::to_string(options.tab_size);
  if (!options.insert_spaces) args.push_back("-et=" + size);
  args.push_back("-i=" + size);
}

void append_flag(std::vector<std::string>& out, const std::optional<bool>& flag, const char* off, const char* on) {
  if (flag) out.emplace_back(*flag ? on : off);
}

ChildEnvironment process_environment() {
  ChildEnvironment env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view var(*entry);
    const std::size_t eq = var.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    env.emplace_back(std::string(var.substr(0, eq)), std::string(var.substr(eq + 1)));
  }
  return env;
}

} // namespace

std::string FormattingError::display() const {
  switch (kind_) {
    case Kind::PerltidyNotFound: return "perltidy not found: " + text_ + std::string(kInstallHint);
    case Kind::PerltidyError: return "perltidy error (check Perl syntax): " + text_;
    case Kind::IoError: return "IO error: " + text_;
  }
  return text_;
}

std::string_view FormattingError::kind_label() const {
  switch (kind_) {
    case Kind::PerltidyNotFound: return "perltidy_not_found";
    case Kind::PerltidyError: return "perltidy_error";
    case Kind::IoError: return "io_error";
  }
  return "io_error";
}

namespace {

// The first releases known to take an option (checked by running them);
// an older or unknown release gets none of it.
constexpr PerltidyRelease kValignRelease = 20220613;         // --novalign-code and its kin
constexpr PerltidyRelease kKeywordListRelease = 20220613;    // --nospace-after-keyword=*
constexpr PerltidyRelease kTrailingCommaRelease = 20230309;  // --add-trailing-commas

std::string release_name(PerltidyRelease release) {
  return release == kUnknownPerltidyRelease ? std::string("of unknown release") : "v" + std::to_string(release);
}

} // namespace

PerltidyRelease parse_perltidy_release(std::string_view banner) {
  // "This is perltidy, v20220613 " (a trailing ".01" marks a patch).
  constexpr std::string_view kMark = "perltidy, v";
  const std::size_t at = banner.find(kMark);
  if (at == std::string_view::npos) return kUnknownPerltidyRelease;
  std::size_t i = at + kMark.size();
  PerltidyRelease date = 0;
  std::size_t digits = 0;
  for (; i < banner.size() && banner[i] >= '0' && banner[i] <= '9' && digits < 8; ++i, ++digits)
    date = date * 10 + static_cast<PerltidyRelease>(banner[i] - '0');
  return digits == 8 ? date : kUnknownPerltidyRelease;
}

std::vector<std::string> perltidy_arguments(const PerlTidyConfig* config, const FormattingOptions& options,
                                            PerltidyRelease release) {
  std::vector<std::string> args = {"-st", "-se"};
  if (!config) {
    append_indentation(args, options);
    return args;
  }
  if (config->profile) {
    // A profile decides everything, indentation included.
    args.push_back("--profile=" + *config->profile);
    args.insert(args.end(), config->extra_args.begin(), config->extra_args.end());
    return args;
  }
  // One pass of perltidy may leave work for the next (a list it joins only
  // then); repeating until nothing changes makes formatting twice a no-op.
  std::vector<std::string> generated = {"--iterations=4"};
  if (config->maximum_line_length)
    generated.push_back("--maximum-line-length=" + std::to_string(*config->maximum_line_length));
  if (config->indent_columns) generated.push_back("--indent-columns=" + std::to_string(*config->indent_columns));
  append_flag(generated, config->tabs, "--notabs", "--tabs");
  append_flag(generated, config->opening_brace_on_new_line, "--opening-brace-always-on-right",
              "--opening-brace-on-new-line");
  append_flag(generated, config->cuddled_else, "--nocuddled-else", "--cuddled-else");
  // A space after keywords, no trailing commas added and aligned columns are
  // perltidy's defaults; only their opposites need an option.
  if (config->space_after_keyword == false && release >= kKeywordListRelease)
    generated.emplace_back("--nospace-after-keyword=*");
  if (config->add_trailing_commas == true && release >= kTrailingCommaRelease) {
    generated.emplace_back("--want-trailing-commas=m");
    generated.emplace_back("--add-trailing-commas");
  }
  if (config->vertical_alignment == false && release >= kValignRelease) {
    generated.emplace_back("--novalign-code");
    generated.emplace_back("--novalign-side-comments");
    generated.emplace_back("--novalign-block-comments");
  }
  generated.insert(generated.end(), config->extra_args.begin(), config->extra_args.end());
  for (auto& arg : generated)
    if (passes_indentation_filter(arg)) args.push_back(std::move(arg));
  append_indentation(args, options);
  return args;
}

std::vector<std::string> perltidy_settings_left_out(const PerlTidyConfig& config, PerltidyRelease release) {
  std::vector<std::string> out;
  if (config.profile) return out;
  const std::string tidy = "perltidy " + release_name(release);
  if (config.space_after_keyword == false && release < kKeywordListRelease)
    out.push_back("spaceAfterKeyword false left out: " + tidy + " may not take --nospace-after-keyword=*");
  if (config.add_trailing_commas == true && release < kTrailingCommaRelease)
    out.push_back("addTrailingCommas left out: " + tidy + " has no --add-trailing-commas");
  if (config.vertical_alignment == false && release < kValignRelease)
    out.push_back("verticalAlignment false left out: " + tidy + " may not take --novalign-code");
  if (config.block_comment_indentation.value_or(0) != 0)
    out.push_back("blockCommentIndentation left out: perltidy has no option for it");
  return out;
}

std::string decode_utf8_replacing(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[at]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++at;
      continue;
    }
    const auto ch = base::decode_utf8(bytes, at);
    if (ch.cp != 0xFFFD || ch.len != 1) {
      out.append(bytes.substr(at, ch.len));
      at += ch.len;
      continue;
    }
    // Ill-formed: one replacement for the lead byte and the continuation
    // bytes that could still have completed it (the maximal subpart).
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    std::size_t len = 1;
    for (std::size_t k = 0; k < need && at + len < bytes.size(); ++k) {
      const auto b = static_cast<unsigned char>(bytes[at + len]);
      if (b < (k == 0 ? lo : 0x80) || b > (k == 0 ? hi : 0xBF)) break;
      ++len;
    }
    base::append_utf8(out, 0xFFFD);
    at += len;
  }
  return out;
}

base::Result<std::string, FormattingError> FormattingProvider::run_perltidy(std::string_view text,
                                                                          const FormattingOptions& options) const {
  using Error = FormattingError;
  const std::string name = program.value_or("perltidy");
  std::vector<std::string> args = perltidy_arguments(config ? &*config : nullptr, options, release);
  if (name.empty()) return base::Err(Error(Error::Kind::PerltidyNotFound, "program name must not be empty"));
  if (name.find('\0') != std::string::npos)
    return base::Err(Error(Error::Kind::PerltidyNotFound, "program name must not contain NUL bytes"));
  for (const auto& arg : args)
    if (arg.find('\0') != std::string::npos)
      return base::Err(Error(Error::Kind::PerltidyNotFound, "arguments must not contain NUL bytes"));

  tools::ChildCommand command;
  command.program = name;
  command.args = std::move(args);
  command.env = environment ? *environment : process_environment();
  command.stdin_text = std::string(text);
  command.cancel = cancel;
  // perltidy looks for a .perltidyrc in its working directory when no
  // profile is named; the server's own may be the checkout, whose profile is
  // only used after it was checked to stay inside the workspace.
  command.working_dir = "/";
  const std::uint64_t secs = std::min(timeout_secs.value_or(kDefaultTimeoutSecs), kLongestTimeoutSecs);
  // Room for any plausible re-spacing; output cut at the limit would come
  // back as a whole-document edit that drops the rest of the file.
  const std::size_t output_limit = text.size() * 4 + (1u << 20);
  const auto run = tools::run_child(command, std::chrono::seconds(secs), output_limit);
  switch (run.status) {
    case tools::ChildRunResult::Status::SpawnFailed:
      return base::Err(Error(Error::Kind::PerltidyNotFound, run.error));
    case tools::ChildRunResult::Status::TimedOut:
      return base::Err(Error(Error::Kind::PerltidyNotFound, "process timed out after " + std::to_string(secs) + " seconds"));
    case tools::ChildRunResult::Status::Signaled:
      if (run.cancelled) return base::Err(Error(Error::Kind::PerltidyError, "cancelled"));
      return base::Err(Error(Error::Kind::PerltidyError, decode_utf8_replacing(run.stderr_text)));
    case tools::ChildRunResult::Status::Exited: break;
  }
  if (run.exit_code != 0) return base::Err(Error(Error::Kind::PerltidyError, decode_utf8_replacing(run.stderr_text)));
  if (run.stdout_text.size() >= output_limit)
    return base::Err(Error(Error::Kind::PerltidyError,
                           "output exceeded " + std::to_string(output_limit) + " bytes and was discarded"));
  return decode_utf8_replacing(run.stdout_text);
}

PerltidyRelease FormattingProvider::probe_release() const {
  const std::string name = program.value_or("perltidy");
  if (name.empty() || name.find('\0') != std::string::npos) return kUnknownPerltidyRelease;
  tools::ChildCommand command;
  command.program = name;
  command.args = {"--version"};
  command.env = environment ? *environment : process_environment();
  command.working_dir = "/";
  constexpr std::uint64_t kProbeSecs = 5;
  const std::uint64_t secs = std::min(timeout_secs.value_or(kDefaultTimeoutSecs), kProbeSecs);
  const auto run = tools::run_child(command, std::chrono::seconds(secs), 64u << 10);
  if (run.status != tools::ChildRunResult::Status::Exited || run.exit_code != 0) return kUnknownPerltidyRelease;
  return parse_perltidy_release(run.stdout_text);
}

} // namespace vandrel::ide::format
