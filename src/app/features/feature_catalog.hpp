// The feature catalogue: a fixed table of every tracked protocol feature, the
// feature profiles that select which ids are advertised, and the coverage
// figures derived from them. A row is advertised exactly when the server
// serves it, as its route table states. Read-only once built; safe from any
// thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::app {

enum class FeatureProfile { GaLock = 0, Production = 1, All = 2 };

// "ga-lock", "production" or "all".
std::string_view feature_profile_name(FeatureProfile profile);

struct FeatureProfileInfo {
  FeatureProfile profile;
  std::string_view canonical;
  std::vector<std::string_view> aliases;
  std::string_view description;
};
// The three profiles in value order.
const std::vector<FeatureProfileInfo>& feature_profiles();

struct FeatureRow {
  std::string_view id;
  std::string_view protocol; // the protocol and version the feature belongs to, e.g. "LSP 3.17"
  std::string_view area;
  std::string_view description;
  std::string_view test_path;
  bool counts_in_coverage = false;
  std::string_view maturity = "ga";
  bool advertised = false; // served by the server, as its route table says
};

// Every row, ordered by area, then id.
std::span<const FeatureRow> feature_catalog();
// A copy of every row, stably sorted by area, then id (byte order).
std::vector<FeatureRow> bdd_feature_rows();

// The ids a profile advertises, in byte order: the capability features the
// server serves, as `initialize` advertises them to a client that disables none.
std::vector<std::string> catalog_advertised_feature_ids(FeatureProfile profile);
// The capability features a profile could advertise, served or not.
std::vector<std::string> catalog_candidate_feature_ids(FeatureProfile profile);

struct CoverageFigures {
  std::size_t trackable = 0;            // rows that count in coverage
  std::size_t advertised_trackable = 0; // advertised ids among them
  float compliance_percent = 0;         // rounded whole number, halves away from zero
};
CoverageFigures coverage_figures(FeatureProfile profile);

} // namespace vandrel::app
