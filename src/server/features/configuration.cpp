// The configuration on the core: project files loaded and pushed settings
// applied, with the critic started afresh when what it reads changed.
#include "server/features/configuration.hpp"

#include <spdlog/spdlog.h>

#include "server/caches/critic_service.hpp"
#include "server/core.hpp"

namespace vandrel::server {

std::vector<UserMessage> Core::load_project_files() {
  const config::ServerConfig before = config_->server_config();
  auto warnings = config_->load_and_apply_project_config();
  // A project file that changes what the critic reads starts it afresh, as
  // pushed settings do.
  if (critic_settings_differ(before, config_->server_config())) critic_settings_changed();
  return warnings;
}

bool Core::apply_pushed_settings(const SettingsSection* section) {
  const auto outcome = section ? config_->apply_pushed_settings(*section) : config::ConfigStore::DidChangeOutcome{};
  if (outcome.critic_changed) critic_settings_changed();
  // The editor is asked again: answers to the requests before are stale.
  config_->clear_pending_configuration_requests();
  return outcome.settings_applied;
}

void Core::configuration_answered(std::int64_t request_id, std::optional<config::SettingsItems> items, bool failed) {
  const auto outcome = config_->handle_configuration_response(request_id, std::move(items), std::chrono::steady_clock::now());
  if (outcome != config::ConfigStore::AnswerOutcome::Rejected) return;
  constexpr const char* kLog = "[vandrel::runtime::workspace]";
  if (failed)
    spdlog::debug("{} workspace/configuration request failed; keeping TOML/default config request_id={}", kLog,
                  request_id);
  else
    spdlog::warn("{} workspace/configuration response was not an array; keeping TOML/default config request_id={}",
                 kLog, request_id);
}

} // namespace vandrel::server
