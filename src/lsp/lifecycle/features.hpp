// The feature switches of a connection: `AdvertisedFeatures` (35 switches,
// the capabilities object is built from them) and `EnabledFeatures` (the 26
// that handlers consult), and the client's `disabledFeatures` applied to them.
#pragma once

#include "lsp/server/runtime_tuning.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::lsp::lifecycle {

struct AdvertisedFeatures {
  bool completion = false;
  bool hover = false;
  bool definition = false;
  bool type_definition = false;
  bool implementation = false;
  bool references = false;
  bool document_symbol = false;
  bool workspace_symbol = false;
  bool inlay_hint = false;
  bool pull_diagnostics = false;
  bool workspace_symbol_resolve = false;
  bool semantic_tokens = false;
  bool code_action = false;
  bool execute_command = false;
  bool rename = false;
  bool document_link = false;
  bool selection_range = false;
  bool on_type_formatting = false;
  bool code_lens = false;
  bool call_hierarchy = false;
  bool type_hierarchy = false;
  bool linked_editing_range = false;
  bool inline_completion = false;
  bool inline_value = false;
  bool notebook_document_sync = false;
  bool notebook_cell_execution = false;
  bool moniker = false;
  bool document_color = false;
  bool organize_imports = false;
  bool formatting = false;
  bool range_formatting = false;
  bool folding_range = false;
  bool signature_help = false;
  bool document_highlight = false;
  bool declaration = false;

  // Every switch on (inline values as given).
  static AdvertisedFeatures all(bool inline_value);
  bool operator==(const AdvertisedFeatures&) const = default;
};

// One record of switches for the router's gate and for the lifecycle.
using vandrel::lsp::EnabledFeatures;
// The 26 handler switches, each as its advertised switch of the same name.
EnabledFeatures enabled_features_from(const AdvertisedFeatures& advertised);
// The handler switch of a feature identifier; none for an identifier whose
// handlers have no switch, or an unknown one.
FeatureFlag enabled_switch(std::string_view id);

// The switch a feature identifier ("lsp.hover", ...) turns off; none for an
// unknown identifier. Exact, case-sensitive.
bool AdvertisedFeatures::* feature_switch(std::string_view id);
// The 34 identifiers, in table order: the features a capability advertises.
const std::vector<std::string_view>& feature_identifiers();


struct FeatureSelection {
  AdvertisedFeatures advertised;
  EnabledFeatures enabled;
  std::vector<std::string> unknown_ids; // logged "Unknown disabledFeatures ID ignored"
};

// Starts from every switch on (inline values from the start-up setting) and
// turns off each disabled identifier.
FeatureSelection select_features(const std::vector<std::string>& disabled, bool inline_value_setting);

} // namespace vandrel::lsp::lifecycle
