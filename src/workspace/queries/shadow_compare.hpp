// The record in which a feature compares an older provider's answer with
// the fact-based one: each side summarised as sorted comparable keys, the
// verdict computed once on construction. A plain value.
#pragma once

#include "workspace/facts/fact_records.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vandrel::workspace::queries {

struct ShadowResultSummary {
  std::vector<std::string> items; // sorted, without duplicates, by the side that built it
  std::size_t count = 0;
  bool available = false;
  friend bool operator==(const ShadowResultSummary&, const ShadowResultSummary&) = default;
};

enum class ShadowVerdict : std::uint8_t { Same, Improved, Regression, Ambiguous, Unavailable };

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
