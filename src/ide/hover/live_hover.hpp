// The hover card built from the workspace's semantic facts (the entity under
// the cursor, the names visible there, the ranked definitions of the word)
// and the cut-over that decides whether it replaces the ordinary card: only
// an exact, ambiguous or dynamic-boundary card resting on a compiler fact, a
// framework adapter or a dynamic boundary does. Pure: the caller queries
// the facts and logs the decision.
#pragma once

#include "workspace/facts/fact_records.hpp"
#include "workspace/queries/shadow_compare.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::ide::hover {

struct LiveHoverFacts {
  std::optional<std::pair<workspace::facts::EntityFact, workspace::facts::OccurrenceFact>> entity;
  // The visible symbols named exactly like the word, in the query's order.
  std::vector<workspace::facts::VisibleSymbol> matches;
  // The first ranked definitions of the word (the card lists
  // `kListedCandidates`) and how many it has in all, when more were counted
  // than listed.
  std::vector<workspace::facts::DefinitionCandidate> candidates;
  std::size_t candidate_count = 0;
};

// How many definition candidates an ambiguous card lists.
inline constexpr std::size_t kListedCandidates = 5;

enum class HoverClassification : std::uint8_t { Exact, Ambiguous, DynamicBoundary, LegacyFallback };
// "exact", "ambiguous", "dynamic_boundary", "legacy_fallback".
std::string_view classification_text(HoverClassification classification);

struct HoverCutoverResult {
  HoverClassification classification = HoverClassification::LegacyFallback;
  // The live card; for a legacy fallback the legacy card's text, if any.
  std::optional<std::string> card;
};

// "Imported from `M` via explicit import list" and its kin; nothing without
// an origin module.
std::optional<std::string> visible_origin_phrase(const workspace::facts::VisibleSymbol& symbol);

HoverCutoverResult hover_cutover(std::string_view query, const LiveHoverFacts& facts,
                                 std::optional<std::string_view> legacy_text);

// Whether the card reads `candidates`: only an entity at the cursor with two
// or more visible matches lists them. Otherwise a caller may leave them out:
// ranking every definition of a common name (`new`) costs more than the
// rest of the card.
bool reads_candidates(const LiveHoverFacts& facts);

std::vector<workspace::facts::ProviderFactTrace> hover_fact_traces(const LiveHoverFacts& facts,
                                                                   HoverClassification classification);

struct LiveHoverDecision {
  HoverCutoverResult result;
  workspace::queries::SemanticShadowCompareReceipt receipt;
  // The card to hand out in place of the legacy one, if any.
  std::optional<std::string> card;
};

LiveHoverDecision decide_live_hover(std::string_view query, const LiveHoverFacts& facts,
                                    std::optional<std::string_view> legacy_text);

} // namespace vandrel::ide::hover
