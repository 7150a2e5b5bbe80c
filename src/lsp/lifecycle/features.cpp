// The feature identifier table and the application of `disabledFeatures`.
#include "lsp/lifecycle/features.hpp"


#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace vandrel::lsp::lifecycle {
namespace {

using Switch = bool AdvertisedFeatures::*;
using A = AdvertisedFeatures;
using E = EnabledFeatures;

// Each identifier with the capability switch it turns off and the handler
// switch of the same name, where the handlers have one.
struct FeatureIdRow {
  // Refers to a string literal, so views handed out from the table stay valid for the whole run.
  std::string_view id;
  Switch advertised;
  // Null when the handlers have no switch for this feature; test it before use.
  FeatureFlag enabled;
};

const std::vector<FeatureIdRow>& feature_id_table() {
  // Built once, on first use, and never changed, so pointers to rows stay valid.
  // "lsp.ranges_formatting" shares both switches with "lsp.range_formatting", so disabling either
  // one turns off both. The row order is also the order in which the identifiers are listed.
  static const std::vector<FeatureIdRow> t = {
      {"lsp.completion", &A::completion, &E::completion},
      {"lsp.hover", &A::hover, &E::hover},
      {"lsp.definition", &A::definition, &E::definition},
      {"lsp.type_definition", &A::type_definition, nullptr},
      {"lsp.implementation", &A::implementation, nullptr},
      {"lsp.references", &A::references, &E::references},
      {"lsp.document_symbol", &A::document_symbol, &E::document_symbol},
      {"lsp.workspace_symbol", &A::workspace_symbol, &E::workspace_symbol},
      {"lsp.inlay_hint", &A::inlay_hint, &E::inlay_hint},
      {"lsp.pull_diagnostics", &A::pull_diagnostics, &E::pull_diagnostics},
      {"lsp.semantic_tokens", &A::semantic_tokens, &E::semantic_tokens},
      {"lsp.code_action", &A::code_action, &E::code_action},
      {"lsp.execute_command", &A::execute_command, nullptr},
      {"lsp.rename", &A::rename, &E::rename},
      {"lsp.document_link", &A::document_link, nullptr},
      {"lsp.selection_range", &A::selection_range, &E::selection_range},
      {"lsp.on_type_formatting", &A::on_type_formatting, nullptr},
      {"lsp.code_lens", &A::code_lens, &E::code_lens},
      {"lsp.call_hierarchy", &A::call_hierarchy, &E::call_hierarchy},
      {"lsp.type_hierarchy", &A::type_hierarchy, &E::type_hierarchy},
      {"lsp.linked_editing_range", &A::linked_editing_range, &E::linked_editing_range},
      {"lsp.inline_completion", &A::inline_completion, &E::inline_completion},
      {"lsp.inline_value", &A::inline_value, nullptr},
      {"lsp.notebook_document_sync", &A::notebook_document_sync, &E::notebook_document_sync},
      {"lsp.notebook_cell_execution", &A::notebook_cell_execution, &E::notebook_cell_execution},
      {"lsp.moniker", &A::moniker, nullptr},
      {"lsp.document_color", &A::document_color, &E::document_color},
      {"lsp.formatting", &A::formatting, &E::formatting},
      {"lsp.range_formatting", &A::range_formatting, &E::range_formatting},
      {"lsp.ranges_formatting", &A::range_formatting, &E::range_formatting},
      {"lsp.folding_range", &A::folding_range, &E::folding_range},
      {"lsp.signature_help", &A::signature_help, &E::signature_help},
      {"lsp.document_highlight", &A::document_highlight, &E::document_highlight},
      {"lsp.declaration", &A::declaration, &E::declaration},
  };
  return t;
}

const FeatureIdRow* find_feature_row(std::string_view id) {
  const auto& t = feature_id_table();
  // An exact, case-sensitive match by linear search; the table is short.
  const auto it = std::ranges::find(t, id, &FeatureIdRow::id);
  return it == t.end() ? nullptr : &*it;
}

} // namespace

AdvertisedFeatures AdvertisedFeatures::all(bool inline_value) {
  AdvertisedFeatures a;
  // Sets each switch that has a row, inline_value among them, which is why the setting has to be
  // applied after this loop.
  for (const auto& row : feature_id_table()) a.*row.advertised = true;
  // This switch and organize_imports have no row in the table, so the loop does not reach them.
  a.workspace_symbol_resolve = true;
  a.organize_imports = true;
  a.inline_value = inline_value;
  return a;
}

EnabledFeatures enabled_features_from(const AdvertisedFeatures& a) {
  EnabledFeatures e;
  // Rows without a handler switch are skipped, and a handler switch without a row would keep its
  // default. The two range formatting rows write the same value twice.
  for (const auto& row : feature_id_table())
    if (row.enabled) e.*row.enabled = a.*row.advertised;
  return e;
}

FeatureFlag enabled_switch(std::string_view id) {
  const FeatureIdRow* row = find_feature_row(id);
  // Null has two meanings here: the identifier is unknown, or it is known but has no handler
  // switch, as with "lsp.moniker". Use feature_switch to tell them apart.
  return row != nullptr ? row->enabled : nullptr;
}

bool AdvertisedFeatures::* feature_switch(std::string_view id) {
  const FeatureIdRow* row = find_feature_row(id);
  return row != nullptr ? row->advertised : nullptr;
}

const std::vector<std::string_view>& feature_identifiers() {
  static const std::vector<std::string_view> ids = [] {
    std::vector<std::string_view> v;
    for (const auto& row : feature_id_table()) v.push_back(row.id);
    return v;
  }();
  return ids;
}

// Starts with everything on and then switches off what the list names. With "lsp.hover" and
// "lsp.foo" disabled, hover is off for both client and handlers, and "lsp.foo" ends up in
// unknown_ids. Repeating a known identifier changes nothing, while a repeated unknown one is
// logged and recorded each time.
FeatureSelection select_features(const std::vector<std::string>& disabled, bool inline_value_setting) {
  FeatureSelection s;
  s.advertised = AdvertisedFeatures::all(inline_value_setting);
  for (const auto& id : disabled) {
    // Identifiers can only turn features off, so inline_value stays off when its setting is false,
    // whatever the list holds.
    if (const auto sw = feature_switch(id)) {
      s.advertised.*sw = false;
    } else {
      spdlog::warn("Unknown disabledFeatures ID ignored id={}", id);
      s.unknown_ids.push_back(id);
    }
  }
  // No identifier maps to these two, so they stay advertised even when "lsp.workspace_symbol" or
  // "lsp.code_action" is disabled.
  s.advertised.workspace_symbol_resolve = true;
  s.advertised.organize_imports = true;
  // Must follow the loop: the handler switches are copied from the advertised ones, and an earlier
  // copy would leave disabled features running.
  s.enabled = enabled_features_from(s.advertised);
  return s;
}

} // namespace vandrel::lsp::lifecycle
