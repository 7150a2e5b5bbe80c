// `PerlOracleEnv`: the controlled environment of every Perl child process.
// A child gets PATH, optionally PERL5LIB, PERL5OPT and the local::lib
// variables, and the record's extra variables; nothing else of the server's
// environment. Built per run; stateless functions.
#pragma once

#include "config/perl_env/child_process.hpp"
#include "config/perl_env/environment.hpp"
#include "config/settings/workspace_config.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vandrel::config {

struct PerlOracleEnv {
  std::filesystem::path program;
  std::filesystem::path working_dir;
  std::chrono::milliseconds timeout{0};
  std::map<std::string, std::string> extra_env; // set after the passed ones, in key order
  bool pass_perl5lib = false;
  bool pass_perl5opt = false;
  bool pass_local_lib = false;

  // The interpreter in the root directory (never a checkout's), 1 second;
  // none without an interpreter.
  static std::optional<PerlOracleEnv> for_startup_inc_probe(const WorkspaceConfig& config, const Environment& env);
  // The interpreter in `working_dir`, 30 seconds; none without an interpreter.
  static std::optional<PerlOracleEnv> for_language_probe(const WorkspaceConfig& config,
                                                         const std::filesystem::path& working_dir,
                                                         const Environment& env);
  // `perldoc` beside the configured or discovered interpreter, else the bare
  // name; LC_ALL=C; 10 seconds.
  static PerlOracleEnv for_perldoc(const WorkspaceConfig& config, const std::filesystem::path& working_dir,
                                   const Environment& env);

  // Replaces the command's environment with the controlled one (from the
  // server's environment `server_env`) and sets its working directory.
  void configure_command(ChildCommand& command, const Environment& server_env) const;
  // A command for `program` with `configure_command` applied; the caller
  // adds the arguments.
  ChildCommand into_command(const Environment& server_env) const;
};

// The `perldoc` beside an interpreter path when it is a regular file.
std::optional<std::filesystem::path> perldoc_binary_near_perl(const std::filesystem::path& perl);

} // namespace vandrel::config
