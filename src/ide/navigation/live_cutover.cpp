/*
 * Decides whether a definition or references request is answered from semantic facts (the live
 * answer) or left to the legacy one, and records the grounds. Each surface has a decision function
 * that tests the facts, sets the result and its classification, and then builds a receipt
 * comparing the legacy identities with the new ones. The receipt carries a proof note of counts
 * and the traces of the facts, both derived from the settled result, so that order matters.
 * Definitions go live only with a single candidate; references only when every occurrence passes.
 * The event texts read the verdict out of a finished decision.
 */
#include "ide/navigation/live_cutover.hpp"

#include <algorithm>

namespace vandrel::ide::navigation {

namespace {

namespace fx = workspace::facts;
using fx::Confidence;
using fx::FactSource;
using fx::FallbackState;
using fx::Provenance;
using Tag = fx::DefinitionRankReason::Tag;

// Used for the tests, the counts and the classification alike, so these agree on what an import
// is. A literal `require` belongs here although traced_source traces it as a semantic fact.
bool cut_import_provenance(Provenance p) {
  return p == Provenance::ImportExportInference || p == Provenance::LiteralRequireImport;
}

std::string cut_count(std::size_t n) { return std::to_string(n); }

// The end both proofs share: what kept candidates from the live answer, and
// the claim for the cut-over (`kind` names it, with its blank).
std::string proof_end(std::size_t no_source, std::size_t dynamic, std::size_t low, std::string_view kind) {
  // With `kind` empty the note ends in `exact/imported cutover`, with `references ` in
  // `exact/imported references cutover`; a `kind` without its trailing blank would run into the
  // last word.
  return "; generated_no_source_fallbacks=" + cut_count(no_source) + "; dynamic_boundary_blockers=" + cut_count(dynamic) +
         "; low_confidence_fallbacks=" + cut_count(low) + "; partial live exact/imported " + std::string(kind) +
         "cutover";
}

// How a fact of `provenance` is traced when the provider decided `decision`.
struct TracedSource {
  FallbackState state;
  FactSource source;
  Provenance provenance;
};

// The decision passes through only for facts that could support it. Heuristic and search facts are
// traced as Fallback and dynamic boundaries as Blocked, even when the decision is Primary.
TracedSource traced_source(Provenance provenance, FallbackState decision) {
  switch (provenance) {
  case Provenance::FrameworkSynthesis: return {decision, FactSource::FrameworkAdapter, provenance};
  case Provenance::ImportExportInference:
  case Provenance::PragmaInference: return {decision, FactSource::CompilerFact, provenance};
  case Provenance::NameHeuristic:
  case Provenance::SearchFallback: return {FallbackState::Fallback, FactSource::Fallback, provenance};
  case Provenance::DynamicBoundary: return {FallbackState::Blocked, FactSource::DynamicBoundary, provenance};
  // These share the semantic-fact return after the switch. They are listed, with no `default`, so
  // that a compiler's switch warning can point at a provenance added later.
  case Provenance::ExactAst:
  case Provenance::DesugaredAst:
  case Provenance::SemanticAnalyzer:
  case Provenance::LiteralRequireImport: break;
  }
  return {decision, FactSource::SemanticFact, provenance};
}

// One trace per fact (`traced` says how each is traced), or the surface's
// no-fact trace when there is none.
template <class Fact, class Traced>
std::vector<fx::ProviderFactTrace> traced_facts(const std::vector<Fact>& facts, fx::FactSurface surface,
                                                Traced traced) {
  std::vector<fx::ProviderFactTrace> traces;
  for (const Fact& f : facts) {
    const TracedSource t = traced(f);
    traces.push_back(
        workspace::queries::live_fact_trace(surface, f.anchor, f.confidence, t.state, t.source, t.provenance));
  }
  // The result thus holds at least one trace. The state is fixed at Fallback, which fits both
  // callers' decisions, as neither surface goes live without facts.
  if (facts.empty()) traces.push_back(workspace::queries::no_fact_trace(surface, FallbackState::Fallback));
  return traces;
}

} // namespace

std::string_view classification_text(CutoverClassification classification) {
  switch (classification) {
  case CutoverClassification::LiveExact: return "live_exact";
  case CutoverClassification::LiveImportExport: return "live_import_export";
  case CutoverClassification::LegacyFallback: return "legacy_fallback";
  }
  // Reached only by a value outside the enumerators, which then reads as the legacy class.
  return "legacy_fallback";
}

namespace {

// The end both cut-over events share: the shadow verdict and the class.
std::string event_end(workspace::queries::ShadowVerdict verdict, CutoverClassification classification) {
  // The text starts with a blank because it is appended straight after the symbol or the entity
  // number.
  std::string s = " verdict=";
  s += workspace::queries::name_of(verdict);
  s += " classification=";
  s += classification_text(classification);
  return s;
}

} // namespace

namespace definition_shadow {

namespace {

// Both definition tests start here, so a generated member or anything below High confidence can't
// go live by either route.
bool def_usable_kind(const DefinitionCandidate& c) {
  return c.confidence == Confidence::High && c.kind != fx::EntityKind::GeneratedMember;
}

} // namespace

// The provenance and the rank reason must both fit: an exact parse ranked for some other reason
// fails. No candidate passes this and the import test together, as they ask for different
// provenances.
bool passes_exact_test(const DefinitionCandidate& c) {
  return def_usable_kind(c) && c.provenance == Provenance::ExactAst &&
         (c.reason.tag == Tag::ExactQualifiedName || c.reason.tag == Tag::SamePackage);
}

bool passes_import_export_test(const DefinitionCandidate& c) {
  return def_usable_kind(c) && cut_import_provenance(c.provenance) &&
         (c.reason.tag == Tag::ExplicitImport || c.reason.tag == Tag::DefaultExport);
}

std::string legacy_identity(std::string_view uri, std::uint32_t line, std::uint32_t character) {
  std::string s(uri);
  s += ':';
  s += std::to_string(line);
  s += ':';
  s += std::to_string(character);
  return s;
}

std::string definition_live_proof_note(const std::vector<DefinitionCandidate>& candidates,
                                       const DefinitionCutoverResult& result, const AnchorResolves& anchor_resolves) {
  std::size_t live_exact = 0, live_import = 0;
  // At most one of the two counts becomes 1, since there is one live candidate and the tests
  // exclude each other. The anchor is asked about again here, so the callback must answer as it
  // did for the decision.
  if (result.live && anchor_resolves(*result.live)) {
    if (passes_exact_test(*result.live)) live_exact = 1;
    if (passes_import_export_test(*result.live)) live_import = 1;
  }
  std::size_t import_candidates = 0, import_fallbacks = 0, no_source = 0, dynamic = 0, low = 0;
  for (const auto& c : candidates) {
    if (cut_import_provenance(c.provenance)) {
      ++import_candidates;
      // An import candidate counts as a fallback unless it equals the live one. With two import
      // candidates and nothing live, the note has import_export_candidates=2,
      // import_export_fallbacks=2, ambiguous_fallbacks=1 and legacy_fallbacks=1.
      if (!result.live || !(c == *result.live)) ++import_fallbacks;
    }
    // These three counters overlap: a low-confidence candidate at a dynamic boundary with no
    // resolving anchor adds to each of them. They need not sum to candidate_count.
    if (c.kind == fx::EntityKind::GeneratedMember || !anchor_resolves(c)) ++no_source;
    if (c.provenance == Provenance::DynamicBoundary) ++dynamic;
    if (c.confidence != Confidence::High) ++low;
  }
  std::string note = "definition live exact/imported proof: live_exact_candidates=" + cut_count(live_exact);
  note += "; live_import_export_candidates=" + cut_count(live_import);
  // Says only that nothing went live; it is 1 even when the legacy side had no answer.
  note += "; legacy_fallbacks=" + cut_count(result.live ? 0 : 1);
  note += "; candidate_count=" + cut_count(candidates.size());
  note += "; ambiguous_fallbacks=" + cut_count(candidates.size() >= 2 ? 1 : 0);
  note += "; import_export_candidates=" + cut_count(import_candidates);
  note += "; import_export_fallbacks=" + cut_count(import_fallbacks);
  note += proof_end(no_source, dynamic, low, "");
  return note;
}

std::vector<fx::ProviderFactTrace> definition_fact_source_traces(const std::vector<DefinitionCandidate>& candidates,
                                                                 FallbackState decision) {
  return traced_facts(candidates, fx::FactSurface::Definition, [decision](const DefinitionCandidate& c) {
    // Only a semantic-fact source is replaced below, and the traced provenance changes with it. A
    // generated member found by a heuristic or at a dynamic boundary keeps its Fallback or Blocked
    // trace.
    const auto t = traced_source(c.provenance, decision);
    // A generated member is the framework's, whatever analysis found it.
    if (c.kind == fx::EntityKind::GeneratedMember && t.source == FactSource::SemanticFact)
      return traced_source(Provenance::FrameworkSynthesis, decision);
    return t;
  });
}

DefinitionCutoverDecision goto_definition_live_exact_or_imported(const std::vector<DefinitionCandidate>& candidates,
                                                                 std::optional<std::string> legacy,
                                                                 std::string_view query,
                                                                 const AnchorResolves& anchor_resolves) {
  DefinitionCutoverDecision d;
  d.symbol = std::string(query);
  d.candidate_count = candidates.size();
  // Two candidates go to the legacy answer even if both would pass, because nothing here chooses
  // between them. The anchor is looked up last, for a candidate that has already passed a test.
  if (candidates.size() == 1) {
    const auto& c = candidates.front();
    if ((passes_exact_test(c) || passes_import_export_test(c)) && anchor_resolves(c)) d.result.live = c;
  }
  // Kept only when nothing is live, and may still be empty then. The receipt below compares
  // against `legacy` in either case.
  if (!d.result.is_live()) d.result.legacy_identity = legacy;
  // The live candidate has passed one of the two tests, so whatever isn't an import is exact. With
  // nothing live, the classification keeps its initial value.
  if (d.result.live)
    d.classification = cut_import_provenance(d.result.live->provenance) &&
                               (d.result.live->reason.tag == Tag::ExplicitImport ||
                                d.result.live->reason.tag == Tag::DefaultExport)
                           ? CutoverClassification::LiveImportExport
                           : CutoverClassification::LiveExact;

  workspace::queries::ShadowResultSummary old_side;
  if (legacy) old_side = workspace::queries::shadow_summary({*legacy});
  std::vector<std::string> items;
  items.reserve(candidates.size());
  for (const auto& c : candidates) items.push_back(c.name + ":anchor:" + std::to_string(c.anchor));
  auto new_side = workspace::queries::shadow_summary(std::move(items));
  // Must come after `d.result` is settled: the note counts from it, and the traces take Primary or
  // Fallback from it.
  d.receipt = workspace::queries::SemanticShadowCompareReceipt::from_summaries_with_fact_source_traces(
      0, d.symbol, std::move(old_side), std::move(new_side),
      {definition_live_proof_note(candidates, d.result, anchor_resolves)},
      definition_fact_source_traces(candidates, d.result.live ? FallbackState::Primary : FallbackState::Fallback));
  return d;
}

std::string cutover_event_text(const DefinitionCutoverDecision& d) {
  return "goto-definition live exact/imported cutover symbol=" + d.symbol +
         event_end(d.receipt.verdict, d.classification);
}

} // namespace definition_shadow

namespace references_shadow {

namespace {

// A list of accepted kinds: any other kind fails occurrence_usable, and one such occurrence sends
// the whole request to the legacy answer.
bool refs_usable_kind(fx::OccurrenceKind k) {
  using K = fx::OccurrenceKind;
  return k == K::Reference || k == K::Read || k == K::Write || k == K::Call || k == K::MethodCall ||
         k == K::StaticMethodCall;
}

// The kind alone is enough, so a typeglob reference counts as dynamic even with ExactAst
// provenance. The note and the traces both use this test, so the blockers counted are the facts
// traced as Blocked.
bool refs_dynamic(const LiveOccurrence& o) {
  return o.provenance == Provenance::DynamicBoundary || o.kind == fx::OccurrenceKind::TypeglobReference ||
         o.kind == fx::OccurrenceKind::DynamicBoundary;
}

} // namespace

// `resolves` is called last, only for occurrences whose own fields pass.
bool occurrence_usable(const LiveOccurrence& o, const OccurrenceResolves& resolves) {
  return o.confidence == Confidence::High &&
         (o.provenance == Provenance::ExactAst || cut_import_provenance(o.provenance)) && refs_usable_kind(o.kind) &&
         resolves(o);
}

std::string references_live_source_backed_quality_note(const ReferencesCutoverResult& result,
                                                        const std::vector<LiveOccurrence>& all,
                                                        const OccurrenceResolves& resolves) {
  std::size_t live_exact = 0, live_import = 0;
  // Live occurrences have passed occurrence_usable, so each one falls under exactly one of these
  // two counts. When the request isn't live the list is empty and both stay 0.
  for (const auto& o : result.live) {
    if (o.provenance == Provenance::ExactAst) ++live_exact;
    if (cut_import_provenance(o.provenance)) ++live_import;
  }
  std::size_t import_candidates = 0, no_source = 0, dynamic = 0, low = 0;
  for (const auto& o : all) {
    if (cut_import_provenance(o.provenance)) ++import_candidates;
    if (o.kind == fx::OccurrenceKind::GeneratedUse || !resolves(o)) ++no_source;
    if (refs_dynamic(o)) ++dynamic;
    if (o.confidence != Confidence::High) ++low;
  }
  const std::size_t live = result.is_live ? result.live.size() : 0;
  std::string note = "references live source-backed proof: live_occurrences=" + cut_count(live);
  note += "; live_exact_occurrences=" + cut_count(live_exact);
  note += "; live_import_export_occurrences=" + cut_count(live_import);
  note += "; legacy_fallbacks=" + cut_count(result.is_live ? 0 : 1);
  note += "; compiler_fact_candidates=" + cut_count(all.size());
  // Unlike for definitions, a single occurrence that failed to go live is enough to make this 1.
  note += "; ambiguous_fallbacks=" + cut_count(!all.empty() && !result.is_live ? 1 : 0);
  note += "; import_export_candidates=" + cut_count(import_candidates);
  // The comparison guards the unsigned subtraction from wrapping. Three import candidates give 3
  // when nothing is live and 0 when all three are.
  note += "; import_export_fallbacks=" + cut_count(import_candidates > live_import ? import_candidates - live_import : 0);
  note += "; stale_fact_blockers=0";
  note += proof_end(no_source, dynamic, low, "references ");
  return note;
}

std::vector<fx::ProviderFactTrace> references_fact_source_traces(const std::vector<LiveOccurrence>& all,
                                                                 FallbackState decision) {
  return traced_facts(all, fx::FactSurface::References, [decision](const LiveOccurrence& o) {
    // Passing DynamicBoundary for every dynamic occurrence overrides its own provenance, so it is
    // traced as Blocked whatever the decision.
    return traced_source(refs_dynamic(o) ? Provenance::DynamicBoundary : o.provenance, decision);
  });
}

ReferencesCutoverDecision find_references_live_source_backed(const std::vector<LiveOccurrence>& occurrences,
                                                             std::vector<std::string> legacy_identities,
                                                             std::string_view symbol, fx::EntityId entity,
                                                             const OccurrenceResolves& resolves,
                                                             const OccurrenceResolves& confirmed) {
  ReferencesCutoverDecision d;
  d.symbol = std::string(symbol);
  d.entity = entity;
  // All or nothing: with twelve occurrences and one of low confidence, none goes live. The
  // emptiness test is needed because `all_of` is true for an empty range. `confirmed` may be left
  // empty and is asked only about usable occurrences; `resolves` has no such check.
  d.result.is_live = !occurrences.empty() && std::all_of(occurrences.begin(), occurrences.end(), [&](const auto& o) {
    return occurrence_usable(o, resolves) && (!confirmed || confirmed(o));
  });
  if (d.result.is_live) {
    d.result.live = occurrences;
    // One import occurrence among many exact ones is enough for the import class.
    d.classification = std::any_of(occurrences.begin(), occurrences.end(),
                                   [](const LiveOccurrence& o) { return cut_import_provenance(o.provenance); })
                           ? CutoverClassification::LiveImportExport
                           : CutoverClassification::LiveExact;
  }
  std::vector<std::string> items;
  items.reserve(occurrences.size());
  for (const auto& o : occurrences)
    items.push_back("occ:" + std::to_string(o.occurrence) + ":anchor:" + std::to_string(o.anchor));
  // The legacy identities are moved into the summary here. The result keeps no copy of them, so a
  // caller that falls back must have its own.
  d.receipt = workspace::queries::SemanticShadowCompareReceipt::from_summaries_with_fact_source_traces(
      1, d.symbol, workspace::queries::shadow_summary(std::move(legacy_identities)),
      workspace::queries::shadow_summary(std::move(items)),
      {references_live_source_backed_quality_note(d.result, occurrences, resolves)},
      references_fact_source_traces(occurrences, d.result.is_live ? FallbackState::Primary : FallbackState::Fallback));
  return d;
}

// The entity id tells apart symbols that share a name. Call it on a finished decision, since the
// verdict comes from the receipt.
std::string cutover_event_text(const ReferencesCutoverDecision& d) {
  return "find-references live source-backed cutover symbol=" + d.symbol + " entity_id=" + std::to_string(d.entity) +
         event_end(d.receipt.verdict, d.classification);
}

} // namespace references_shadow

} // namespace vandrel::ide::navigation
