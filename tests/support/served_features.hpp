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
    {"lsp.completion", "completionProvider", true},
    {"lsp.declaration", "declarationProvider", true},
    {"lsp.definition", "definitionProvider", true},
    {"lsp.execute_command", "executeCommandProvider", true},
    {"lsp.formatting", "documentFormattingProvider", true},
    {"lsp.hover", "hoverProvider", true},
    {"lsp.implementation", "implementationProvider", true},
    {"lsp.inline_completion", "inlineCompletionProvider", true},
    {"lsp.notebook_document_sync", "notebookDocumentSync", false},
    {"lsp.pull_diagnostics", "diagnosticProvider", true},
    {"lsp.range_formatting", "documentRangeFormattingProvider", true},
    // Advertised as `rangesSupport` inside the range formatting capability.
    {"lsp.ranges_formatting", "documentRangeFormattingProvider", true},
    {"lsp.references", "referencesProvider", true},
    {"lsp.signature_help", "signatureHelpProvider", true},
    {"lsp.type_definition", "typeDefinitionProvider", true},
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

// The banner's tail, e.g. " starting (stdio, 13 features)".
inline std::string served_banner_tail(std::string_view transport) {
  return " starting (" + std::string(transport) + ", " + std::to_string(kServedFeatureCount) + " features)";
}

} // namespace vandrel::test
