#include "workspace/queries/shadow_compare.hpp"

namespace vandrel::workspace::queries {

SemanticShadowCompareReceipt SemanticShadowCompareReceipt::from_summaries_with_fact_source_traces(
    std::uint8_t provider, std::string subject, ShadowResultSummary legacy, ShadowResultSummary semantic,
    std::vector<std::string> notes, std::vector<facts::ProviderFactTrace> fact_source_traces) {
  SemanticShadowCompareReceipt r;
  if (!legacy.available || !semantic.available) r.verdict = ShadowVerdict::Unavailable;
  else if (legacy.count != semantic.count || legacy.items != semantic.items)
    r.verdict = legacy.count < semantic.count   ? ShadowVerdict::Improved
                : legacy.count > semantic.count ? ShadowVerdict::Regression
                                                : ShadowVerdict::Ambiguous;
  else r.verdict = ShadowVerdict::Same;
  r.subject = std::move(subject);
  r.legacy = std::move(legacy);
  r.semantic = std::move(semantic);
  r.notes = std::move(notes);
  r.fact_source_traces = std::move(fact_source_traces);
  r.provider = provider;
  return r;
}

} // namespace vandrel::workspace::queries
