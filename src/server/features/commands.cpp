// The command calls of the core.
#include "server/features/commands.hpp"

#include "base/file_read.hpp"
#include "base/uri.hpp"
#include "config/folders/workspace_folder_state.hpp"
#include "config/store/config_store.hpp"
#include "ide/commands/path_gate.hpp"
#include "ide/critic/critic_analyzer.hpp"
#include "tools/child_process.hpp"
#include "tools/subprocess_runtime.hpp"
#include "server/core.hpp"

#include <memory>
#include <variant>

namespace vandrel::server {

namespace fs = std::filesystem;

// Gathers the roots in a fixed order, so the root path comes first when there is one. With root
// path /w and folders /w and /x, the roots are /w, /x. Without a config store the answer has no
// roots and default settings.
CommandWorkspace command_workspace(const Core& core) {
  CommandWorkspace workspace;
  const auto& store = core.config();
  if (!store) return workspace;
  // Each source is read under its own lock, released before the next.
  if (auto root = store->root_path()) workspace.roots.emplace_back(*root);
  for (const auto& uri : store->workspace_folder_uris()) {
    // A folder URI that maps to no file path adds no root; the remaining folders are still
    // gathered.
    auto path = base::uri_to_fs_path(uri);
    if (!path) continue;
    bool repeat = false;
    // The comparison runs over the roots accepted so far, the root path included, so the first
    // spelling of a folder is the one kept.
    for (const auto& root : workspace.roots) repeat = repeat || config::same_path(root, *path);
    if (!repeat) workspace.roots.push_back(std::move(*path));
  }
  workspace.config = store->workspace_config();
  return workspace;
}

// Judges the argument against the roots gathered earlier: a folder added after `command_workspace`
// ran counts only from the next gathering on.
base::Result<fs::path, std::string> command_file(const CommandWorkspace& workspace, std::string_view argument) {
  return ide::commands::resolve_command_path(workspace.roots, argument);
}

ide::commands::GoToTestAnswer go_to_test(const CommandWorkspace& workspace, const fs::path& file) {
  return ide::commands::go_to_test(workspace.roots, file);
}

std::optional<ide::commands::ModuleLookupAnswer> go_to_implementation(const CommandWorkspace& workspace,
                                                                      const fs::path& file) {
  // The file passed the gate; its size is still the checkout's to choose.
  auto text = base::read_regular_file(file, {.max_bytes = base::kMaxReadFileBytes, .truncate = true});
  // A failed read gives the same empty answer as a file with no module to go to; the caller cannot
  // tell the two apart.
  if (!text) return std::nullopt;
  return ide::commands::go_to_implementation(workspace.roots, file, text.value());
}

namespace {

ide::commands::RunContext run_context(const Core& core, const CommandWorkspace& workspace,
                                      const base::CancelToken& cancel) {
  // The context points into `workspace` and `core` and copies neither, so both must outlive it.
  // The runs below pass it as a temporary to a call that blocks until its child is done, which
  // keeps the pointers valid.
  return {&workspace.config, &core.environment(), cancel.flag()};
}

// A fresh analyzer for one command: severity 3, no profile of ours, its
// child in "/" with the variables perlcritic needs; none when perlcritic is
// not on the server's PATH.
std::unique_ptr<ide::critic::CriticAnalyzer> command_critic(const Core& core) {
  const auto path = core.environment().raw("PATH");
  // An unset PATH and a PATH without perlcritic end alike, in a null analyzer, which `run_critic`
  // hands on as a null pointer.
  if (!path || tools::find_on_path("perlcritic", *path).empty()) return nullptr;
  ide::critic::CriticConfig config;
  config.min_severity = 3;
  config.timeout_secs = ide::commands::kRunTimeoutSecs;
  auto runtime = tools::OsSubprocessRuntime::with_timeout(config.timeout_secs);
  // `with_timeout` returns a variant; when it holds anything but a runtime, the command goes on as
  // if perlcritic were not installed.
  if (!std::holds_alternative<tools::OsSubprocessRuntime>(runtime)) return nullptr;
  std::vector<std::pair<std::string, std::string>> env;
  // A variable the server does not have is left out, not passed on as an empty string. PATH is
  // certain to be there, since its absence returned above.
  for (const char* name : {"PATH", "HOME", "LANG", "LC_ALL", "PERL5LIB", "PERL_LOCAL_LIB_ROOT"})
    if (auto value = core.environment().raw(name)) env.emplace_back(name, std::string(*value));
  return std::make_unique<ide::critic::CriticAnalyzer>(
      std::move(config),
      std::make_shared<const tools::OsSubprocessRuntime>(std::get<tools::OsSubprocessRuntime>(std::move(runtime))),
      std::move(env), fs::path("/"));
}

} // namespace

base::Result<ide::commands::CriticCommandAnswer, std::string> run_critic(const Core& core,
                                                                         const CommandWorkspace& workspace,
                                                                         const std::optional<std::string>& argument,
                                                                         const base::CancelToken& cancel) {
  // A missing argument goes through the same refusal wrapper as a path the gate turns down, so
  // both reach the caller as the error side of the result.
  if (!argument) return ide::commands::critic_gate_refusal(std::string(kMissingFilePathArgument));
  auto file = command_file(workspace, *argument);
  if (!file) return ide::commands::critic_gate_refusal(file.error());
  // Made only after the path is accepted, so a refused argument costs no PATH search.
  const auto external = command_critic(core);
  // The path as the argument spells it goes along beside the canonical one; when the argument
  // yields none, the canonical path fills both places.
  const auto named = ide::commands::named_command_path(*argument);
  return ide::commands::run_critic(file.value(), named.value_or(file.value()), external.get(), cancel.flag());
}

RunAnswer run_file(const Core& core, const CommandWorkspace& workspace, const fs::path& file,
                   const base::CancelToken& cancel) {
  return ide::commands::run_file(run_context(core, workspace, cancel), file);
}

RunAnswer run_test_sub(const Core& core, const CommandWorkspace& workspace, const fs::path& file,
                       const std::string& subroutine, const base::CancelToken& cancel) {
  return ide::commands::run_test_sub(run_context(core, workspace, cancel), file, subroutine);
}

// Returns a plain result where the two runs above return one that can fail, so there is no error
// text to look for here.
ide::commands::CommandRunResult run_tests(const Core& core, const CommandWorkspace& workspace, const fs::path& file,
                                          const base::CancelToken& cancel) {
  return ide::commands::run_tests(run_context(core, workspace, cancel), file);
}

} // namespace vandrel::server
