// The core's calls for `workspace/executeCommand`: the workspace the
// commands see (roots and a settings copy, gathered per request) and each
// command's work on plain records. Nothing here holds a lock while a file is
// read or a child runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.hpp"
#include "base/result.hpp"
#include "config/settings/workspace_config.hpp"
#include "ide/commands/critic_command.hpp"
#include "ide/commands/go_to.hpp"
#include "ide/commands/path_gate.hpp"
#include "ide/commands/run_commands.hpp"

namespace vandrel::server {

class Core;

using ide::commands::kMissingFilePathArgument;

// The roots a command's file must lie in: the root path `initialize` chose,
// then every workspace folder's path (a repeat of an earlier root dropped);
// and a copy of the workspace settings.
struct CommandWorkspace {
  std::vector<std::filesystem::path> roots;
  config::WorkspaceConfig config;
};

CommandWorkspace command_workspace(const Core& core);

// The canonical path of the file a command argument names, or the gate's
// refusal text.
base::Result<std::filesystem::path, std::string> command_file(const CommandWorkspace& workspace,
                                                              std::string_view argument);

// The test file of a module (its candidates when none exists).
ide::commands::GoToTestAnswer go_to_test(const CommandWorkspace& workspace, const std::filesystem::path& file);
// The workspace module the file uses first; none when the file cannot be
// read, has no project root or uses none.
std::optional<ide::commands::ModuleLookupAnswer> go_to_implementation(const CommandWorkspace& workspace,
                                                                      const std::filesystem::path& file);

// The runs. Each blocks while its child runs (at most 30 seconds per
// child); a set `cancel` kills the child. The error text of `run_file` and
// `run_test_sub` says no interpreter could be found.
using RunAnswer = base::Result<ide::commands::CommandRunResult, std::string>;
RunAnswer run_file(const Core& core, const CommandWorkspace& workspace, const std::filesystem::path& file,
                   const base::CancelToken& cancel);
RunAnswer run_test_sub(const Core& core, const CommandWorkspace& workspace, const std::filesystem::path& file,
                       const std::string& subroutine, const base::CancelToken& cancel);
ide::commands::CommandRunResult run_tests(const Core& core, const CommandWorkspace& workspace,
                                          const std::filesystem::path& file, const base::CancelToken& cancel);

// The critic's findings on the file `argument` names (none: no argument),
// or the command's refusal text.
base::Result<ide::commands::CriticCommandAnswer, std::string> run_critic(const Core& core,
                                                                         const CommandWorkspace& workspace,
                                                                         const std::optional<std::string>& argument,
                                                                         const base::CancelToken& cancel);

} // namespace vandrel::server
