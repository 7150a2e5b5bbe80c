// Running a workspace file for the commands: the file itself under the
// configured perl, one of its subroutines, or the file as a test under the
// first test runner found. Every child runs through the timed runner of
// `tools/` (30 seconds, null input, its process group ended with it) and
// can be stopped early through `cancel`.
// Stateless; blocks the calling thread while the child runs.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "config/perl_env/environment.hpp"
#include "config/settings/workspace_config.hpp"

namespace vandrel::ide::commands {

inline constexpr std::uint64_t kRunTimeoutSecs = 30;

// What a run answers: a program's result, or a launch failure (a program
// that did not run to its end: `success` false, `output` empty, `error` the
// failure, `extra_key` "command" naming the program).
struct CommandRunResult {
  bool success = false;
  std::string output;
  std::optional<std::string> error; // none on success
  std::string extra_key;            // "", "command" or "subroutine"
  std::string extra_value;
};

struct RunContext {
  const config::WorkspaceConfig* config = nullptr; // the interpreter and `usePerl5lib`
  const config::Environment* environment = nullptr; // the server's, read once
  const std::atomic<bool>* cancel = nullptr;
};

// "perl -- FILE"; the error text when no interpreter is configured or found.
base::Result<CommandRunResult, std::string> run_file(const RunContext& context, const std::filesystem::path& file);
// "perl -e SCRIPT -- FILE SUB": loads the file and calls the subroutine.
base::Result<CommandRunResult, std::string> run_test_sub(const RunContext& context, const std::filesystem::path& file,
                                                         const std::string& subroutine);
// A test file under yath or prove ("-v FILE"), anything else under perl;
// the next runner only when one could not be started.
CommandRunResult run_tests(const RunContext& context, const std::filesystem::path& file);

// Whether a path reads as a test ("*.t", a "/t/" folder, or "test" anywhere).
bool looks_like_test(const std::filesystem::path& file);

} // namespace vandrel::ide::commands
