// --doctor [DIR]: a read-only account of how the server would find Perl
// modules for one workspace: the interpreter and its version, the project
// file, PERL5LIB, and every configured and effective include root with its
// status. Starts no server, changes nothing, scans no workspace file.
#pragma once

#include "config/perl_env/environment.hpp"
#include "config/settings/workspace_config.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::app {

// One include root as the report shows it.
struct PathReport {
  std::string raw;         // as configured or produced
  std::string resolved;    // made absolute
  std::string_view source; // "default includePaths", ".vandrel.toml include_paths", "PERL5LIB", "effective include path"
  std::string_view status; // "exists", "missing", "not a directory", "unsafe: outside workspace", "unsafe: invalid path"

  bool operator==(const PathReport&) const = default;
};

struct DoctorReport {
  std::string workspace_root; // canonical
  std::vector<std::string> perl5lib_paths;
  std::vector<PathReport> configured_paths;
  std::vector<PathReport> effective_paths;
  std::string_view system_inc_status = "disabled";
  std::optional<std::string> perl_path;
  std::optional<std::string> perl_version;
  std::optional<std::string> perl_error;
  std::string_view perl_source = "PATH";
  std::string_view include_source = "default includePaths";
  bool project_config_missing = true;
  bool use_perl5lib = true;
  config::Perl5libPrecedence perl5lib_precedence = config::Perl5libPrecedence::Prepend;
};

inline constexpr std::string_view kPerl5libSource = "PERL5LIB";

// Resolves `path_text` (against the current directory `cwd` for PERL5LIB
// entries, against the workspace root otherwise) and tests it. A relative
// root that does not come from PERL5LIB must stay inside the workspace; it
// is refused without an existence test when it does not.
PathReport path_report_with_raw(const std::string& workspace_root, const std::string& path_text,
                                const std::string& raw, std::string_view source, const std::string& cwd);

// The comparison form that matches an effective root to its source: trimmed,
// "." components and repeated or trailing separators dropped, ".." kept;
// "." when nothing is left; empty stays empty.
std::string normalized_path_text(std::string_view text);

// The whole report, ending with a line feed.
std::string render_report(const DoctorReport& report);

// Prints the report (status 0) or one error line on `err` (status 1).
int run_doctor(const std::string& directory, const config::Environment& env, std::ostream& out, std::ostream& err);

} // namespace vandrel::app
