// Configuration messages to and from their protocol form.
#include "lsp/config/configuration_messages.hpp"

#include <nlohmann/json.hpp>

#include "config/store/configuration_exchange.hpp"
#include "config/reporting/log.hpp"
#include "lsp/protocol/reader.hpp"

namespace vandrel::lsp {

nlohmann::json workspace_configuration_params(std::span<const std::string> folder_uris) {
  nlohmann::json items = nlohmann::json::array();
  items.push_back({{"section", "perl"}});
  for (const auto& uri : folder_uris) items.push_back({{"scopeUri", uri}, {"section", "perl"}});
  return nlohmann::json{{"items", std::move(items)}};
}

std::vector<std::string> configuration_request_sections(const nlohmann::json* params) {
  std::vector<std::string> out;
  if (params == nullptr) return out;
  const nlohmann::json* items = params->is_array() ? params : protocol::member(params, "items");
  if (items == nullptr || !items->is_array()) return out;
  for (const auto& item : *items) {
    if (auto section = protocol::read_string(protocol::member(&item, "section"))) out.push_back(std::move(*section));
  }
  return out;
}

nlohmann::json configuration_answer(const nlohmann::json* params, const config::ServerConfig& server,
                                    const config::WorkspaceConfig& workspace) {
  nlohmann::json answer = nlohmann::json::array();
  for (const auto& section : configuration_request_sections(params)) {
    config::log_event(config::LogLevel::Debug, "vandrel::runtime::workspace", "Configuration requested",
                      {{"section", section}});
    answer.push_back(config::is_workspace_section(section) ? config::workspace_section_value(section, workspace)
                                                           : config::server_section_value(section, server));
  }
  return answer;
}

std::optional<nlohmann::json> pushed_settings_section(const nlohmann::json* params) {
  const nlohmann::json* settings = protocol::member(params, "settings");
  if (settings == nullptr) return std::nullopt;
  config::log_event(config::LogLevel::Debug, "vandrel::runtime::workspace",
                    "Configuration changed, updating server settings");
  if (!settings->is_object()) return std::nullopt;
  const nlohmann::json* perl = protocol::member(settings, "perl");
  if (perl != nullptr && perl->is_object()) return *perl;
  return *settings;
}

} // namespace vandrel::lsp
