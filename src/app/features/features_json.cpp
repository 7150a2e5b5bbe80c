// Builds the features document from the static catalogue.
#include "app/features/features_json.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::app {
namespace {

// Assembles one JSON document from the catalogue's rows, profile list and coverage figures. The
// ids, figures and sorted rows are fetched once and reused, so the totals, grids and profile entry
// agree with each other. One row builder makes both grids and, with its flag set, keeps only ids
// that start with "lsp.". Object keys come out sorted because nlohmann::json stores them in an
// ordered map, whatever the order of assignment.
nlohmann::json grid(const std::vector<FeatureRow>& rows, bool lsp_only) {
  nlohmann::json out;
  out["columns"] = {"area", "id", "protocol", "maturity", "advertised", "counts_in_coverage", "description", "tests"};
  nlohmann::json list = nlohmann::json::array();
  for (const auto& row : rows) {
    if (lsp_only && !(row.id.size() > 3 && row.id.substr(0, 4) == "lsp.")) continue;
    list.push_back({{"advertised", row.advertised},
                    {"area", row.area},
                    {"counts_in_coverage", row.counts_in_coverage},
                    {"description", row.description},
                    {"id", row.id},
                    {"maturity", row.maturity},
                    {"protocol", row.protocol},
                    {"tests", nlohmann::json::array({row.test_path})}});
  }
  out["rows"] = std::move(list);
  return out;
}

} // namespace

std::string features_json(FeatureProfile profile) {
  const auto advertised = catalog_advertised_feature_ids(profile);
  const auto figures = coverage_figures(profile);
  const auto rows = bdd_feature_rows();
  std::size_t lsp_count = 0;
  for (const auto& row : rows) {
    // The same prefix test as in grid; the two must stay alike, or this count would differ from
    // the number of rows in "lsp_feature_grid".
    if (row.id.size() > 3 && row.id.substr(0, 4) == "lsp.") ++lsp_count;
  }
  // The figure is already a whole number, so widening it from float is exact and adds no stray
  // decimals.
  const double percent = static_cast<double>(figures.compliance_percent);

  nlohmann::json profiles = nlohmann::json::array();
  for (const auto& info : feature_profiles()) {
    profiles.push_back({{"aliases", info.aliases}, {"canonical", info.canonical}, {"description", info.description}});
  }

  nlohmann::json doc;
  doc["advertised"] = advertised;
  doc["advertised_trackable_feature_count"] = figures.advertised_trackable;
  doc["compliance_percent"] = percent;
  doc["feature_count"] = rows.size();
  doc["feature_grid"] = grid(rows, false);
  doc["feature_profiles"] = std::move(profiles);
  doc["lsp_feature_count"] = lsp_count;
  doc["lsp_feature_grid"] = grid(rows, true);
  doc["lsp_version"] = "3.18";
  doc["profile"] = feature_profile_name(profile);
  // Holds one entry, for the requested profile, while "feature_profiles" above describes all of
  // them.
  doc["profiles"] = nlohmann::json::array({{{"advertised", advertised},
                                            {"advertised_feature_count", advertised.size()},
                                            {"advertised_trackable_feature_count", figures.advertised_trackable},
                                            {"compliance_percent", percent},
                                            {"profile", feature_profile_name(profile)},
                                            {"trackable_feature_count", figures.trackable}}});
  doc["trackable_feature_count"] = figures.trackable;
  doc["version"] = VANDREL_VERSION;
  return doc.dump();
}

} // namespace vandrel::app
