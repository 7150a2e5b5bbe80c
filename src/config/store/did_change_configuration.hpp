// Pushed editor settings (`workspace/didChangeConfiguration`): finding the
// `perl` section in the notification, deciding whether the critic settings
// changed, and applying the section to the server-wide records and to every
// folder (rebuilt from defaults and project file first).
// The caller takes each record's lock around the step that touches it.
#pragma once

#include "config/settings/server_config.hpp"
#include "config/settings/workspace_config.hpp"
#include "config/folders/workspace_folder_state.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>

namespace vandrel::config {

// Whether the section changes any of the seven settings the critic
// analyzers are built from (perlcritic enabled, severity, profile, theme;
// critic profile, include, exclude), compared as sent.
bool critic_settings_changed(const ServerConfig& current, const nlohmann::json& section);

// Each folder's `WorkspaceConfig` rebuilt: defaults, project file, section.
void rebuild_folder_configs(std::span<WorkspaceFolderState> folders, const nlohmann::json& section);

struct PushedSettingsOutcome {
  bool critic_changed = false; // reset the critic analyzers and their warning sets
};

// All steps on records the caller has already locked (or owns).
PushedSettingsOutcome apply_pushed_settings(ServerConfig& server, WorkspaceConfig& server_wide,
                                            std::span<WorkspaceFolderState> folders, const nlohmann::json& section);

} // namespace vandrel::config
