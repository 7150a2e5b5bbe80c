// The catalogue's rows and the advertised-id and coverage computations.
#include "app/features/feature_catalog.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vandrel::app {
namespace {

constexpr FeatureRow kRows[] = {
#include "app/features/feature_rows.inc"
};

// Ids a profile may advertise; "lsp.inline_value" only outside ga-lock.
constexpr std::array<std::string_view, 33> kAdvertisedCandidates = {
    "lsp.completion",        "lsp.hover",
    "lsp.definition",        "lsp.type_definition",
    "lsp.implementation",    "lsp.references",
    "lsp.document_symbol",   "lsp.workspace_symbol",
    "lsp.inlay_hint",        "lsp.pull_diagnostics",
    "lsp.semantic_tokens",   "lsp.code_action",
    "lsp.execute_command",   "lsp.rename",
    "lsp.document_link",     "lsp.selection_range",
    "lsp.on_type_formatting", "lsp.code_lens",
    "lsp.call_hierarchy",    "lsp.type_hierarchy",
    "lsp.linked_editing_range", "lsp.inline_completion",
    "lsp.notebook_document_sync", "lsp.notebook_cell_execution",
    "lsp.moniker",           "lsp.document_color",
    "lsp.formatting",        "lsp.range_formatting",
    "lsp.ranges_formatting", "lsp.folding_range",
    "lsp.signature_help",    "lsp.document_highlight",
    "lsp.declaration",
};

const FeatureRow* find_row(std::string_view id) {
  for (const auto& row : kRows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

} // namespace

std::string_view feature_profile_name(FeatureProfile profile) {
  switch (profile) {
  case FeatureProfile::GaLock: return "ga-lock";
  case FeatureProfile::Production: return "production";
  case FeatureProfile::All: return "all";
  }
  return "production";
}

const std::vector<FeatureProfileInfo>& feature_profiles() {
  static const std::vector<FeatureProfileInfo> profiles = {
      {FeatureProfile::GaLock, "ga-lock", {"ga-lock", "ga", "ga_lock"},
       "Conservative GA-lock profile for minimal runtime surface."},
      {FeatureProfile::Production, "production", {"production", "prod"},
       "Production profile for normal runtime feature set."},
      {FeatureProfile::All, "all", {"all"}, "All in-tree features enabled for snapshot and testing."},
  };
  return profiles;
}

std::span<const FeatureRow> feature_catalog() { return kRows; }

std::vector<FeatureRow> bdd_feature_rows() {
  std::vector<FeatureRow> rows(std::begin(kRows), std::end(kRows));
  std::stable_sort(rows.begin(), rows.end(), [](const FeatureRow& a, const FeatureRow& b) {
    if (a.area != b.area) return a.area < b.area;
    return a.id < b.id;
  });
  return rows;
}

std::vector<std::string> catalog_advertised_feature_ids(FeatureProfile profile) {
  std::vector<std::string> ids(kAdvertisedCandidates.begin(), kAdvertisedCandidates.end());
  if (profile != FeatureProfile::GaLock) ids.emplace_back("lsp.inline_value");
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::erase_if(ids, [](const std::string& id) {
    const FeatureRow* row = find_row(id);
    return row == nullptr || !row->advertised;
  });
  return ids;
}

CoverageFigures coverage_figures(FeatureProfile profile) {
  CoverageFigures figures;
  for (const auto& row : kRows) {
    if (row.counts_in_coverage) ++figures.trackable;
  }
  for (const auto& id : catalog_advertised_feature_ids(profile)) {
    const FeatureRow* row = find_row(id);
    if (row != nullptr && row->counts_in_coverage) ++figures.advertised_trackable;
  }
  if (figures.trackable > 0) {
    const double share = 100.0 * static_cast<double>(figures.advertised_trackable) /
                         static_cast<double>(figures.trackable);
    figures.compliance_percent = static_cast<float>(std::round(share));
  }
  return figures;
}

} // namespace vandrel::app
