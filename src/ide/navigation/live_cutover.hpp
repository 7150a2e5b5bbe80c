// The live-fact cut-overs of definition and references: whether the
// workspace's semantic facts answer exactly, their comparison with the
// index's older answer (a shadow-compare receipt with its proof note and
// fact traces) and the debug event's text. Pure: the callers query the
// facts, place anchors and log; nothing here reads the index or locks.
#pragma once

#include "base/wire_location.hpp"
#include "workspace/facts/fact_records.hpp"
#include "workspace/queries/shadow_compare.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::navigation {

// How a cut-over decided: "live_exact", "live_import_export", "legacy_fallback".
enum class CutoverClassification : std::uint8_t { LiveExact, LiveImportExport, LegacyFallback };
std::string_view classification_text(CutoverClassification classification);

namespace definition_shadow {

using workspace::facts::DefinitionCandidate;

// Whether the candidate's anchor still names a place in some file.
using AnchorResolves = std::function<bool(const DefinitionCandidate&)>;

// High confidence, not a generated member, straight from the source, found
// by its qualified name or in the same package.
bool passes_exact_test(const DefinitionCandidate& candidate);
// High confidence, not a generated member, proven by the import/export
// facts (or a literal require), reached by an explicit import or a
// default export.
bool passes_import_export_test(const DefinitionCandidate& candidate);

// Live: a copy of the one candidate that answers. Otherwise the index's
// location (`identity` "uri:line:character"), or none when it has none.
struct DefinitionCutoverResult {
  std::optional<DefinitionCandidate> live;
  std::optional<std::string> legacy_identity;
  bool is_live() const { return live.has_value(); }
};

struct DefinitionCutoverDecision {
  DefinitionCutoverResult result;
  workspace::queries::SemanticShadowCompareReceipt receipt;
  CutoverClassification classification = CutoverClassification::LegacyFallback;
  std::string symbol;
  std::size_t candidate_count = 0;
};

// The index's location as the receipt compares it.
std::string legacy_identity(std::string_view uri, std::uint32_t line, std::uint32_t character);

// Only one candidate can answer, when it passes a test and its anchor
// resolves; everything else leaves the answer to the older path.
DefinitionCutoverDecision goto_definition_live_exact_or_imported(const std::vector<DefinitionCandidate>& candidates,
                                                                 std::optional<std::string> legacy_identity,
                                                                 std::string_view query,
                                                                 const AnchorResolves& anchor_resolves);

// "definition live exact/imported proof: live_exact_candidates=…; …"
std::string definition_live_proof_note(const std::vector<DefinitionCandidate>& candidates,
                                       const DefinitionCutoverResult& result, const AnchorResolves& anchor_resolves);
std::vector<workspace::facts::ProviderFactTrace>
definition_fact_source_traces(const std::vector<DefinitionCandidate>& candidates,
                              workspace::facts::FallbackState decision_state);

// "goto-definition live exact/imported cutover symbol=… verdict=… classification=…"
std::string cutover_event_text(const DefinitionCutoverDecision& decision);

} // namespace definition_shadow

namespace references_shadow {

// One occurrence of the entity, as the reference index files it.
struct LiveOccurrence {
  workspace::facts::OccurrenceId occurrence = 0;
  workspace::facts::AnchorId anchor = 0;
  workspace::facts::FileId file = 0;
  workspace::facts::Confidence confidence = workspace::facts::Confidence::High;
  workspace::facts::Provenance provenance = workspace::facts::Provenance::ExactAst;
  workspace::facts::OccurrenceKind kind = workspace::facts::OccurrenceKind::Reference;
  friend bool operator==(const LiveOccurrence&, const LiveOccurrence&) = default;
};

using OccurrenceResolves = std::function<bool(const LiveOccurrence&)>;

// High confidence, from the source or proven imports, a plain use (a
// reference, read, write, call or method call; not the definition), and
// its anchor resolves.
bool occurrence_usable(const LiveOccurrence& occurrence, const OccurrenceResolves& resolves);

// Live: every occurrence (all usable). Otherwise the older answer's sites.
struct ReferencesCutoverResult {
  std::vector<LiveOccurrence> live;
  bool is_live = false;
};

struct ReferencesCutoverDecision {
  ReferencesCutoverResult result;
  workspace::queries::SemanticShadowCompareReceipt receipt;
  CutoverClassification classification = CutoverClassification::LegacyFallback;
  std::string symbol;
  workspace::facts::EntityId entity = 0;
};

// `legacy_identities`: the older answer's sites as "uri:line:character".
// Live only when there is an occurrence and every one is usable and
// `confirmed` (the caller's own resolution of the site agrees; none given:
// every site is).
ReferencesCutoverDecision find_references_live_source_backed(const std::vector<LiveOccurrence>& occurrences,
                                                             std::vector<std::string> legacy_identities,
                                                             std::string_view symbol,
                                                             workspace::facts::EntityId entity,
                                                             const OccurrenceResolves& resolves,
                                                             const OccurrenceResolves& confirmed = {});

// "references live source-backed proof: live_occurrences=…; …"
std::string references_live_source_backed_quality_note(const ReferencesCutoverResult& result,
                                                        const std::vector<LiveOccurrence>& all,
                                                        const OccurrenceResolves& resolves);
std::vector<workspace::facts::ProviderFactTrace>
references_fact_source_traces(const std::vector<LiveOccurrence>& all, workspace::facts::FallbackState decision_state);

// "find-references live source-backed cutover symbol=… entity_id=… verdict=… classification=…"
std::string cutover_event_text(const ReferencesCutoverDecision& decision);

} // namespace references_shadow

} // namespace vandrel::ide::navigation
