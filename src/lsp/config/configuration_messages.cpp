// Configuration messages to and from their protocol form.
#include "lsp/config/configuration_messages.hpp"

#include <variant>

#include <nlohmann/json.hpp>

#include "base/overloaded.hpp"
#include "config/reporting/log.hpp"
#include "config/settings/normalizers.hpp"
#include "lsp/config/settings_keys.hpp"
#include "lsp/protocol/reader.hpp"

namespace vandrel::lsp {
namespace {

// An absent optional becomes an explicit JSON null, so the setting still fills its place in the
// answer array.
template <class T>
nlohmann::json optional_json(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

} // namespace

nlohmann::json workspace_configuration_params(std::span<const std::string> folder_uris) {
  nlohmann::json items = nlohmann::json::array();
  // The item without a scope comes first, so two folders make three items and the settings of
  // folder i come back at index i + 1. Code that pairs the results with folders depends on this
  // offset.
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

// The closing dot matters: a bare "perl.workspace" is not matched and goes to the server keys,
// where it finds nothing and yields null.
bool is_workspace_section(std::string_view section) { return section.starts_with("perl.workspace."); }

nlohmann::json server_section_value(std::string_view s, const config::ServerConfig& c) {
  using C = config::ServerConfig;
  // The engine is stored as a mode, not as text, so it has no row in the key table and is answered
  // by name before the walk.
  if (s == "perl.formatting.engine") return std::string(config::formatter_mode_name(c.formatting_engine));
  for (const auto& k : server_setting_keys()) {
    if (!k.answers(s)) continue;
    // The two exact overloads win over the generic one for optional fields, which need the null
    // case; plain flags, numbers, texts and lists convert directly.
    return std::visit(base::Overloaded{
                          [&](std::optional<std::uint32_t> C::*f) { return optional_json(c.*f); },
                          [&](std::optional<std::string> C::*f) { return optional_json(c.*f); },
                          [&](auto f) { return nlohmann::json(c.*f); },
                      },
                      k.field);
  }
  return nullptr;
}

// Names are compared whole. A "perl.workspace." name outside this list yields null and is not
// looked up among the server keys afterwards.
nlohmann::json workspace_section_value(std::string_view s, const config::WorkspaceConfig& w) {
  if (s == "perl.workspace.includePaths") return w.include_paths;
  if (s == "perl.workspace.useSystemInc") return w.use_system_inc;
  if (s == "perl.workspace.usePerl5lib") return w.use_perl5lib;
  if (s == "perl.workspace.resolutionTimeout") return w.resolution_timeout_ms;
  if (s == "perl.workspace.perl5libPrecedence") return std::string(config::perl5lib_precedence_name(w.perl5lib_precedence));
  return nullptr;
}

nlohmann::json configuration_answer(const nlohmann::json* params, const config::ServerConfig& server,
                                    const config::WorkspaceConfig& workspace) {
  nlohmann::json answer = nlohmann::json::array();
  for (const auto& section : configuration_request_sections(params)) {
    config::log_event(config::LogLevel::Debug, "vandrel::runtime::workspace", "Configuration requested",
                      {{"section", section}});
    // A value is pushed even when it is null, which keeps the answers in step with the collected
    // sections.
    answer.push_back(is_workspace_section(section) ? workspace_section_value(section, workspace)
                                                   : server_section_value(section, server));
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
  // Accepts both {"perl": {"formatting": {...}}} and the bare {"formatting": {...}}. A "perl" that
  // is not an object, such as null, also falls through to the whole settings object. Either way
  // the caller gets its own copy, independent of the params.
  if (perl != nullptr && perl->is_object()) return *perl;
  return *settings;
}

} // namespace vandrel::lsp
