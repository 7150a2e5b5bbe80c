// The feature catalogue, its profiles and the --features-json document.
#include "app/features/feature_catalog.hpp"
#include "app/features/features_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "support/served_features.hpp"

namespace vandrel::app {
namespace {

// The share of the 60 trackable features served, as a rounded whole number.
// Of the 60 trackable features; ga-lock leaves inline values out.
float served_compliance_percent(bool ga_lock = false) {
  // ga-lock serves one trackable feature fewer than production, hence the single subtraction.
  const std::size_t served = vandrel::test::served_trackable_feature_count() - (ga_lock ? 1 : 0);
  // Converted to double before dividing, so the fraction is there to be rounded: 31 served would
  // give 51.67 and so 52.
  return static_cast<float>(std::round(static_cast<double>(served) * 100.0 / 60.0));
}

TEST(FeatureCatalog, ShapeOfTheTable) {
  const auto rows = feature_catalog();
  EXPECT_EQ(rows.size(), 125u);
  // This 60 is the divisor used in served_compliance_percent, so the two have to change together.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const FeatureRow& r) { return r.counts_in_coverage; }), 60);
  // Advertised means served: there is no debug adapter, and cell execution is tracked only.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const FeatureRow& r) { return r.advertised && r.area == "debug"; }),
            0);
  for (const auto& row : rows) {
    if (row.id == "lsp.notebook_cell_execution") {
      EXPECT_FALSE(row.advertised) << row.id;
    }
  }
  // The remaining 25 rows have ids outside the "lsp." prefix and are left out of the LSP grid.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const FeatureRow& r) { return r.id.starts_with("lsp."); }), 100);
  // Stored already in the order of area, then id.
  const auto sorted = bdd_feature_rows();
  // Both lists are walked with one index, so equal ids at every position mean that sorting changed
  // nothing.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, sorted[i].id);
  for (const auto& row : rows) {
    EXPECT_FALSE(row.description.empty()) << row.id;
    EXPECT_FALSE(row.test_path.empty()) << row.id;
    // Rows of these three areas may be in the catalogue but must not count, or the coverage figure
    // would change its meaning.
    EXPECT_FALSE(row.counts_in_coverage && (row.area == "debug" || row.area == "notebook" || row.area == "protocol"))
        << row.id;
  }
}

TEST(FeatureCatalog, AdvertisedIdsAndCoverageByProfile) {
  // What the server serves today.
  const std::vector<std::string> served = vandrel::test::served_feature_ids();
  const auto production = catalog_advertised_feature_ids(FeatureProfile::Production);
  // Vectors compare element by element, so the order of the ids matters as well as the set.
  EXPECT_EQ(production, served);
  EXPECT_EQ(catalog_advertised_feature_ids(FeatureProfile::All), production);
  auto without_inline_values = production;
  // Removing the id keeps the order of the rest, so the result can be compared directly with the
  // ga-lock list.
  std::erase(without_inline_values, "lsp.inline_value");
  EXPECT_EQ(catalog_advertised_feature_ids(FeatureProfile::GaLock), without_inline_values);

  // Candidates: the 34 capability features; ga-lock leaves out inline values.
  EXPECT_EQ(catalog_candidate_feature_ids(FeatureProfile::Production).size(), 34u);
  const auto ga = catalog_candidate_feature_ids(FeatureProfile::GaLock);
  // One fewer than the 34 of production, and the next check shows which one is gone.
  EXPECT_EQ(ga.size(), 33u);
  EXPECT_EQ(std::count(ga.begin(), ga.end(), "lsp.inline_value"), 0);

  // Notebook sync does not count in coverage: the rest of 60 do.
  const std::size_t trackable = vandrel::test::served_trackable_feature_count();
  // Computed from the served list rather than written down, so serving another feature needs no
  // new number here.
  const float percent = served_compliance_percent();
  const auto p = coverage_figures(FeatureProfile::Production);
  EXPECT_EQ(p.trackable, 60u);
  EXPECT_EQ(p.advertised_trackable, trackable);
  EXPECT_FLOAT_EQ(p.compliance_percent, percent);
  const auto g = coverage_figures(FeatureProfile::GaLock);
  // One fewer because inline values count in coverage. The divisor stays 60, so the percentage
  // falls with it.
  EXPECT_EQ(g.advertised_trackable, trackable - 1);
  EXPECT_FLOAT_EQ(g.compliance_percent, served_compliance_percent(true));
}

TEST(FeaturesJson, DocumentForTheDefaultProfile) {
  const std::string text = features_json(FeatureProfile::Production);
  // The two positions agree when no line feed comes before the first space, and also when the text
  // has neither, as both are then npos.
  EXPECT_EQ(text.find_first_of(" \n"), text.find(' ')) << "compact";
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(text.rfind("{\"advertised\":[", 0), 0u) << "first key";
  // The number is formatted by the same library, so the expected digits match, including the ".0"
  // of a whole number held as a double.
  EXPECT_NE(text.find("\"compliance_percent\":" + nlohmann::json(static_cast<double>(served_compliance_percent())).dump()),
            std::string::npos);
  const std::string last = std::string(",\"version\":\"") + VANDREL_VERSION + "\"}";
  // The closing brace is part of the expected text, so nothing can follow the version.
  EXPECT_EQ(text.substr(text.size() - last.size()), last) << "last key";

  const auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["profile"], "production");
  // The array is compared in order with the served ids.
  EXPECT_EQ(doc["advertised"], nlohmann::json(vandrel::test::served_feature_ids()));
  EXPECT_EQ(doc["advertised_trackable_feature_count"], vandrel::test::served_trackable_feature_count());
  EXPECT_EQ(doc["trackable_feature_count"], 60);
  EXPECT_EQ(doc["feature_count"], 125);
  EXPECT_EQ(doc["lsp_feature_count"], 100);
  EXPECT_EQ(doc["lsp_version"], "3.18");
  EXPECT_EQ(doc["version"], VANDREL_VERSION) << "the program's own version";
  EXPECT_EQ(doc["feature_grid"]["rows"].size(), 125u);
  EXPECT_EQ(doc["lsp_feature_grid"]["rows"].size(), 100u);
  EXPECT_EQ(doc["feature_grid"]["columns"],
            nlohmann::json({"area", "id", "protocol", "maturity", "advertised", "counts_in_coverage", "description", "tests"}));
  // The rows keep the catalogue's order by area, so the first and last areas are known.
  EXPECT_EQ(doc["feature_grid"]["rows"].front()["area"], "debug");
  EXPECT_EQ(doc["feature_grid"]["rows"].back()["area"], "workspace");
  EXPECT_EQ(doc["feature_profiles"].size(), 3u);
  EXPECT_EQ(doc["feature_profiles"][0]["aliases"], nlohmann::json({"ga-lock", "ga", "ga_lock"}));

  // The experimental row is in the catalogue's wider scope but lacks the "lsp." prefix, so it must
  // not slip into the LSP grid.
  bool streaming_in_lsp_grid = false;
  for (const auto& row : doc["lsp_feature_grid"]["rows"]) {
    if (row["id"] == "experimental.perlInlineCompletionStream") streaming_in_lsp_grid = true;
    if (row["id"] == "lsp.notebook_cell_execution") {
      EXPECT_EQ(row["advertised"], false);
    }
  }
  EXPECT_FALSE(streaming_in_lsp_grid);
}

TEST(FeaturesJson, GaLockProfileEntry) {
  const auto doc = nlohmann::json::parse(features_json(FeatureProfile::GaLock));
  // Exact equality works here because a rounded whole percentage has an exact value in both float
  // and double.
  EXPECT_EQ(doc["compliance_percent"], static_cast<double>(served_compliance_percent(true)));
  // Stops the test if the count is wrong, since the first element is read next.
  ASSERT_EQ(doc["profiles"].size(), 1u);
  const auto& entry = doc["profiles"][0];
  EXPECT_EQ(entry["advertised_feature_count"], vandrel::test::served_feature_count(true));
  EXPECT_EQ(entry["profile"], "ga-lock");
  // The JSON object iterates in key order, so the collected names can be compared with an
  // alphabetical list.
  std::vector<std::string> keys;
  for (const auto& [key, value] : entry.items()) keys.push_back(key);
  // A full comparison, so a key added to or missing from a profile entry fails the test.
  EXPECT_EQ(keys, (std::vector<std::string>{"advertised", "advertised_feature_count", "advertised_trackable_feature_count",
                                            "compliance_percent", "profile", "trackable_feature_count"}));
}

} // namespace
} // namespace vandrel::app
