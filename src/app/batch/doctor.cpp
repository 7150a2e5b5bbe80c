// The set-up doctor. Everything it prints is worked out once into a
// `DoctorReport`; the only child it starts is the chosen interpreter's
// version probe, with nothing of our environment but PATH and a 5 s limit.
#include "app/batch/doctor.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "config/perl_env/perl_discovery.hpp"
#include "config/perl_env/perl_oracle_env.hpp"
#include "config/project/project_config.hpp"
#include "parser/support/path_security.hpp"
#include "tools/command_timeout.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <utility>

namespace vandrel::app {
namespace fs = std::filesystem;
namespace {

// Resolves the workspace directory, merges its project file over the defaults, finds and probes
// Perl, classifies the include roots and prints the result. run_doctor drives these steps; a bad
// directory or project file ends it with status 1 before any report, while a missing interpreter
// or failed probe is stored in the DoctorReport and printed with status 0. The settings must be
// merged before the path steps, which read them. path_report_with_raw judges one root,
// normalized_path_text ties effective roots to their origin, and render_report only formats.
constexpr std::uint64_t kVersionProbeSeconds = 5;
// The reports keep source and status as string views, so labels such as this one need static
// storage.
constexpr std::string_view kProjectIncludeSource = ".vandrel.toml include_paths";

// The test avoids a doubled separator when the directory is the root: "/" and "lib" give "/lib",
// "/w" and "lib" give "/w/lib".
std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string_view existence_status(const std::string& path) {
  struct stat st {};
  // Every stat failure reads as "missing", a denied search permission included. Links are
  // followed, so a link to a directory "exists".
  if (::stat(path.c_str(), &st) != 0) return "missing";
  return S_ISDIR(st.st_mode) ? "exists" : "not a directory";
}

std::string exit_description(const tools::CommandOutput& output) {
  if (output.signal != 0) return "signal: " + std::to_string(output.signal);
  return "exit status: " + std::to_string(output.exit_code);
}

// The interpreter and how it was found, or the lookup's error.
void find_perl(const config::Environment& env, DoctorReport& report) {
  // The order is the precedence: perlbrew, then plenv, then PATH. The first hit returns, and the
  // later lookups are not tried.
  if (auto perl = config::detect_perlbrew_perl(env)) {
    report.perl_path = perl->string();
    report.perl_source = "perlbrew";
    return;
  }
  if (auto perl = config::detect_plenv_perl(env)) {
    report.perl_path = perl->string();
    report.perl_source = "plenv";
    return;
  }
  // Set before the lookup, so a failure is still reported with its source, as "Perl: not found
  // (PATH)".
  report.perl_source = "PATH";
  auto found = config::resolve_perl_path(env);
  if (found) report.perl_path = found.value().string();
  else report.perl_error = found.error();
}

void probe_version(const config::Environment& env, DoctorReport& report) {
  config::PerlOracleEnv oracle; // passes PATH alone: no PERL5LIB, PERL5OPT or local::lib
  // Needs perl_path to hold a value; run_doctor calls this function only then.
  oracle.program = *report.perl_path;
  oracle.working_dir = "/";
  tools::ChildCommand command = oracle.into_command(env);
  command.args = {"-e", "print $^V"};
  command.own_group = true;
  auto ran = tools::run_command_with_timeout(std::move(command), kVersionProbeSeconds);
  // This error comes from the runner itself and leaves no output to inspect. Below, output exists
  // but success() may still be false, and the message is then built from the exit status and
  // stderr.
  if (!ran) {
    report.perl_error = ran.error();
    return;
  }
  const tools::CommandOutput& output = ran.value();
  if (output.success()) {
    // The copy into std::string happens in the same expression as the conversion, while the text
    // that trim looks into is alive. Blank output gives an empty version, which render_report
    // shows as not available.
    report.perl_version = std::string(base::trim(base::lossy_utf8(output.stdout_text), base::unicode_white_space));
    return;
  }
  std::string error = "version probe exited with " + exit_description(output);
  const std::string stderr_text(base::trim(base::lossy_utf8(output.stderr_text), base::unicode_white_space));
  if (!stderr_text.empty()) error += "; stderr: " + stderr_text;
  report.perl_error = std::move(error);
}

void render_path_reports(std::string& out, const std::vector<PathReport>& reports) {
  if (reports.empty()) {
    out += "  (none)\n";
    return;
  }
  for (const PathReport& r : reports) {
    // A line reads, for example, "  - /w/lib (.vandrel.toml include_paths, exists; raw: lib)".
    out += "  - " + r.resolved + " (" + std::string(r.source) + ", " + std::string(r.status) + "; raw: " + r.raw +
           ")\n";
  }
}

std::string current_directory() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  // With "." as fallback, a relative PERL5LIB entry "lib" is shown as "./lib" instead of ending
  // the report.
  return ec ? std::string(".") : cwd.string();
}

} // namespace

PathReport path_report_with_raw(const std::string& workspace_root, const std::string& path_text,
                                const std::string& raw, std::string_view source, const std::string& cwd) {
  PathReport report;
  report.raw = raw;
  report.source = source;
  const bool absolute = !path_text.empty() && path_text.front() == '/';
  // The origin is recognized by the label's text, so callers must pass kPerl5libSource for
  // environment entries; another label makes a relative path resolve against the workspace.
  const bool from_perl5lib = source == kPerl5libSource;
  // With workspace /w and current directory /home, "lib" becomes /home/lib when it comes from
  // PERL5LIB and /w/lib otherwise; "/opt/lib" stays as it is in both cases.
  if (absolute) report.resolved = path_text;
  else report.resolved = join(from_perl5lib ? cwd : workspace_root, path_text);
  // Absolute roots and PERL5LIB entries skip the confinement test and go straight to the existence
  // test.
  if (!absolute && !from_perl5lib) {
    auto confined = parser::validate_workspace_path(fs::path(path_text), fs::path(workspace_root));
    // resolved is already filled in, so a refused root still appears in the report with its full
    // path.
    if (!confined) {
      report.status = confined.error().kind == parser::WorkspacePathError::Kind::InvalidCharacters
                          ? "unsafe: invalid path"
                          : "unsafe: outside workspace";
      return report;
    }
  }
  report.status = existence_status(report.resolved);
  return report;
}

std::string normalized_path_text(std::string_view text) {
  const std::string_view trimmed = base::trim(text, base::unicode_white_space);
  if (trimmed.empty()) return {};
  std::string out;
  // The leading slash is kept apart from the components, so "/lib" and "lib" stay different keys.
  if (trimmed.front() == '/') out = "/";
  std::size_t i = 0;
  // Empty parts stand for repeated or trailing separators and are dropped: " ./lib//Foo/ " becomes
  // "lib/Foo". The bound includes size() because a trailing slash leaves i exactly there; substr
  // then yields an empty part and the next step ends the loop.
  while (i <= trimmed.size()) {
    const std::size_t slash = std::min(trimmed.find('/', i), trimmed.size());
    const std::string_view part = trimmed.substr(i, slash - i);
    if (!part.empty() && part != ".") {
      // The check on the last character keeps an absolute path from starting with two slashes.
      if (!out.empty() && out.back() != '/') out += '/';
      out.append(part);
    }
    i = slash + 1;
  }
  if (out.empty()) return ".";
  return base::lossy_utf8(out);
}

std::string render_report(const DoctorReport& r) {
  std::string out = "vandrel doctor\n===============\n\n";
  out += "Workspace: " + r.workspace_root + "\n";
  out += std::string("Project config: ") +
         (r.project_config_missing ? "not found, using defaults" : "loaded .vandrel.toml") + "\n";
  if (r.perl_path) out += "Perl: " + *r.perl_path + " (" + std::string(r.perl_source) + ")\n";
  else out += "Perl: not found (" + std::string(r.perl_source) + ")\n";
  // An empty version falls through to the error, then to the plain text. When no interpreter was
  // found, the lookup's error is the one shown here.
  if (r.perl_version && !r.perl_version->empty()) out += "Perl version: " + *r.perl_version + "\n";
  else if (r.perl_error) out += "Perl version: not available: " + *r.perl_error + "\n";
  else out += "Perl version: not available\n";
  const std::string count = std::to_string(r.perl5lib_paths.size());
  // The empty case comes first and hides the use_perl5lib setting. It also covers a PERL5LIB value
  // that is not valid UTF-8, since run_doctor leaves the list empty then.
  if (r.perl5lib_paths.empty()) out += "PERL5LIB: environment empty\n";
  else if (r.use_perl5lib) out += "PERL5LIB: enabled, " + count + " environment path(s) participate\n";
  else out += "PERL5LIB: disabled by config, " + count + " environment path(s) ignored\n";
  out += "PERL5LIB precedence: " + std::string(config::perl5lib_precedence_name(r.perl5lib_precedence)) + "\n\n";
  out += "Configured includePaths:\n";
  render_path_reports(out, r.configured_paths);
  out += "\nEffective @INC roots:\n";
  render_path_reports(out, r.effective_paths);
  out += "\nSystem @INC: " + std::string(r.system_inc_status) + "\n\n";
  out += "Module lookup example:\n"
         "  use Foo::Bar; searches Foo/Bar.pm under the effective roots above, in order.\n\n";
  out += "Next steps:\n"
         "  - Add missing project module roots to .vandrel.toml [perl].include_paths.\n"
         "  - Set PERL5LIB or use_perl5lib intentionally; doctor reports whether it participates.\n"
         "  - Fix roots marked unsafe; module resolution ignores relative roots that escape the workspace.\n"
         "  - Editor-only settings may still override this CLI report after initialization.\n\n";
  out += "Claim boundary:\n"
         "  Read-only CLI report. It does not start the LSP, mutate config, scan the workspace, or apply "
         "editor-specific settings.\n";
  return out;
}

int run_doctor(const std::string& directory, const config::Environment& env, std::ostream& out, std::ostream& err) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) {
    if (errno == ENOENT) err << directory << ": directory not found\n";
    else err << directory << ": cannot access directory: " << std::strerror(errno) << '\n';
    err.flush();
    return 1;
  }
  if (!S_ISDIR(st.st_mode)) {
    err << directory << ": not a directory\n";
    err.flush();
    return 1;
  }
  std::error_code ec;
  // Makes the root absolute with links resolved, so an argument such as "." gives full paths once
  // relative roots are joined to it.
  const fs::path root = fs::canonical(directory, ec);
  if (ec) {
    err << directory << ": cannot resolve directory: " << ec.message() << '\n';
    err.flush();
    return 1;
  }

  DoctorReport report;
  report.workspace_root = root.string();
  config::WorkspaceConfig workspace; // the doctor never probes the interpreter's own @INC
  const config::ProjectConfigLoad load = config::load_project_config(root);
  switch (load.kind) {
    case config::ProjectConfigLoad::Kind::Absent:
      break;
    // A project file that fails to load stops the run; the defaults are used only when the file is
    // absent.
    case config::ProjectConfigLoad::Kind::Failed:
      err << (root / config::kProjectFileName).string() << ": " << load.message << '\n';
      err.flush();
      return 1;
    case config::ProjectConfigLoad::Kind::Loaded: {
      report.project_config_missing = false;
      const config::ProjectPerlConfig& perl = load.config.perl;
      // Only settings present in the file replace defaults. An empty include_paths list counts as
      // not given: both the default paths and their "default includePaths" label stay.
      if (perl.use_perl5lib) workspace.use_perl5lib = *perl.use_perl5lib;
      if (perl.perl5lib_precedence) workspace.perl5lib_precedence = *perl.perl5lib_precedence;
      if (!perl.include_paths.empty()) {
        workspace.include_paths = perl.include_paths;
        report.include_source = kProjectIncludeSource;
      }
      break;
    }
  }
  report.use_perl5lib = workspace.use_perl5lib;
  report.perl5lib_precedence = workspace.perl5lib_precedence;

  if (auto value = env.raw("PERL5LIB"); value && base::is_valid_utf8(*value))
    report.perl5lib_paths = config::WorkspaceConfig::parse_perl5lib(*value);

  find_perl(env, report);
  if (report.perl_path) probe_version(env, report);

  const std::string cwd = current_directory();
  const std::string root_text = report.workspace_root;
  for (const std::string& path : workspace.include_paths)
    report.configured_paths.push_back(path_report_with_raw(root_text, path, path, report.include_source, cwd));

  std::vector<std::pair<std::string, std::string_view>> sources;
  const auto add_includes = [&] {
    for (const std::string& path : workspace.include_paths) sources.emplace_back(path, report.include_source);
  };
  const auto add_perl5lib = [&] {
    for (const std::string& path : report.perl5lib_paths) sources.emplace_back(path, kPerl5libSource);
  };
  // The order of sources follows the precedence because the search below stops at the first match.
  // If "lib" stands in both lists, append labels it with the include source, while the last branch
  // labels it PERL5LIB, which also makes it resolve against the current directory.
  if (!workspace.use_perl5lib) {
    add_includes();
  } else if (workspace.perl5lib_precedence == config::Perl5libPrecedence::Append) {
    add_includes();
    add_perl5lib();
  } else {
    add_perl5lib();
    add_includes();
  }
  for (const std::string& path : workspace.effective_include_paths(report.perl5lib_paths)) {
    const std::string key = normalized_path_text(path);
    // Kept when no source matches. As it differs from kPerl5libSource, a relative root is then
    // resolved in and confined to the workspace.
    std::string_view label = "effective include path";
    for (const auto& [text, source] : sources) {
      // Comparing normalized forms lets a configured "./lib/" match an effective "lib".
      if (normalized_path_text(text) == key) {
        label = source;
        break;
      }
    }
    report.effective_paths.push_back(path_report_with_raw(root_text, path, path, label, cwd));
  }
  report.system_inc_status = "disabled";

  out << render_report(report);
  out.flush();
  return 0;
}

} // namespace vandrel::app
