// Reading the client capability record from `initialize`.
#include "lsp/protocol/lifecycle/client_capabilities.hpp"

#include "lsp/protocol/reader.hpp"

#include <nlohmann/json.hpp>

#include <spdlog/spdlog.h>

namespace vandrel::lsp::lifecycle {
namespace {

using nlohmann::json;

// When the path is absent the set keeps what it held. Once a value is found the set is emptied
// first, so a value that is not an array leaves it empty, and an array contributes only its
// strings: ["command", 3, "command"] gives {"command"}.
void read_string_set(const json& caps, std::initializer_list<std::string_view> path, std::set<std::string>& out) {
  const auto* v = protocol::member_at(&caps, path);
  if (!v) return;
  out.clear();
  if (!v->is_array()) return;
  for (const auto& e : *v) {
    if (e.is_string()) out.insert(e.get<std::string>());
  }
}

bool array_has_integer_one(const json* v) {
  if (!v || !v->is_array()) return false;
  for (const auto& e : *v) {
    if (e.is_number_unsigned() && e.get<std::uint64_t>() == 1) return true;
    if (e.is_number_integer() && !e.is_number_unsigned() && e.get<std::int64_t>() == 1) return true;
  }
  return false;
}

// The comparison is exact and case-sensitive. A null pointer counts as "not listed", so callers
// can pass the result of member_at straight in.
bool array_has_string(const json* v, std::string_view s) {
  if (!v || !v->is_array()) return false;
  for (const auto& e : *v) {
    if (e.is_string() && e.get_ref<const std::string&>() == s) return true;
  }
  return false;
}

// Only the bytes A to Z change, whatever the locale, so the bytes of a multi-byte UTF-8 character
// pass through intact.
std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

} // namespace

namespace {

// Appends without clearing, because gather_disabled_features runs it twice on the same vector. A
// missing or ill-typed list adds nothing.
void gather_feature_strings(const nlohmann::json* v, std::vector<std::string>& out) {
  if (!v || !v->is_array()) return;
  for (const auto& e : *v) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
}

} // namespace

std::vector<std::string> gather_disabled_features(const nlohmann::json& params) {
  return gather_disabled_features(&params);
}

std::vector<std::string> gather_disabled_features(const nlohmann::json* params) {
  std::vector<std::string> out;
  const auto* options = protocol::member_at(params, {"initializationOptions"});
  // Options that are missing or not an object give an empty list, not an error.
  if (!options || !options->is_object()) return out;
  gather_feature_strings(protocol::member_at(options, {"disabledFeatures"}), out);
  // Added after the top-level list without merging, so an identifier present in both places
  // appears twice in the result.
  gather_feature_strings(protocol::member_at(options, {"vandrel", "disabledFeatures"}), out);
  return out;
}

// Works in two stages: first the flags are copied as declared, then the client's name may override
// them. The name rules have to stay last, or the plain reads would undo them.
ClientCapabilityReading read_client_capabilities(const json& params) {
  ClientCapabilityReading out;
  if (!params.is_object()) return out;
  auto& c = out.capabilities;
  // Paths given to this helper start at the params object and so begin with "capabilities". Those
  // in the block further down start at the capabilities object and leave that step out.
  const auto t = [&](std::initializer_list<std::string_view> path) { return protocol::true_at(&params, path); };
  c.declaration_link_support = t({"capabilities", "textDocument", "declaration", "linkSupport"});
  c.type_definition_link_support = t({"capabilities", "textDocument", "typeDefinition", "linkSupport"});
  c.implementation_link_support = t({"capabilities", "textDocument", "implementation", "linkSupport"});
  c.watched_files_dynamic_registration = t({"capabilities", "workspace", "didChangeWatchedFiles", "dynamicRegistration"});
  c.watched_files_relative_pattern_support =
      t({"capabilities", "workspace", "didChangeWatchedFiles", "relativePatternSupport"});
  c.inline_completion_dynamic_registration =
      t({"capabilities", "textDocument", "inlineCompletion", "dynamicRegistration"});
  c.workspace_configuration = t({"capabilities", "workspace", "configuration"});
  c.apply_edit = t({"capabilities", "workspace", "applyEdit"});
  c.workspace_folders = t({"capabilities", "workspace", "workspaceFolders"});
  c.completion_snippet_support = t({"capabilities", "textDocument", "completion", "completionItem", "snippetSupport"});
  c.workspace_edit_document_changes = t({"capabilities", "workspace", "workspaceEdit", "documentChanges"});
  c.workspace_edit_snippet_edit_support = t({"capabilities", "workspace", "workspaceEdit", "snippetEditSupport"});
  c.workspace_edit_metadata_support = t({"capabilities", "workspace", "workspaceEdit", "metadataSupport"});
  // The client lists operations by name here instead of setting a boolean, so support means that
  // "create" is among the strings.
  c.workspace_edit_resource_create = array_has_string(
      protocol::member_at(&params, {"capabilities", "workspace", "workspaceEdit", "resourceOperations"}), "create");
  c.completion_commit_characters_support =
      t({"capabilities", "textDocument", "completion", "completionItem", "commitCharactersSupport"});
  c.diagnostic_markup_message_support = t({"capabilities", "textDocument", "diagnostic", "markupMessageSupport"});
  c.code_action_documentation_support = t({"capabilities", "textDocument", "codeAction", "documentationSupport"});
  // The value set is a list of numbers, and only the presence of 1 turns the flag on. An empty set
  // or other numbers leave it false.
  c.code_action_tag_support =
      array_has_integer_one(protocol::member_at(&params, {"capabilities", "textDocument", "codeAction", "tagSupport", "valueSet"}));
  c.completion_label_details_support =
      t({"capabilities", "textDocument", "completion", "completionItem", "labelDetailsSupport"});
  c.completion_item_defaults_data = array_has_string(
      protocol::member_at(&params, {"capabilities", "textDocument", "completion", "completionList", "itemDefaults"}), "data");
  c.completion_apply_kind_support = t({"capabilities", "textDocument", "completion", "completionList", "applyKindSupport"});

  // Without a capabilities member this block is skipped and its fields keep their defaults. The
  // string sets start empty, so an absent property list reads the same as an empty one.
  if (const auto* caps = protocol::member_at(&params, {"capabilities"})) {
    read_string_set(*caps, {"textDocument", "codeLens", "resolveSupport", "properties"}, c.code_lens_resolve_properties);
    read_string_set(*caps, {"textDocument", "inlayHint", "resolveSupport", "properties"}, c.inlay_hint_resolve_properties);
    read_string_set(*caps, {"textDocument", "codeAction", "resolveSupport", "properties"},
                    c.code_action_resolve_properties);
    c.code_action_data_support = protocol::true_at(caps, {"textDocument", "codeAction", "dataSupport"});
    c.code_lens_refresh_support = protocol::true_at(caps, {"workspace", "codeLens", "refreshSupport"});
    c.semantic_tokens_refresh_support = protocol::true_at(caps, {"workspace", "semanticTokens", "refreshSupport"});
    c.inlay_hint_refresh_support = protocol::true_at(caps, {"workspace", "inlayHint", "refreshSupport"});
    // Presence is enough here, unlike the flags read with true_at: a bare "inlayHint": {} already
    // counts as support.
    c.inlay_hint_support = protocol::member_at(caps, {"textDocument", "inlayHint", "staticRegistration"}) != nullptr ||
                           protocol::member_at(caps, {"textDocument", "inlayHint"}) != nullptr;
    c.inline_value_refresh_support = protocol::true_at(caps, {"workspace", "inlineValue", "refreshSupport"});
    // The protocol names it `workspace.diagnostics`; the singular is read too.
    c.diagnostic_refresh_support = protocol::true_at(caps, {"workspace", "diagnostics", "refreshSupport"}) ||
                                   protocol::true_at(caps, {"workspace", "diagnostic", "refreshSupport"});
    c.folding_range_refresh_support = protocol::true_at(caps, {"workspace", "foldingRange", "refreshSupport"});
    c.work_done_progress = protocol::true_at(caps, {"window", "workDoneProgress"});
  }

  // Stays empty when the client sends no name or one that is not a string. None of the searches
  // below then matches, and the client gets the general rules.
  std::string name;
  if (const auto* n = protocol::member_at(&params, {"clientInfo", "name"}); n && n->is_string()) {
    name = lower_ascii(n->get<std::string>());
  }
  // A substring match on the lowered name, so "IntelliJ IDEA" matches and so does any longer name
  // that contains "idea". It overrides the value read above even if the client declared dynamic
  // registration; the relative-pattern flag stays as read.
  if (name.find("jetbrains") != std::string::npos || name.find("intellij") != std::string::npos ||
      name.find("idea") != std::string::npos) {
    c.watched_files_dynamic_registration = false;
  }

  // The mere presence of the diagnostic capability decides, not its contents. The flag lives
  // beside the capabilities record, not in it, because it is a conclusion drawn from the
  // declaration and the client's name together.
  if (protocol::member_at(&params, {"capabilities", "textDocument", "diagnostic"})) {
    if (name.find("opencode") != std::string::npos) {
      spdlog::debug("OpenCode client detected - keeping push diagnostics enabled despite textDocument.diagnostic "
                    "capability");
    } else {
      out.suppress_push_diagnostics = true;
      spdlog::debug("Client supports pull diagnostics - suppressing automatic publishing");
    }
  }
  return out;
}

} // namespace vandrel::lsp::lifecycle
