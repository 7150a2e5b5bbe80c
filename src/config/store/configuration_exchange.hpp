// The `workspace/configuration` exchange in both directions: the request the
// server sends for the `perl` section (global item, then one per folder),
// applying the answer to the folders, and the server's own answer to an
// editor's request (dotted keys to current values).
// Plain functions: the caller holds the folder-list lock while applying an
// answer, and the record's lock while reading a value.
#pragma once

#include "config/settings/server_config.hpp"
#include "config/settings/workspace_config.hpp"
#include "config/folders/workspace_folder_state.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
// the list is skipped. `values` must be the answer's array.
void apply_workspace_configuration_results(std::span<WorkspaceFolderState> folders,
                                           std::span<const std::string> folder_uris, bool includes_global_item,
                                           const nlohmann::json& values, std::int64_t request_id);

// Whether a section is read from the server-wide `WorkspaceConfig`.
bool is_workspace_section(std::string_view section);
// The value of a dotted key: from `ServerConfig` for the server keys, from
// `WorkspaceConfig` for "perl.workspace.*"; null for any other section.
nlohmann::json server_section_value(std::string_view section, const ServerConfig& config);
nlohmann::json workspace_section_value(std::string_view section, const WorkspaceConfig& config);

} // namespace vandrel::config
