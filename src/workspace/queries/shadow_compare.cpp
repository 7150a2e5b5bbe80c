/*
 * Reduces two answers to comparable key lists, judges one against the other and builds the fact
 * traces stored beside the result. A list built by shadow_summary is sorted and free of
 * duplicates, which the receipt factory relies on when it compares the two lists element by
 * element. The factory settles the verdict before it moves its arguments into the receipt. No
 * state is kept between calls.
 */
#include "workspace/queries/shadow_compare.hpp"

#include <algorithm>

namespace vandrel::workspace::queries {

std::string_view name_of(ShadowVerdict verdict) {
  switch (verdict) {
  case ShadowVerdict::Same: return "Same";
  case ShadowVerdict::Improved: return "Improved";
  case ShadowVerdict::Regression: return "Regression";
  case ShadowVerdict::Ambiguous: return "Ambiguous";
  case ShadowVerdict::Unavailable: return "Unavailable";
  }
  // Reached only by a value outside the enumeration, such as one cast from an integer.
  return "Unavailable";
}

ShadowResultSummary shadow_summary(std::vector<std::string> items, bool available) {
  std::sort(items.begin(), items.end());
  // std::unique drops adjacent repeats only, so the sort has to come first: "b", "a", "b" ends as
  // "a", "b" with a count of 2.
  items.erase(std::unique(items.begin(), items.end()), items.end());
  ShadowResultSummary s;
  s.count = items.size();
  s.items = std::move(items);
  s.available = available;
  return s;
}

facts::ProviderFactTrace live_fact_trace(facts::FactSurface surface, std::optional<facts::AnchorId> anchor,
                                         facts::Confidence confidence, facts::FallbackState state,
                                         facts::FactSource source, facts::Provenance provenance) {
  facts::ProviderFactTrace t;
  t.surface = surface;
  t.source = source;
  t.provenance = provenance;
  t.confidence = confidence;
  t.freshness = facts::Freshness::Fresh;
  t.fallback_state = state;
  t.anchor_id = anchor;
  t.model_version = 1;
  return t;
}

facts::ProviderFactTrace no_fact_trace(facts::FactSurface surface, facts::FallbackState state) {
  auto t = live_fact_trace(surface, std::nullopt, facts::Confidence::Low, state, facts::FactSource::Fallback,
                           facts::Provenance::SearchFallback);
  // live_fact_trace stamps every trace Fresh, so this has to be overwritten after the call.
  t.freshness = facts::Freshness::NotApplicable;
  return t;
}

SemanticShadowCompareReceipt SemanticShadowCompareReceipt::from_summaries_with_fact_source_traces(
    std::uint8_t provider, std::string subject, ShadowResultSummary legacy, ShadowResultSummary semantic,
    std::vector<std::string> notes, std::vector<facts::ProviderFactTrace> fact_source_traces) {
  SemanticShadowCompareReceipt r;
  // Availability is tested first, so a side that gave no answer is not read as one that found
  // nothing. Between available sides the counts decide before the contents: 2 against 3 is
  // Improved even if no key is shared, while "a", "b" against "a", "c" is Ambiguous.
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
