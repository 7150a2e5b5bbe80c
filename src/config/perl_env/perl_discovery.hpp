// Finding the Perl interpreter: perlbrew and plenv installations, the PATH
// search with the PREFIX and Termux fall-backs, and the tool chain in
// effect for a workspace configuration. Every variable comes from the given
// environment at the moment of the call; nothing is cached, nothing logged.
#pragma once

#include "base/result.hpp"
#include "config/perl_env/environment.hpp"
#include "config/settings/workspace_config.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace vandrel::config {

// HOME, else USERPROFILE, else TMPDIR (taken even when empty), else "/tmp".
std::filesystem::path home_dir(const Environment& env);

// root/perls/$PERLBREW_PERL/bin/perl, root being PERLBREW_ROOT or
// ~/perl5/perlbrew, when it is a regular file.
std::optional<std::filesystem::path> detect_perlbrew_perl(const Environment& env);
// root/versions/$PLENV_VERSION/bin/perl, root being PLENV_ROOT or ~/.plenv.
std::optional<std::filesystem::path> detect_plenv_perl(const Environment& env);

// The "perl binary not found" text with its installation hints.
extern const char* const kPerlNotFoundMessage;

// The first regular file `perl` in an absolute PATH entry, else
// $PREFIX/bin/perl, else the Termux location.
base::Result<std::filesystem::path, std::string> resolve_perl_path(const Environment& env);

struct PerlToolchainProfile {
  std::filesystem::path perl;

  // `perl_path` when set and not empty (unchecked), else perlbrew, plenv,
  // then the PATH search; none when all fail.
  static std::optional<PerlToolchainProfile> resolve(const WorkspaceConfig& config, const Environment& env);
};

} // namespace vandrel::config
