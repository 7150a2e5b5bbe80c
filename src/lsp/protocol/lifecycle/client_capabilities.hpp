// `ClientCapabilities`: what the editor declared in `initialize`, read
// leniently, with the editor-family rules (JetBrains watched files, pull
// diagnostics outside OpenCode). A plain record; the server guards it.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <set>
#include <string>
#include <vector>

namespace vandrel::lsp::lifecycle {

struct ClientCapabilities {
  std::set<std::string> code_lens_resolve_properties;
  std::set<std::string> inlay_hint_resolve_properties;
  // codeAction.resolveSupport.properties, and codeAction.dataSupport: the
  // client keeps an action's "data" until it asks to resolve it.
  std::set<std::string> code_action_resolve_properties;
  bool code_action_data_support = false;
  bool declaration_link_support = false;
  bool type_definition_link_support = false;
  bool implementation_link_support = false;
  bool watched_files_dynamic_registration = false;
  bool watched_files_relative_pattern_support = false;
  bool inline_completion_dynamic_registration = false;
  bool workspace_configuration = false;
  bool apply_edit = false;
  bool workspace_folders = false;
  bool completion_snippet_support = false;
  bool workspace_edit_document_changes = false;
  bool workspace_edit_snippet_edit_support = false;
  bool workspace_edit_metadata_support = false;
  // "create" among workspace.workspaceEdit.resourceOperations: the client
  // can make a file from a workspace edit.
  bool workspace_edit_resource_create = false;
  bool completion_commit_characters_support = false;
  bool diagnostic_markup_message_support = false;
  bool code_action_documentation_support = false;
  bool code_action_tag_support = false;
  bool code_lens_refresh_support = false;
  bool semantic_tokens_refresh_support = false;
  bool inlay_hint_refresh_support = false;
  bool inlay_hint_support = false;
  bool inline_value_refresh_support = false;
  bool diagnostic_refresh_support = false;
  bool folding_range_refresh_support = false;
  bool work_done_progress = false;
  bool completion_label_details_support = false;
  bool completion_item_defaults_data = false;
  bool completion_apply_kind_support = false;

  bool operator==(const ClientCapabilities&) const = default;
};

struct ClientCapabilityReading {
  ClientCapabilities capabilities;
  // The editor pulls diagnostics (and is not OpenCode): pushed ones stop
  // once the server also answers pulls.
  bool suppress_push_diagnostics = false;
};

// Reads the `initialize` params. Never fails: missing or ill-typed members
// keep their defaults; a non-object params leaves everything default.
ClientCapabilityReading read_client_capabilities(const nlohmann::json& params);

// Identifiers from `initializationOptions.disabledFeatures`, then from
// `initializationOptions.vandrel.disabledFeatures`; strings only.
std::vector<std::string> gather_disabled_features(const nlohmann::json& params);
// The same for params that may be absent (null).
std::vector<std::string> gather_disabled_features(const nlohmann::json* params);

} // namespace vandrel::lsp::lifecycle
