// Interpreter discovery: fixed layouts of perlbrew and plenv, then PATH.
#include "config/perl_env/perl_discovery.hpp"

#include "base/utf8.hpp"

#include <system_error>

namespace vandrel::config {
namespace fs = std::filesystem;
namespace {

// Finds a Perl interpreter by building candidate paths from environment values and taking the
// first that is a regular file. The check uses the error-code overload, so a missing or unreadable
// path counts as no match instead of throwing. A shared helper handles both version managers, and
// the tool chain lookup tries them before the PATH search. Files are only looked at, not run.
bool regular_file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The version variable decides whether the manager is considered at all; without it the root is
// not even read. With `PLENV_VERSION=5.36.0`, `HOME=/home/u` and no `PLENV_ROOT`, the candidate is
// `/home/u/.plenv/versions/5.36.0/bin/perl`.
std::optional<fs::path> detect_version_manager_perl(const Environment& env, std::string_view version_var,
                                                    std::string_view root_var, const fs::path& default_root,
                                                    std::string_view versions_dir) {
  const auto version = env.set_value(version_var);
  if (!version) return std::nullopt;
  fs::path root;
  if (auto r = env.set_value(root_var)) root = fs::path(std::string(*r));
  else root = default_root;
  fs::path candidate = root / std::string(versions_dir) / std::string(*version) / "bin" / "perl";
  if (regular_file_exists(candidate)) return candidate;
  return std::nullopt;
}

} // namespace

const char* const kPerlNotFoundMessage =
    "perl binary not found on PATH. Install Perl via https://strawberryperl.com/ (Windows), `brew install perl` "
    "(macOS), your distro package manager, or `pkg install perl` on Termux, then add it to PATH.";

fs::path home_dir(const Environment& env) {
  if (auto h = env.set_value("HOME")) return fs::path(std::string(*h));
  if (auto h = env.set_value("USERPROFILE")) return fs::path(std::string(*h));
  if (auto t = env.raw("TMPDIR")) return fs::path(std::string(*t));
  return fs::path("/tmp");
}

std::optional<fs::path> detect_perlbrew_perl(const Environment& env) {
  return detect_version_manager_perl(env, "PERLBREW_PERL", "PERLBREW_ROOT", home_dir(env) / "perl5" / "perlbrew",
                                     "perls");
}

std::optional<fs::path> detect_plenv_perl(const Environment& env) {
  return detect_version_manager_perl(env, "PLENV_VERSION", "PLENV_ROOT", home_dir(env) / ".plenv", "versions");
}

base::Result<fs::path, std::string> resolve_perl_path(const Environment& env) {
  // A PATH that is not valid UTF-8 is skipped as a whole, and the search goes on with PREFIX.
  if (auto path = env.raw("PATH"); path && base::is_valid_utf8(*path)) {
    std::size_t start = 0;
    // `end` is clamped to the size, so the last entry moves `start` one past it and ends the loop:
    // for `/a:/b` (size 5) `start` is 0, 3, then 6. An empty PATH or a trailing colon yields one
    // empty entry, which is skipped.
    while (start <= path->size()) {
      std::size_t end = path->find(':', start);
      if (end == std::string_view::npos) end = path->size();
      const std::string_view dir = path->substr(start, end - start);
      // Relative entries are passed over, so the result does not depend on the server's working
      // directory.
      if (!dir.empty() && dir.front() == '/') {
        fs::path candidate = fs::path(std::string(dir)) / "perl";
        if (regular_file_exists(candidate)) return candidate;
      }
      start = end + 1;
    }
  }
  if (auto prefix = env.set_value("PREFIX")) {
    fs::path candidate = fs::path(std::string(*prefix)) / "bin" / "perl";
    if (regular_file_exists(candidate)) return candidate;
  }
  fs::path termux = fs::path("/data/data/com.termux/files/usr/bin") / "perl";
  if (regular_file_exists(termux)) return termux;
  return base::Err(std::string(kPerlNotFoundMessage));
}

std::optional<PerlToolchainProfile> PerlToolchainProfile::resolve(const WorkspaceConfig& config,
                                                                  const Environment& env) {
  // A configured path ends the search even if no such file exists; discovery does not step in for
  // a wrong setting.
  if (config.perl_path && !config.perl_path->empty()) return PerlToolchainProfile{fs::path(*config.perl_path)};
  if (auto p = detect_perlbrew_perl(env)) return PerlToolchainProfile{std::move(*p)};
  if (auto p = detect_plenv_perl(env)) return PerlToolchainProfile{std::move(*p)};
  // The error text is dropped here; a caller that wants to show the installation hints must call
  // `resolve_perl_path` itself.
  auto found = resolve_perl_path(env);
  if (found) return PerlToolchainProfile{std::move(*found)};
  return std::nullopt;
}

} // namespace vandrel::config
