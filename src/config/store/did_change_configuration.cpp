// Pushed settings: the critic change check compares the raw pushed values,
// so it may report a change the reader then normalises away; that only
// costs an extra critic reset.
#include "config/store/did_change_configuration.hpp"

#include "config/store/configuration_exchange.hpp"
#include "config/reporting/log.hpp"
#include "config/settings/settings_json.hpp"

namespace vandrel::config {
namespace sj = settings_json;

bool critic_settings_changed(const ServerConfig& current, const nlohmann::json& section) {
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const nlohmann::json* pc = sj::object_member(section, "perlcritic");
  const nlohmann::json* cr = sj::object_member(section, "critic");
  const nlohmann::json& perlcritic = pc != nullptr ? *pc : kEmpty;
  const nlohmann::json& critic = cr != nullptr ? *cr : kEmpty;

  const bool enabled = sj::boolean(sj::member(perlcritic, "enabled")).value_or(current.perlcritic_enabled);
  std::uint8_t severity = current.perlcritic_severity;
  if (auto v = sj::unsigned_integer(sj::member(perlcritic, "severity"))) severity = static_cast<std::uint8_t>(*v);
  const std::optional<std::string> profile = sj::string(sj::member(perlcritic, "profile"));
  const std::optional<std::string> theme = sj::string(sj::member(perlcritic, "theme"));
  std::string critic_profile = current.critic_profile;
  if (auto v = sj::string(sj::member(critic, "profile")); v && (*v == "strict" || *v == "recommended")) {
    critic_profile = *v;
  }
  const auto include = sj::raw_string_list(sj::member(critic, "include")).value_or(current.critic_include);
  const auto exclude = sj::raw_string_list(sj::member(critic, "exclude")).value_or(current.critic_exclude);

  return enabled != current.perlcritic_enabled || severity != current.perlcritic_severity ||
         profile != current.perlcritic_profile || theme != current.perlcritic_theme ||
         critic_profile != current.critic_profile || include != current.critic_include ||
         exclude != current.critic_exclude;
}

void rebuild_folder_configs(std::span<WorkspaceFolderState> folders, const nlohmann::json& section) {
  for (auto& folder : folders) {
    WorkspaceConfig rebuilt = folder_base_workspace_config(folder);
    rebuilt.update_from_value(section);
    folder.workspace_config = std::move(rebuilt);
  }
}

PushedSettingsOutcome apply_pushed_settings(ServerConfig& server, WorkspaceConfig& server_wide,
                                            std::span<WorkspaceFolderState> folders, const nlohmann::json& section) {
  PushedSettingsOutcome out;
  out.critic_changed = critic_settings_changed(server, section);
  server.update_from_value(section);
  log_event(LogLevel::Debug, "vandrel::runtime::workspace", "Updated server config from perl settings");
  server_wide.update_from_value(section);
  log_event(LogLevel::Debug, "vandrel::runtime::workspace", "Updated workspace config from perl settings");
  rebuild_folder_configs(folders, section);
  return out;
}

} // namespace vandrel::config
