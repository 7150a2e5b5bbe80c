// Pushed editor settings (`workspace/didChangeConfiguration`): applying the
// `perl` section to the server-wide records and to every folder (rebuilt
// from defaults and project file first).
// The caller takes each record's lock around the step that touches it.
#pragma once

#include "config/folders/workspace_folder_state.hpp"
#include "config/settings/server_config.hpp"
#include "config/settings/settings_section.hpp"
#include "config/settings/workspace_config.hpp"

#include <span>

namespace vandrel::config {

// Each folder's `WorkspaceConfig` rebuilt: defaults, project file, section.
void rebuild_folder_configs(std::span<WorkspaceFolderState> folders, const SettingsSection& section);

struct PushedSettingsOutcome {
  bool critic_changed = false; // reset the critic analyzers and their warning sets
};

// All steps on records the caller has already locked (or owns).
PushedSettingsOutcome apply_pushed_settings(ServerConfig& server, WorkspaceConfig& server_wide,
                                            std::span<WorkspaceFolderState> folders, const SettingsSection& section);

} // namespace vandrel::config
