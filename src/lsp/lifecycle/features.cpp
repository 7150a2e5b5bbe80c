// The feature identifier table and the application of `disabledFeatures`.
#include "lsp/lifecycle/features.hpp"

#include "lsp/lifecycle/json_path.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <utility>

namespace vandrel::lsp::lifecycle {
namespace {

using Switch = bool AdvertisedFeatures::*;
using A = AdvertisedFeatures;

const std::vector<std::pair<std::string_view, Switch>>& table() {
  static const std::vector<std::pair<std::string_view, Switch>> t = {
      {"lsp.completion", &A::completion},
      {"lsp.hover", &A::hover},
      {"lsp.definition", &A::definition},
      {"lsp.type_definition", &A::type_definition},
      {"lsp.implementation", &A::implementation},
      {"lsp.references", &A::references},
      {"lsp.document_symbol", &A::document_symbol},
      {"lsp.workspace_symbol", &A::workspace_symbol},
      {"lsp.inlay_hint", &A::inlay_hint},
      {"lsp.pull_diagnostics", &A::pull_diagnostics},
      {"lsp.semantic_tokens", &A::semantic_tokens},
      {"lsp.code_action", &A::code_action},
      {"lsp.execute_command", &A::execute_command},
      {"lsp.rename", &A::rename},
      {"lsp.document_link", &A::document_link},
      {"lsp.selection_range", &A::selection_range},
      {"lsp.on_type_formatting", &A::on_type_formatting},
      {"lsp.code_lens", &A::code_lens},
      {"lsp.call_hierarchy", &A::call_hierarchy},
      {"lsp.type_hierarchy", &A::type_hierarchy},
      {"lsp.linked_editing_range", &A::linked_editing_range},
      {"lsp.inline_completion", &A::inline_completion},
      {"lsp.inline_value", &A::inline_value},
      {"lsp.notebook_document_sync", &A::notebook_document_sync},
      {"lsp.notebook_cell_execution", &A::notebook_cell_execution},
      {"lsp.moniker", &A::moniker},
      {"lsp.document_color", &A::document_color},
      {"lsp.formatting", &A::formatting},
      {"lsp.range_formatting", &A::range_formatting},
      {"lsp.ranges_formatting", &A::range_formatting},
      {"lsp.folding_range", &A::folding_range},
      {"lsp.signature_help", &A::signature_help},
      {"lsp.document_highlight", &A::document_highlight},
      {"lsp.declaration", &A::declaration},
  };
  return t;
}

void gather_strings(const nlohmann::json* v, std::vector<std::string>& out) {
  if (!v || !v->is_array()) return;
  for (const auto& e : *v) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
}

} // namespace

AdvertisedFeatures AdvertisedFeatures::all(bool inline_value) {
  AdvertisedFeatures a;
  for (const auto& [id, sw] : table()) a.*sw = true;
  a.workspace_symbol_resolve = true;
  a.organize_imports = true;
  a.inline_value = inline_value;
  return a;
}

EnabledFeatures enabled_features_from(const AdvertisedFeatures& a) {
  EnabledFeatures e;
  e.completion = a.completion;
  e.hover = a.hover;
  e.definition = a.definition;
  e.references = a.references;
  e.document_symbol = a.document_symbol;
  e.workspace_symbol = a.workspace_symbol;
  e.code_action = a.code_action;
  e.code_lens = a.code_lens;
  e.formatting = a.formatting;
  e.range_formatting = a.range_formatting;
  e.rename = a.rename;
  e.folding_range = a.folding_range;
  e.selection_range = a.selection_range;
  e.linked_editing_range = a.linked_editing_range;
  e.inlay_hint = a.inlay_hint;
  e.semantic_tokens = a.semantic_tokens;
  e.call_hierarchy = a.call_hierarchy;
  e.type_hierarchy = a.type_hierarchy;
  e.pull_diagnostics = a.pull_diagnostics;
  e.document_color = a.document_color;
  e.notebook_document_sync = a.notebook_document_sync;
  e.notebook_cell_execution = a.notebook_cell_execution;
  e.signature_help = a.signature_help;
  e.document_highlight = a.document_highlight;
  e.declaration = a.declaration;
  e.inline_completion = a.inline_completion;
  return e;
}

bool AdvertisedFeatures::* feature_switch(std::string_view id) {
  for (const auto& [name, sw] : table()) {
    if (name == id) return sw;
  }
  return nullptr;
}

const std::vector<std::string_view>& feature_identifiers() {
  static const std::vector<std::string_view> ids = [] {
    std::vector<std::string_view> v;
    for (const auto& [name, sw] : table()) v.push_back(name);
    return v;
  }();
  return ids;
}

std::vector<std::string> gather_disabled_features(const nlohmann::json& params) {
  std::vector<std::string> out;
  const auto* options = json_at(params, {"initializationOptions"});
  if (!options || !options->is_object()) return out;
  gather_strings(json_at(*options, {"disabledFeatures"}), out);
  gather_strings(json_at(*options, {"vandrel", "disabledFeatures"}), out);
  return out;
}

FeatureSelection select_features(const std::vector<std::string>& disabled, bool inline_value_setting) {
  FeatureSelection s;
  s.advertised = AdvertisedFeatures::all(inline_value_setting);
  for (const auto& id : disabled) {
    if (const auto sw = feature_switch(id)) {
      s.advertised.*sw = false;
    } else {
      spdlog::warn("Unknown disabledFeatures ID ignored id={}", id);
      s.unknown_ids.push_back(id);
    }
  }
  s.advertised.workspace_symbol_resolve = true;
  s.advertised.organize_imports = true;
  s.enabled = enabled_features_from(s.advertised);
  return s;
}

} // namespace vandrel::lsp::lifecycle
