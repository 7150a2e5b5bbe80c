// Launcher values the server reads (debounce window, runtime and diagnostic
// modes, start-up switches), and the per-connection feature switches.
// Plain values; EnabledFeatures is guarded by the server's lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vandrel::lsp {

enum class RuntimeMode { Normal, E2e };
enum class DiagnosticMode { Normal, SyntaxOnly };

// Chosen once by the front end (command line over environment over
// defaults) and copied into every server state.
struct RuntimeTuning {
  std::uint64_t diagnostic_debounce_ms = 250; // 0 publishes at once
  RuntimeMode runtime_mode = RuntimeMode::Normal; // E2e serves the test routes
  DiagnosticMode diagnostic_mode = DiagnosticMode::Normal;
  bool eager_workspace_indexing = true;
  bool file_watchers = true;
  // Off: no provider-decision receipt is built or kept; answers are the same.
  bool record_provider_decisions = true;

  bool operator==(const RuntimeTuning&) const = default;
};

// The values a runtime mode selects: end-to-end runs publish at once,
// syntax-only, with no eager indexing and no file watchers.
RuntimeTuning runtime_tuning_defaults(RuntimeMode mode);

struct EnabledFeatures {
  bool completion = true;
  bool hover = true;
  bool definition = true;
  bool references = true;
  bool document_symbol = true;
  bool workspace_symbol = true;
  bool code_action = true;
  bool code_lens = true;
  bool formatting = true;
  bool range_formatting = true;
  bool rename = true;
  bool folding_range = true;
  bool selection_range = true;
  bool linked_editing_range = true;
  bool inlay_hint = true;
  bool semantic_tokens = true;
  bool call_hierarchy = true;
  bool type_hierarchy = true;
  bool pull_diagnostics = true;
  bool document_color = true;
  bool notebook_document_sync = true;
  bool notebook_cell_execution = true;
  bool signature_help = true;
  bool document_highlight = true;
  bool declaration = true;
  bool inline_completion = true;

  bool operator==(const EnabledFeatures&) const = default;
};

using FeatureFlag = bool EnabledFeatures::*;

} // namespace vandrel::lsp
