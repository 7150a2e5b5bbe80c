// Pushed settings: the critic change is decided on the records as they were
// before the section is applied.
#include "config/store/did_change_configuration.hpp"

#include "config/reporting/log.hpp"
#include "config/store/configuration_exchange.hpp"

namespace vandrel::config {

// Lays one pushed section over the server record, the server-wide workspace record and a newly
// built base for each folder, so a folder drops values from earlier pushes while the two
// server-wide records are updated in place.
void rebuild_folder_configs(std::span<WorkspaceFolderState> folders, const SettingsSection& section) {
  for (auto& folder : folders) {
    WorkspaceConfig rebuilt = folder_base_workspace_config(folder);
    section.update(rebuilt);
    folder.workspace_config = std::move(rebuilt);
  }
}

PushedSettingsOutcome apply_pushed_settings(ServerConfig& server, WorkspaceConfig& server_wide,
                                            std::span<WorkspaceFolderState> folders, const SettingsSection& section) {
  PushedSettingsOutcome out;
  // Must come before the update below: afterwards the server already holds the section's values
  // and there is no old state left to compare with.
  out.critic_changed = section.critic_settings_changed(server);
  section.update(server);
  log_event(LogLevel::Debug, "vandrel::runtime::workspace", "Updated server config from perl settings");
  section.update(server_wide);
  log_event(LogLevel::Debug, "vandrel::runtime::workspace", "Updated workspace config from perl settings");
  rebuild_folder_configs(folders, section);
  return out;
}

} // namespace vandrel::config
