// Both directions of `workspace/configuration`.
#include "config/store/configuration_exchange.hpp"

#include "config/reporting/log.hpp"
#include "config/project/project_apply.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::config {
namespace {

nlohmann::json optional_number(const std::optional<std::uint32_t>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

} // namespace

WorkspaceConfig folder_base_workspace_config(const WorkspaceFolderState& folder) {
  return workspace_config_from_project(folder.project_config ? &*folder.project_config : nullptr);
}

void apply_workspace_configuration_results(std::span<WorkspaceFolderState> folders,
                                           std::span<const std::string> folder_uris, bool includes_global_item,
                                           const nlohmann::json& values, std::int64_t request_id) {
  if (folder_uris.empty() || folders.empty() || !values.is_array()) return;
  const bool global = includes_global_item && !values.empty();
  for (std::size_t i = 0; i < folder_uris.size(); ++i) {
    for (auto& folder : folders) {
      if (folder.uri != folder_uris[i]) continue;
      WorkspaceConfig rebuilt = folder_base_workspace_config(folder);
      if (global) rebuilt.update_from_value(values[0]);
      const std::size_t item = includes_global_item ? i + 1 : i;
      if (item < values.size()) {
        rebuilt.update_from_value(values[item]);
      } else {
        log_event(LogLevel::Warn, "vandrel::runtime::workspace::configuration_response",
                  "workspace/configuration response missing folder item; using TOML/default config for folder",
                  {{"request_id", std::to_string(request_id)}, {"folder_uri", folder.uri}});
      }
      folder.workspace_config = std::move(rebuilt);
    }
  }
}

bool is_workspace_section(std::string_view section) { return section.starts_with("perl.workspace."); }

nlohmann::json server_section_value(std::string_view s, const ServerConfig& c) {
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
  if (s == "perl.formatting.engine") return std::string(formatter_mode_name(c.formatting_engine));
  if (s == "perl.formatting.profile") {
    return c.formatting_profile ? nlohmann::json(*c.formatting_profile) : nlohmann::json(nullptr);
  }
  if (s == "perl.formatting.timeoutSecs") return c.formatting_timeout_secs;
  if (s == "perl.formatting.extraArgs") return c.formatting_extra_args;
  if (s == "perl.formatting.maximumLineLength") return optional_number(c.formatting_maximum_line_length);
  if (s == "perl.formatting.indentColumns") return optional_number(c.formatting_indent_columns);
  if (s == "perl.formatting.blockCommentIndentation") return optional_number(c.formatting_block_comment_indentation);
  if (s == "perl.formatting.tabs") return c.formatting_tabs;
  if (s == "perl.formatting.openingBraceOnNewLine") return c.formatting_opening_brace_on_new_line;
  if (s == "perl.formatting.cuddledElse") return c.formatting_cuddled_else;
  if (s == "perl.formatting.spaceAfterKeyword") return c.formatting_space_after_keyword;
  if (s == "perl.formatting.addTrailingCommas") return c.formatting_add_trailing_commas;
  if (s == "perl.formatting.verticalAlignment") return c.formatting_vertical_alignment;
  return nullptr;
}

nlohmann::json workspace_section_value(std::string_view s, const WorkspaceConfig& w) {
  if (s == "perl.workspace.includePaths") return w.include_paths;
  if (s == "perl.workspace.useSystemInc") return w.use_system_inc;
  if (s == "perl.workspace.usePerl5lib") return w.use_perl5lib;
  if (s == "perl.workspace.resolutionTimeout") return w.resolution_timeout_ms;
  if (s == "perl.workspace.perl5libPrecedence") return std::string(perl5lib_precedence_name(w.perl5lib_precedence));
  return nullptr;
}

} // namespace vandrel::config
