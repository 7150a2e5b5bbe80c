// Applying a loaded project file: its editor settings onto `ServerConfig`
// (through the same normalisers as the editor's settings) and its `perl`
// table onto a folder's fresh `WorkspaceConfig`. A project file inside a
// workspace is untrusted: the keys that choose secrets or programs (AI
// enablement, endpoint, key variable, header, prefix; perltidy arguments
// and profile) are ignored there and come only from the editor.
// The caller holds the folder-list lock, then the `ServerConfig` lock.
#pragma once

#include "config/folders/workspace_folder_state.hpp"
#include "config/project/project_config.hpp"
#include "config/reporting/user_messages.hpp"
#include "config/settings/server_config.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::config {

enum class ProjectFileTrust : std::uint8_t {
  Workspace, // a file in a workspace folder: the protected keys are ignored
  UserOwned, // the user's own file outside the workspace: every key applies
};

// The dotted names of the protected keys the file set and that were not
// applied, in table order.
std::vector<std::string> apply_project_to_server_config(ServerConfig& config, const ProjectConfig& project,
                                                        ProjectFileTrust trust = ProjectFileTrust::Workspace);

// Defaults with the project's `perl` table: include paths when its list is
// not empty, `use_perl5lib` and the precedence when given.
WorkspaceConfig workspace_config_from_project(const ProjectConfig* project);

// What loading one folder's project file did.
struct ProjectFolderOutcome {
  ProjectConfigLoad::Kind kind = ProjectConfigLoad::Kind::Absent;
  std::optional<UserMessage> warning; // when Failed: show it to the user
  std::vector<std::string> ignored_keys;
};

// Loads the folder's project file (only when it has a recorded root path)
// and applies it: on Loaded the folder keeps the record, `server` takes its
// settings and the folder's `WorkspaceConfig` is rebuilt; Absent and Failed
// change nothing. Logs as it goes. `apply_to_server` applies the file to the
// server-wide settings (taking their lock only for that).
using ServerSettingsApplier = std::function<std::vector<std::string>(const ProjectConfig&)>;
ProjectFolderOutcome load_and_apply_project_config_for_folder(WorkspaceFolderState& folder,
                                                              const ServerSettingsApplier& apply_to_server);
ProjectFolderOutcome load_and_apply_project_config_for_folder(WorkspaceFolderState& folder, ServerConfig& server);

} // namespace vandrel::config
