// The catalogue's rows and the advertised-id and coverage computations.
#include "app/features/feature_catalog.hpp"

#include <algorithm>
#include <cmath>

#include "lsp/dispatch/route_table.hpp"
#include "lsp/lifecycle/features.hpp"

namespace vandrel::app {
namespace {

// Joins a fixed table of features with what the server serves and derives id lists and coverage
// from the result. The joined rows are built once on first use and only read after that. Ids flow
// from the lifecycle list through the candidate filter, then the advertised filter, and end in the
// coverage count, so a change to an earlier step shifts the figures after it.
constexpr FeatureRow kStoredRows[] = {
#include "app/features/feature_rows.inc"
};

// The stored rows with `advertised` set from what the server serves.
const std::vector<FeatureRow>& catalogue_rows() {
  // Initialising a function-local static is thread-safe in C++, so concurrent first callers wait
  // for one build. The vector is not changed afterwards, which keeps the pointers from find_row
  // valid.
  static const std::vector<FeatureRow> rows = [] {
    std::vector<FeatureRow> out(std::begin(kStoredRows), std::end(kStoredRows));
    for (auto& row : out) row.advertised = lsp::feature_served(row.id);
    return out;
  }();
  return rows;
}

const FeatureRow* find_row(std::string_view id) {
  for (const auto& row : catalogue_rows()) {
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
  // Reached only for a value outside the enumerators, such as one cast from an integer.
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

std::span<const FeatureRow> feature_catalog() { return catalogue_rows(); }

std::vector<FeatureRow> bdd_feature_rows() {
  std::vector<FeatureRow> rows = catalogue_rows();
  std::stable_sort(rows.begin(), rows.end(), [](const FeatureRow& a, const FeatureRow& b) {
    if (a.area != b.area) return a.area < b.area;
    return a.id < b.id;
  });
  return rows;
}

std::vector<std::string> catalog_candidate_feature_ids(FeatureProfile profile) {
  std::vector<std::string> ids;
  for (auto id : lsp::lifecycle::feature_identifiers()) {
    // Inline values are switched off in the ga-lock profile.
    if (id == "lsp.inline_value" && profile == FeatureProfile::GaLock) continue;
    // An id without a catalogue row is dropped, so the later steps can look up the ids that
    // remain.
    if (find_row(id) != nullptr) ids.emplace_back(id);
  }
  std::sort(ids.begin(), ids.end());
  // unique removes only adjacent duplicates, so it depends on the sort before it.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::vector<std::string> catalog_advertised_feature_ids(FeatureProfile profile) {
  auto ids = catalog_candidate_feature_ids(profile);
  std::erase_if(ids, [](const std::string& id) {
    const FeatureRow* row = find_row(id);
    return row == nullptr || !row->advertised;
  });
  return ids;
}

CoverageFigures coverage_figures(FeatureProfile profile) {
  CoverageFigures figures;
  // The denominator ignores the profile; only the numerator below depends on it.
  for (const auto& row : catalogue_rows()) {
    if (row.counts_in_coverage) ++figures.trackable;
  }
  for (const auto& id : catalog_advertised_feature_ids(profile)) {
    const FeatureRow* row = find_row(id);
    if (row != nullptr && row->counts_in_coverage) ++figures.advertised_trackable;
  }
  // With no trackable rows the percentage stays 0 and the division is skipped. Otherwise 1 of 8
  // gives 12.5, which rounds to 13.
  if (figures.trackable > 0) {
    const double share = 100.0 * static_cast<double>(figures.advertised_trackable) /
                         static_cast<double>(figures.trackable);
    figures.compliance_percent = static_cast<float>(std::round(share));
  }
  return figures;
}

} // namespace vandrel::app
