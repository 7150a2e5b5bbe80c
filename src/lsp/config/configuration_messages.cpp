// Configuration messages to and from their protocol form.
#include "lsp/config/configuration_messages.hpp"

#include <nlohmann/json.hpp>

#include "config/reporting/log.hpp"
#include "config/settings/normalizers.hpp"
#include "lsp/protocol/reader.hpp"

namespace vandrel::lsp {
namespace {

nlohmann::json optional_u32_json(const std::optional<std::uint32_t>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

} // namespace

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

bool is_workspace_section(std::string_view section) { return section.starts_with("perl.workspace."); }

nlohmann::json server_section_value(std::string_view s, const config::ServerConfig& c) {
  if (s == "perl.inlayHints.enabled") return c.inlay_hints_enabled;
  if (s == "perl.inlayHints.parameterHints") return c.inlay_hints_parameter_hints;
  if (s == "perl.inlayHints.typeHints") return c.inlay_hints_type_hints;
  if (s == "perl.inlayHints.chainedHints") return c.inlay_hints_chained_hints;
  if (s == "perl.inlayHints.maxLength") return c.inlay_hints_max_length;
  if (s == "perl.testRunner.enabled") return c.test_runner_enabled;
  if (s == "perl.testRunner.testCommand") return c.test_runner_command;
  if (s == "perl.testRunner.testArgs") return c.test_runner_args;
  if (s == "perl.testRunner.testTimeout") return c.test_runner_timeout;
  if (s == "perl.formatting.enabled") return c.formatting_enabled;
  if (s == "perl.formatting.engine") return std::string(config::formatter_mode_name(c.formatting_engine));
  if (s == "perl.formatting.profile") {
    return c.formatting_profile ? nlohmann::json(*c.formatting_profile) : nlohmann::json(nullptr);
  }
  if (s == "perl.formatting.timeoutSecs") return c.formatting_timeout_secs;
  if (s == "perl.formatting.extraArgs") return c.formatting_extra_args;
  if (s == "perl.formatting.maximumLineLength") return optional_u32_json(c.formatting_maximum_line_length);
  if (s == "perl.formatting.indentColumns") return optional_u32_json(c.formatting_indent_columns);
  if (s == "perl.formatting.blockCommentIndentation") return optional_u32_json(c.formatting_block_comment_indentation);
  if (s == "perl.formatting.tabs") return c.formatting_tabs;
  if (s == "perl.formatting.openingBraceOnNewLine") return c.formatting_opening_brace_on_new_line;
  if (s == "perl.formatting.cuddledElse") return c.formatting_cuddled_else;
  if (s == "perl.formatting.spaceAfterKeyword") return c.formatting_space_after_keyword;
  if (s == "perl.formatting.addTrailingCommas") return c.formatting_add_trailing_commas;
  if (s == "perl.formatting.verticalAlignment") return c.formatting_vertical_alignment;
  return nullptr;
}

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
  if (perl != nullptr && perl->is_object()) return *perl;
  return *settings;
}

} // namespace vandrel::lsp
