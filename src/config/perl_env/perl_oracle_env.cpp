// Child environments for Perl processes: which interpreter, which directory,
// which variables.
#include "config/perl_env/perl_oracle_env.hpp"

#include "config/perl_env/perl_discovery.hpp"

#include <system_error>

namespace vandrel::config {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Describes how a Perl child is started (program, directory, timeout, which variables pass) and
// turns that description into a command. The two probe factories return none without an
// interpreter, while the perldoc factory falls back to a bare name and so yields a record either
// way. into_command begins with a blank command and lets configure_command fill in its variables
// and directory. The timeout stays in the record and is not copied into the command.
std::optional<fs::path> perldoc_binary_near_perl(const fs::path& perl) {
  const fs::path dir = perl.parent_path();
  // A bare `perl` has no parent directory, and joining an empty one with `perldoc` would look in
  // the server's current directory.
  if (dir.empty()) return std::nullopt;
  fs::path candidate = dir / "perldoc";
  std::error_code ec;
  // The error_code form makes a failed lookup count as no match instead of throwing.
  if (fs::is_regular_file(candidate, ec)) return candidate;
  return std::nullopt;
}

std::optional<PerlOracleEnv> PerlOracleEnv::for_startup_inc_probe(const WorkspaceConfig& config,
                                                                  const Environment& env) {
  auto profile = PerlToolchainProfile::resolve(config, env);
  if (!profile) return std::nullopt;
  PerlOracleEnv out;
  out.program = std::move(profile->perl);
  // The server often starts inside a checkout; the probe runs from the root
  // directory so nothing a checkout holds is the interpreter's `.`.
  out.working_dir = "/";
  out.timeout = 1s;
  out.pass_perl5lib = config.use_perl5lib;
  return out;
}

std::optional<PerlOracleEnv> PerlOracleEnv::for_language_probe(const WorkspaceConfig& config,
                                                               const fs::path& working_dir, const Environment& env) {
  auto profile = PerlToolchainProfile::resolve(config, env);
  if (!profile) return std::nullopt;
  PerlOracleEnv out;
  out.program = std::move(profile->perl);
  out.working_dir = working_dir;
  out.timeout = 30s;
  out.pass_perl5lib = config.use_perl5lib;
  return out;
}

PerlOracleEnv PerlOracleEnv::for_perldoc(const WorkspaceConfig& config, const fs::path& working_dir,
                                         const Environment& env) {
  std::optional<fs::path> program;
  if (config.perl_path && !config.perl_path->empty()) program = perldoc_binary_near_perl(*config.perl_path);
  // Also reached when the configured interpreter has no perldoc beside it. The first interpreter
  // found decides: if it lacks a perldoc too, the later sources are not tried.
  if (!program) {
    std::optional<fs::path> perl = detect_perlbrew_perl(env);
    if (!perl) perl = detect_plenv_perl(env);
    if (!perl) {
      if (auto found = resolve_perl_path(env)) perl = std::move(*found);
    }
    if (perl) program = perldoc_binary_near_perl(*perl);
  }
  PerlOracleEnv out;
  out.program = program ? std::move(*program) : fs::path("perldoc");
  out.working_dir = working_dir;
  out.timeout = 10s;
  out.extra_env.emplace(std::string("LC_ALL"), std::string(1, 'C'));
  out.pass_perl5lib = config.use_perl5lib;
  return out;
}

void PerlOracleEnv::configure_command(ChildCommand& command, const Environment& server_env) const {
  // Drops whatever the caller put in env, so extra variables belong in extra_env or after this
  // call.
  command.env.clear();
  const auto copy = [&](std::string_view name) {
    // A variable the server lacks is left out, not passed as empty.
    if (auto v = server_env.raw(name)) command.env.emplace_back(std::string(name), std::string(*v));
  };
  copy("PATH");
  if (pass_perl5lib) copy("PERL5LIB");
  if (pass_perl5opt) copy("PERL5OPT");
  if (pass_local_lib) {
    copy("PERL_LOCAL_LIB_ROOT");
    copy("PERL_LOCAL_LIB_PREFIX");
  }
  for (const auto& entry : extra_env) {
    // Keeps one entry per name and lets the extra value win: a PATH in extra_env replaces the one
    // copied above.
    std::erase_if(command.env, [&](const auto& kv) { return kv.first == entry.first; });
    command.env.emplace_back(entry.first, entry.second);
  }
  command.working_dir = working_dir;
}

ChildCommand PerlOracleEnv::into_command(const Environment& server_env) const {
  ChildCommand command;
  command.program = program.string();
  configure_command(command, server_env);
  return command;
}

} // namespace vandrel::config
