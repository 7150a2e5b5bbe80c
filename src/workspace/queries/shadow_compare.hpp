// The record in which a feature compares an older provider's answer with
// the fact-based one: each side summarised as sorted comparable keys, the
// verdict computed once on construction. A plain value.
#pragma once

#include "workspace/facts/fact_records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::workspace::queries {

struct ShadowResultSummary {
  std::vector<std::string> items; // sorted, without duplicates, by the side that built it
  std::size_t count = 0;
  bool available = false;
  friend bool operator==(const ShadowResultSummary&, const ShadowResultSummary&) = default;
};

enum class ShadowVerdict : std::uint8_t { Same, Improved, Regression, Ambiguous, Unavailable };
// "Same", "Improved", "Regression", "Ambiguous", "Unavailable": the text the
// cut-over events print.
std::string_view name_of(ShadowVerdict verdict);

// A side's summary from its comparable keys: sorted by bytes, adjacent
// duplicates dropped, counted after that.
ShadowResultSummary shadow_summary(std::vector<std::string> items, bool available = true);

// One fact behind a live answer as the cut-overs trace it: fresh, model 1,
// no source hash.
facts::ProviderFactTrace live_fact_trace(facts::FactSurface surface, std::optional<facts::AnchorId> anchor,
                                         facts::Confidence confidence, facts::FallbackState state,
                                         facts::FactSource source, facts::Provenance provenance);
// The one trace of a cut-over that had no fact at all: low confidence,
// freshness not applicable, a search fallback.
facts::ProviderFactTrace no_fact_trace(facts::FactSurface surface, facts::FallbackState state);

struct SemanticShadowCompareReceipt {
  std::string subject;
  ShadowResultSummary legacy;
  ShadowResultSummary semantic;
  std::vector<std::string> notes;
  std::vector<facts::ProviderFactTrace> fact_source_traces;
  ShadowVerdict verdict = ShadowVerdict::Unavailable;
  std::uint8_t provider = 0; // 0 definition, 1 references, 6 package rename, 7 safe delete, 10 hover
  std::uint32_t schema = 2;

  // Unavailable when either side is; Same when counts and items agree;
  // otherwise Improved or Regression as the fact-based side finds more or
  // fewer, Ambiguous when as many but different ones.
  static SemanticShadowCompareReceipt from_summaries_with_fact_source_traces(
      std::uint8_t provider, std::string subject, ShadowResultSummary legacy, ShadowResultSummary semantic,
      std::vector<std::string> notes, std::vector<facts::ProviderFactTrace> fact_source_traces);

  friend bool operator==(const SemanticShadowCompareReceipt&, const SemanticShadowCompareReceipt&) = default;
};

} // namespace vandrel::workspace::queries
