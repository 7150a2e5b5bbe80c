// Applying the answers to the server's `workspace/configuration` requests.
#include "config/store/configuration_exchange.hpp"

#include "config/project/project_apply.hpp"
#include "config/reporting/log.hpp"

namespace vandrel::config {

// Folder settings are not patched in place: each matched folder gets a new base built from its
// project table, the answer's items are laid over it, and the result replaces the old record, so
// nothing from an earlier answer lingers.
WorkspaceConfig folder_base_workspace_config(const WorkspaceFolderState& folder) {
  return workspace_config_from_project(folder.project_config ? &*folder.project_config : nullptr);
}

void apply_workspace_configuration_results(std::span<WorkspaceFolderState> folders,
                                           std::span<const std::string> folder_uris, bool includes_global_item,
                                           SettingsItems values, std::int64_t request_id) {
  if (folder_uris.empty() || folders.empty()) return;
  const bool global = includes_global_item && !values.empty();
  for (std::size_t i = 0; i < folder_uris.size(); ++i) {
    for (auto& folder : folders) {
      if (folder.uri != folder_uris[i]) continue;
      WorkspaceConfig rebuilt = folder_base_workspace_config(folder);
      if (global) values[0]->update(rebuilt);
      // With the global item at index 0, folder 0 reads values[1] and folder 1 reads values[2]; an
      // answer of only two items leaves folder 1 with its base and the global item.
      const std::size_t item = includes_global_item ? i + 1 : i;
      if (item < values.size()) {
        values[item]->update(rebuilt);
      } else {
        log_event(LogLevel::Warn, "vandrel::runtime::workspace::configuration_response",
                  "workspace/configuration response missing folder item; using TOML/default config for folder",
                  {{"request_id", std::to_string(request_id)}, {"folder_uri", folder.uri}});
      }
      folder.workspace_config = std::move(rebuilt);
    }
  }
}

} // namespace vandrel::config
