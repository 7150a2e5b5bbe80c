// The features the server serves today, pinned in one place. The banner's
// count, the catalogue's advertised ids, --features-json, the route table and
// the capabilities an `initialize` answer carries are all checked against
// this list, so serving a new feature is one row here, not an edit in every
// test that counts. Header-only, so every test binary can use it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::test {

struct ServedFeature {
  std::string_view id;         // the catalogue's feature id
  std::string_view capability; // the `initialize` capability member that advertises it
  bool counts_in_coverage;     // notebook sync is served but not tracked
};

// Sorted by id, as the catalogue lists them.
inline constexpr ServedFeature kServedFeatures[] = {
    {"lsp.call_hierarchy", "callHierarchyProvider", true},
    {"lsp.code_action", "codeActionProvider", true},
    {"lsp.code_lens", "codeLensProvider", true},
    {"lsp.completion", "completionProvider", true},
    {"lsp.declaration", "declarationProvider", true},
    {"lsp.definition", "definitionProvider", true},
    {"lsp.document_color", "colorProvider", true},
    {"lsp.document_highlight", "documentHighlightProvider", true},
    {"lsp.document_link", "documentLinkProvider", true},
    {"lsp.document_symbol", "documentSymbolProvider", true},
    {"lsp.execute_command", "executeCommandProvider", true},
    {"lsp.folding_range", "foldingRangeProvider", true},
    {"lsp.formatting", "documentFormattingProvider", true},
    {"lsp.hover", "hoverProvider", true},
    {"lsp.implementation", "implementationProvider", true},
    {"lsp.inlay_hint", "inlayHintProvider", true},
    {"lsp.inline_completion", "inlineCompletionProvider", true},
    {"lsp.inline_value", "inlineValueProvider", true},
    {"lsp.linked_editing_range", "linkedEditingRangeProvider", true},
    {"lsp.moniker", "monikerProvider", true},
    {"lsp.notebook_document_sync", "notebookDocumentSync", false},
    {"lsp.on_type_formatting", "documentOnTypeFormattingProvider", true},
    {"lsp.pull_diagnostics", "diagnosticProvider", true},
    {"lsp.range_formatting", "documentRangeFormattingProvider", true},
    // Advertised as `rangesSupport` inside the range formatting capability.
    {"lsp.ranges_formatting", "documentRangeFormattingProvider", true},
    {"lsp.references", "referencesProvider", true},
    {"lsp.rename", "renameProvider", true},
    {"lsp.selection_range", "selectionRangeProvider", true},
    {"lsp.semantic_tokens", "semanticTokensProvider", true},
    {"lsp.signature_help", "signatureHelpProvider", true},
    {"lsp.type_definition", "typeDefinitionProvider", true},
    {"lsp.type_hierarchy", "typeHierarchyProvider", true},
    {"lsp.workspace_symbol", "workspaceSymbolProvider", true},
};

inline constexpr std::size_t kServedFeatureCount = std::size(kServedFeatures);

inline std::size_t served_trackable_feature_count() {
  return static_cast<std::size_t>(
      std::count_if(std::begin(kServedFeatures), std::end(kServedFeatures), [](const ServedFeature& f) { return f.counts_in_coverage; }));
}

inline std::vector<std::string> served_feature_ids() {
  std::vector<std::string> ids;
  for (const auto& f : kServedFeatures) ids.emplace_back(f.id);
  return ids;
}

// The served features a profile advertises: the ga-lock profile leaves
// inline values out.
inline std::size_t served_feature_count(bool ga_lock = false) {
  return static_cast<std::size_t>(std::count_if(std::begin(kServedFeatures), std::end(kServedFeatures),
                                                [&](const ServedFeature& f) {
                                                  return !(ga_lock && f.id == "lsp.inline_value");
                                                }));
}

// The banner's tail, e.g. " starting (stdio, 13 features)".
inline std::string served_banner_tail(std::string_view transport, bool ga_lock = false) {
  return " starting (" + std::string(transport) + ", " + std::to_string(served_feature_count(ga_lock)) + " features)";
}

} // namespace vandrel::test
