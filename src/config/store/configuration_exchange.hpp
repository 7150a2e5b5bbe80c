// The server's `workspace/configuration` pull as the records see it: what a
// pending request remembers (its folders, in the order of its items, after
// the global item), how old an answer may be, and applying an answer's
// items to the folders. The messages themselves are the protocol side's
// (lsp/config/configuration_messages.hpp).
// Plain functions: the caller holds the folder-list lock while applying an
// answer.
#pragma once

#include "config/folders/workspace_folder_state.hpp"
#include "config/settings/settings_section.hpp"
#include "config/settings/workspace_config.hpp"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vandrel::config {

struct PendingWorkspaceConfigurationRequest {
  std::vector<std::string> folder_uris; // in the order of the request's folder items
  std::chrono::steady_clock::time_point sent_at;
  bool includes_global_item = true;
};

// Answers older than this are ignored (exactly 30 s still counts).
inline constexpr std::chrono::seconds kConfigurationAnswerMaxAge{30};

// Defaults, then the folder's project `perl` table.
WorkspaceConfig folder_base_workspace_config(const WorkspaceFolderState& folder);

// Rebuilds each answered folder's `WorkspaceConfig`: defaults, project
// file, the global item (value 0), then the folder's own item. A folder
// without an item keeps the earlier layers (logged); a folder no longer in
// the list is skipped. `values`: the items of the answer's array.
void apply_workspace_configuration_results(std::span<WorkspaceFolderState> folders,
                                           std::span<const std::string> folder_uris, bool includes_global_item,
                                           SettingsItems values, std::int64_t request_id);

} // namespace vandrel::config
