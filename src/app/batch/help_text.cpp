// Help and version texts. The command word is written as a placeholder and
// replaced once, so a command name is inserted without being rescanned.
#include "app/batch/help_text.hpp"

#include <fmt/format.h>

namespace vandrel::app {
namespace {

// Produces the usage and version texts for a given command name. render_help_text works in two
// passes: fmt fills the braced fields of the template, then a scan copies the result and puts the
// name in place of each placeholder. In this order fmt never parses the name, so braces in it are
// harmless to the formatting. print_version needs no template and streams its lines directly.
constexpr std::string_view kPlaceholder = "__VANDREL_COMMAND_NAME__";

// This is an fmt format string, so a literal brace would have to be doubled, and each field in
// braces needs an argument of the same name in render_help_text. The raw string starts right after
// its opening delimiter, so the help begins without a blank line.
constexpr std::string_view kHelpTemplate = R"TEXT(Vandrel

Usage: __VANDREL_COMMAND_NAME__ [options]
       __VANDREL_COMMAND_NAME__ --check <file.pl> [file2.pm ...]
       __VANDREL_COMMAND_NAME__ --check-project [dir]
       __VANDREL_COMMAND_NAME__ --doctor [dir]

Server options:
  --stdio, --mcp       Use stdio for communication (default)
  --socket             Use TCP socket for communication
  --port <port>        Port to listen on (default: {port})
  --log                Enable logging to stderr
  --feature-profile <name>
                       Set feature profile ({profiles})
  --runtime-mode <mode>
                       Runtime workload tuning (normal, e2e; wired dials only)
  --diagnostic-mode <mode>
                       Set diagnostic scope tuning value (normal, syntax-only)
  --diagnostic-debounce-ms <ms>
                       Diagnostic publish debounce window (0 = immediate)
  --eager-workspace-indexing <bool>
                       Set eager-indexing tuning value (default: true)
  --file-watchers <bool>
                       Set file-watcher tuning value (default: true)

Diagnostic options:
  --health             Quick health check (prints 'ok <version>')
  --info               Show version, features, and coverage info
  --version            Show version information
  --features-json      Output features catalog as JSON

Tool options:
  --check <files...>   Validate Perl files and report parse errors
  --check-project [dir] Scan project directory for parsability report
  --doctor [dir]       Explain Perl path, config, and effective @INC roots
  --perltidy-compat-report <profile>
                       Report native formatter compatibility for .perltidyrc
  --perlcritic-compat-report <profile>
                       Report native critic compatibility for .perlcriticrc
  --completion <shell> Generate shell completions (bash, zsh, fish, powershell, pwsh)
  --help               Show this help message

Examples:
  __VANDREL_COMMAND_NAME__ --stdio                        # stdio mode (default)
  __VANDREL_COMMAND_NAME__ --mcp                          # stdio mode alias for MCP clients
  __VANDREL_COMMAND_NAME__ --stdio --log                   # with logging
  __VANDREL_COMMAND_NAME__ --socket --port 9257            # TCP socket mode
  __VANDREL_COMMAND_NAME__ --stdio --feature-profile=prod  # production profile
  __VANDREL_COMMAND_NAME__ --check lib/MyModule.pm         # syntax check
  __VANDREL_COMMAND_NAME__ --check-project lib/             # project scan
  __VANDREL_COMMAND_NAME__ --doctor .                       # first-run setup report
  __VANDREL_COMMAND_NAME__ --perltidy-compat-report .perltidyrc
  __VANDREL_COMMAND_NAME__ --perlcritic-compat-report .perlcriticrc
  __VANDREL_COMMAND_NAME__ --info                          # server information
  __VANDREL_COMMAND_NAME__ --completion bash >> ~/.bashrc   # install completions

Environment:
  VANDREL_LOG=1        Enable logging (alternative to --log)
  VANDREL_LOG_FILE=<path>
                       Also log to a daily-rotated file (max 5 files)
  VANDREL_QUIET=1      Suppress the startup banner on stderr
  VANDREL_E2E=1        Select e2e runtime tuning (wired dials only)
  VANDREL_DIAGNOSTIC_MODE=<mode>
                       Set diagnostic scope tuning value (normal, syntax-only)
  VANDREL_DIAGNOSTIC_DEBOUNCE_MS=<ms>
                       Override diagnostic debounce window
  VANDREL_EAGER_WORKSPACE_INDEXING=<bool>
                       Set eager-indexing tuning value
  VANDREL_FILE_WATCHERS=<bool>
                       Set file-watcher tuning value
  {filter_var}=<filter> Set tracing filter (e.g. vandrel=debug)
  NO_COLOR=1           Disable colored output
)TEXT";

} // namespace

std::string render_help_text(std::string_view program_name) {
  const std::string composed =
      fmt::format(fmt::runtime(kHelpTemplate), fmt::arg("port", 9257),
                  fmt::arg("profiles", "auto, ga-lock, ga, ga_lock, prod, production, all"),
                  fmt::arg("filter_var", kGenericLogFilterVar));
  std::string out;
  // The extra room is only an estimate to save reallocations; the string still grows when a long
  // command name needs more.
  out.reserve(composed.size() + 256);
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = composed.find(kPlaceholder, pos);
    // Copies the text between two placeholders, or the whole tail when none is left. In "Usage:
    // __VANDREL_COMMAND_NAME__ [options]" taken alone, hit is 7, "Usage: " is copied and pos moves
    // on by 24 to 31; the next round finds nothing and appends " [options]".
    out.append(composed, pos, hit == std::string::npos ? std::string::npos : hit - pos);
    if (hit == std::string::npos) break;
    out += program_name;
    // pos indexes composed, not out, so the length of the inserted name plays no part. It can
    // reach at most composed.size(), where append still accepts it and adds nothing.
    pos = hit + kPlaceholder.size();
  }
  return out;
}

// The tag line is the version with a "v" in front, not a value looked up elsewhere, so the two
// cannot differ. The stream is not flushed here.
void print_version(std::string_view program_name, std::ostream& out) {
  out << program_name << ' ' << VANDREL_VERSION << '\n'
      << "Git tag: v" << VANDREL_VERSION << '\n'
      << "Parser: vandrel (recursive descent)\n";
}

} // namespace vandrel::app
