/*
 * Builds JSON receipts that record how navigation requests were answered, and explanations of a
 * provider's decision as text or JSON. Receipts share a common head, and normalization later fills
 * the members they lack. Explanations hold enums, which position-indexed tables turn into wire
 * names and labels; a per-provider profile supplies their defaults. A receipt attached through
 * with_request_receipt is normalized first, and one written inside a copyable payload loses its
 * location members. The reader at the end accepts a request as an object or an array and returns
 * the first error as text.
 */
#include "lsp/protocol/provider_decision.hpp"

#include <nlohmann/json.hpp>

#include <limits>
#include <variant>

namespace vandrel::lsp::protocol {

namespace {

using nlohmann::json;

// Tests presence alone: a member sent as null or with another type counts as present and stays as
// it is.
void receipt_default(json& r, const char* key, const char* value) {
  if (!r.contains(key)) r[key] = value;
}

// The type test has to precede get_ref, which throws when the value is not a string.
bool receipt_text_is(const json& r, const char* key, std::string_view value) {
  const auto it = r.find(key);
  return it != r.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

// Derives the `fallback` word from `fallback_state`, or from `decision` when the state is absent
// or not a string. A string state that is not listed settles the matter as "no_result" without a
// look at the decision: {"fallback_state": "other", "decision": "acted"} gives "no_result", while
// {"decision": "acted"} gives "none".
std::string receipt_fallback(const json& r) {
  if (const auto it = r.find("fallback_state"); it != r.end() && it->is_string()) {
    const std::string& state = it->get_ref<const std::string&>();
    if (state == "none" || state == "live_provider" || state == "compiler_allowed") return "none";
    if (state == "no_edit" || state == "compiler_blocked") return "no_edit";
    if (state == "shadow_only" || state == "shadow_receipt_only") return "shadow_receipt_only";
    if (state == "legacy_provider" || state == "require_confirmation" || state == "refresh_workspace_facts")
      return state;
    return "no_result";
  }
  // Reached when there is no usable `fallback_state`. Decisions outside the three named below,
  // "fallback" among them, end as "no_result".
  const auto it = r.find("decision");
  if (it == r.end() || !it->is_string()) return "no_result";
  const std::string& decision = it->get_ref<const std::string&>();
  if (decision == "acted") return "none";
  if (decision == "blocked") return "no_edit";
  if (decision == "shadowed") return "shadow_receipt_only";
  return "no_result";
}

// The library makes this list an object, not an array, because each element is a pair that starts
// with a string.
json receipt_head(const DecisionRequestContext& request, const char* provider, const char* action) {
  return json{{"provider", provider},
              {"provider_action", action},
              {"uri", request.uri},
              {"line", request.line},
              {"character", request.character}};
}

// Goes into the receipts type_definition_receipt builds, whether the request was acted on or not;
// the ambiguous case has its own text below.
constexpr const char* kTypeDefinitionClaim =
    "records existing type-definition safe subset only; direct package/class identifiers and constructor receivers "
    "may resolve to open-document package definitions while variable receivers, chained method results, "
    "function-call results, missing package definitions, generated/no-source facts, unscannable documents, dynamic "
    "boundaries, stale facts, low-confidence facts, and ambiguous identities remain fallback or blocked";

constexpr const char* kTypeDefinitionAmbiguousClaim =
    "blocks ambiguous type-definition identities; direct package/class identifiers and constructor receivers may "
    "resolve only when they identify one open-document package definition, while duplicate package declarations, "
    "variable receivers, chained method results, function-call results, missing package definitions, "
    "generated/no-source facts, dynamic boundaries, stale facts, low-confidence facts, and unsupported identities "
    "remain fallback or blocked";

} // namespace

bool is_receipt_object(const JsonBox& receipt) { return receipt && receipt->is_object(); }

// Completes a receipt in place and never overwrites a member that is present, so a second pass
// changes nothing. A box that is empty or holds something other than an object comes back
// untouched. An empty object ends with decision "fallback", fallback "no_result", and both
// source_backed and dynamic_boundary false.
JsonBox normalize_provider_decision_receipt(JsonBox receipt) {
  if (!is_receipt_object(receipt)) return receipt;
  json& r = *receipt;
  receipt_default(r, "schema_version", "provider_decision.v1");
  receipt_default(r, "decision", "fallback");
  receipt_default(r, "reason", "unknown");
  receipt_default(r, "fact_source", "provider_runtime");
  receipt_default(r, "confidence", "low");
  receipt_default(r, "freshness", "unknown");
  // The three derived members follow the defaults, so they read `decision`, `reason` and
  // `fact_source` after these have been filled in.
  if (!r.contains("fallback")) r["fallback"] = receipt_fallback(r);
  // Four fact sources count as source-backed. The default "provider_runtime" is not among them, so
  // a receipt that names no source gets false.
  if (!r.contains("source_backed"))
    r["source_backed"] = receipt_text_is(r, "fact_source", "legacy_workspace") ||
                         receipt_text_is(r, "fact_source", "parser_syntax") ||
                         receipt_text_is(r, "fact_source", "semantic_fact") ||
                         receipt_text_is(r, "fact_source", "compiler_fact");
  // Either member is enough: a receipt whose reason is "dynamic_boundary" is marked even when its
  // fact source is, say, "parser_syntax".
  if (!r.contains("dynamic_boundary"))
    r["dynamic_boundary"] =
        receipt_text_is(r, "fact_source", "dynamic_boundary") || receipt_text_is(r, "reason", "dynamic_boundary");
  return receipt;
}

// The result count alone separates "acted" from "fallback"; confidence stays "low" and
// source_backed false in both cases. No `fallback` member is written. Normalization derives it
// from `fallback_state`: "live_provider" becomes "none", and "no_result" stays "no_result".
JsonBox goto_definition_receipt(const DecisionRequestContext& request, std::size_t result_count) {
  const bool acted = result_count != 0;
  json r = receipt_head(request, "goto_definition", "textDocument/definition");
  r["decision"] = acted ? "acted" : "fallback";
  r["reason"] = acted ? "live_provider_result" : "no_result";
  r["fallback_state"] = acted ? "live_provider" : "no_result";
  // Written as null instead of being left out, so the key is present here as it is in a references
  // receipt.
  r["include_declaration"] = nullptr;
  r["result_count"] = result_count;
  r["fact_source"] = "navigation_provider";
  r["confidence"] = "low";
  r["freshness"] = "fresh";
  r["source_backed"] = false;
  r["source_backed_state"] = "not_proven_by_provider_trace";
  r["dynamic_boundary"] = false;
  r["trace_only_no_live_behavior_change"] = true;
  r["claim_boundary"] = "records existing navigation response only; no broader live navigation cutover";
  return JsonBox(std::move(r));
}

// Two questions are kept apart: the result count settles decision and reason, while the tier
// settles source_backed, fact_source and confidence. Three results from a tier other than
// "semantic_source_backed" give "acted" with confidence "low" and a source_backed_result_count of
// 0.
JsonBox references_receipt(const DecisionRequestContext& request, const ReferencesDecision& d) {
  const bool acted = d.result_count != 0;
  const bool live = d.tier == "semantic_source_backed";
  json r = receipt_head(request, "references", "textDocument/references");
  r["decision"] = acted ? "acted" : "fallback";
  r["reason"] = acted ? "live_provider_result" : "no_result";
  // An empty result is tested first, so the tier matters only once something was found: a live
  // tier gives "live_provider", another one "legacy_provider".
  r["fallback_state"] = !acted ? "no_result" : live ? "live_provider" : "legacy_provider";
  r["include_declaration"] = d.include_declaration;
  r["result_count"] = d.result_count;
  r["index_result_count"] = d.index_result_count;
  r["text_result_count"] = d.text_result_count;
  r["source_backed_result_count"] = live ? d.result_count : 0;
  r["source_backed"] = live;
  r["fact_source"] = live ? "semantic_fact" : "fallback";
  r["confidence"] = live ? "high" : "low";
  r["freshness"] = "fresh";
  // Two tiers have a fixed state name. Another tier keeps its own name with a suffix, so "text"
  // would give "text_fallback".
  std::string state;
  if (d.tier == "semantic_source_backed") state = "semantic_source_backed_ast_index";
  else if (d.tier == "empty") state = "no_references_result";
  else state = d.tier + "_fallback";
  r["source_backed_state"] = state;
  r["answering_tier"] = d.tier;
  r["index_state"] = d.index_state;
  r["latency_us"] = d.latency_us;
  r["dynamic_boundary"] = false;
  r["trace_only_no_live_behavior_change"] = true;
  r["claim_boundary"] = "records existing references response only; no broader live references cutover";
  return JsonBox(std::move(r));
}

// The values are bound by position and many neighbours are strings, so reordering the struct's
// members would mix up receipt fields without a compile error. Of the four outcomes here, this one
// carries the two versions; the others pass nullopt and their receipts omit both keys.
TypeDefinitionBlockedOutcome TypeDefinitionBlockedOutcome::stale_request(std::int32_t request_version,
                                                                         std::int32_t document_version) {
  return {request_version, document_version, "blocked", "stale_fact", "stale_fact", "stale_type_definition_request",
          "request_version", "stale", "refresh_workspace_facts", false, false};
}

TypeDefinitionBlockedOutcome TypeDefinitionBlockedOutcome::missing_fact() {
  return {std::nullopt, std::nullopt, "fallback", "missing_fact", "missing_fact", "type_definition_not_proven",
          "fallback", "fresh", "no_result", false, true};
}

// The one outcome of the four that sets the dynamic-boundary flag. Its decision is "fallback", not
// "blocked".
TypeDefinitionBlockedOutcome TypeDefinitionBlockedOutcome::dynamic_boundary_reached() {
  return {std::nullopt, std::nullopt, "fallback", "dynamic_boundary", "dynamic_boundary",
          "dynamic_type_definition_boundary", "dynamic_boundary", "fresh", "no_result", true, true};
}

// Blocked like a stale request, but reported as "fresh" and without versions: the obstacle is the
// source itself, not its age.
TypeDefinitionBlockedOutcome TypeDefinitionBlockedOutcome::unscannable_source() {
  return {std::nullopt, std::nullopt, "blocked", "unsupported", "unsupported_fact_class",
          "unscannable_type_definition_source", "fallback", "fresh", "no_result", false, true};
}

// With a non-zero count `o` is ignored altogether, so a caller that has results may pass any
// outcome. With a count of zero, decision, reason, fact source, freshness, fallback and both flags
// come from `o`, while confidence is "low" and source_backed false.
JsonBox type_definition_receipt(const DecisionRequestContext& request, std::size_t count,
                                const TypeDefinitionBlockedOutcome& o) {
  const bool acted = count != 0;
  json r = receipt_head(request, "type_definition", "textDocument/typeDefinition");
  r["decision"] = acted ? "acted" : o.decision;
  r["reason"] = acted ? "source_backed_high_confidence" : o.reason;
  r["result_count"] = count;
  r["live_provider_result_count"] = count;
  r["fact_source"] = acted ? "parser_syntax" : o.fact_source;
  r["confidence"] = acted ? "high" : "low";
  r["freshness"] = acted ? "fresh" : o.freshness;
  r["source_backed"] = acted;
  r["source_backed_state"] = acted ? "open_document_type_definition" : o.source_backed_state;
  // Both members are written with the same word. As `fallback` is present, normalization keeps it
  // and does not derive one from `fallback_state`.
  r["fallback"] = acted ? "none" : o.fallback;
  r["fallback_state"] = acted ? "none" : o.fallback;
  r["dynamic_boundary"] = acted ? false : o.dynamic_boundary;
  r["trace_only_no_live_behavior_change"] = acted ? true : o.trace_only;
  r["claim_boundary"] = kTypeDefinitionClaim;
  // The blocker and the versions describe why nothing was returned, so an acted receipt has none
  // of these keys.
  if (!acted) {
    r["blocker"] = o.blocker;
    if (o.request_version) r["request_version"] = *o.request_version;
    if (o.current_document_version) r["current_document_version"] = *o.current_document_version;
  }
  return JsonBox(std::move(r));
}

// Used when several candidates were found but none was chosen. The candidates are counted apart
// from the results: three of them give ambiguous_candidate_count 3 and result_count 0.
JsonBox type_definition_ambiguous_identity_receipt(const DecisionRequestContext& request, std::size_t candidates) {
  json r = receipt_head(request, "type_definition", "textDocument/typeDefinition");
  r["decision"] = "fallback";
  r["reason"] = "ambiguous_low_confidence_candidates";
  r["blocker"] = "ambiguous_identity";
  r["result_count"] = 0;
  r["live_provider_result_count"] = 0;
  r["ambiguous_candidate_count"] = candidates;
  r["fact_source"] = "parser_syntax";
  r["confidence"] = "low";
  r["freshness"] = "fresh";
  r["source_backed"] = false;
  r["source_backed_state"] = "ambiguous_type_definition_identity";
  r["fallback"] = "no_result";
  r["fallback_state"] = "no_result";
  r["dynamic_boundary"] = false;
  r["trace_only_no_live_behavior_change"] = false;
  r["claim_boundary"] = kTypeDefinitionAmbiguousClaim;
  return JsonBox(std::move(r));
}

// The query's version is not carried over; a stale receipt gets its versions as separate
// arguments.
DecisionRequestContext decision_context(const server::PositionQuery& query) {
  return {query.uri, query.position.line, query.position.character};
}

// Takes the result count from the locations actually returned; the index and text counts, tier and
// latency are passed on as the answer reports them.
JsonBox references_receipt(const DecisionRequestContext& request, bool include_declaration,
                           const server::ReferencesAnswer& answer) {
  return references_receipt(request, ReferencesDecision{include_declaration, answer.locations.size(),
                                                        answer.index_result_count, answer.text_result_count,
                                                        answer.tier, answer.index_state, answer.latency_us});
}

// The count of 0 matters: a non-zero one would make the receipt "acted" and drop the stale outcome
// and its versions.
JsonBox type_definition_stale_receipt(const DecisionRequestContext& request, std::int32_t request_version,
                                      std::int32_t document_version) {
  return type_definition_receipt(request, 0, TypeDefinitionBlockedOutcome::stale_request(request_version, document_version));
}

JsonBox type_definition_receipt(const DecisionRequestContext& request, const ide::navigation::TypeDefinitionAnswer& answer) {
  using ide::navigation::TypeDefinitionOutcome;
  using Outcome = TypeDefinitionBlockedOutcome;
  // There is no default label. MissingFact and a value outside the enumerators both leave the
  // switch and get the missing-fact receipt.
  switch (answer.outcome) {
    // missing_fact() is a filler here, ignored as long as there are links. Should an acted answer
    // hold none, the count is 0 and the receipt reports a missing fact.
    case TypeDefinitionOutcome::Acted: return type_definition_receipt(request, answer.links.size(), Outcome::missing_fact());
    case TypeDefinitionOutcome::AmbiguousIdentity:
      return type_definition_ambiguous_identity_receipt(request, answer.candidate_count);
    case TypeDefinitionOutcome::DynamicBoundary: return type_definition_receipt(request, 0, Outcome::dynamic_boundary_reached());
    case TypeDefinitionOutcome::UnscannableSource: return type_definition_receipt(request, 0, Outcome::unscannable_source());
    case TypeDefinitionOutcome::MissingFact: break; // not open, or no tree
  }
  return type_definition_receipt(request, 0, Outcome::missing_fact());
}

} // namespace vandrel::lsp::protocol

namespace vandrel::lsp::protocol {

namespace {

// The label tables are indexed by the value's position in its vocabulary.
struct DecisionWord {
  // `wire` is the word used in JSON, `label` the wording of the text shown to people. Both view
  // string literals, so they stay valid for the whole run.
  std::string_view wire;
  std::string_view label;
};

// The rows must stand in the order of the enumerators, because the enum value is the index here
// and in kProfiles, and read_provider_decision_provider casts a row number back to the enum. A row
// added in one place alone shifts the meaning of those after it. The last row also serves values
// past the end.
constexpr DecisionWord kProviders[] = {
    {"completion", "Completion"},
    {"goto_definition", "Goto definition"},
    {"type_definition", "Type definition"},
    {"references", "References"},
    {"hover", "Hover"},
    {"diagnostics", "Diagnostics"},
    {"rename", "Rename"},
    {"safe_delete", "Safe delete"},
    {"workspace_symbols", "Workspace symbols"},
    {"document_symbols", "Document symbols"},
    {"semantic_tokens", "Semantic tokens"},
    {"module_resolution", "Module resolution"},
    {"dap_module_paths", "DAP module paths"},
    {"perl_subprocess", "Perl subprocess"},
    {"workspace_trust_report", "Workspace trust report"},
    {"unknown", "Provider"},
};
// The label follows the provider's label in one sentence, as in "Hover used fallback.", hence the
// lower case.
constexpr DecisionWord kOutcomes[] = {
    {"acted", "answered"}, {"fallback", "used fallback"}, {"blocked", "blocked"}, {"shadowed", "stayed shadow-only"}};
// These labels are complete sentences with their own full stop; the formatter puts each on a line
// and adds nothing.
constexpr DecisionWord kReasons[] = {
    {"source_backed_high_confidence", "vandrel had a fresh, source-backed, high-confidence fact."},
    {"ambiguous_low_confidence_candidates", "The available candidates were ambiguous or low confidence."},
    {"stale_fact", "The available fact was stale and could not authorize this request."},
    {"low_confidence_fact", "The available fact did not meet the confidence threshold."},
    {"generated_no_source", "The candidate came from generated or no-source information."},
    {"dynamic_boundary", "Dynamic Perl behavior prevents static certainty for this request."},
    {"unsupported", "This provider surface is unsupported here."},
    {"missing_fact", "No usable fact was available for this request."},
    {"shadow_only", "This path is recorded as proof but is not live behavior."},
    {"unsafe_edit_blocked", "The edit was refused because the available proof is not safe enough."},
    {"fallback_policy", "Provider policy selected a conservative fallback path."},
    {"unknown", "The provider did not report a more specific reason."},
};
// This vocabulary covers the explanation's enum. Receipts write their sources as plain strings and
// also use words without a row, such as "navigation_provider" and "provider_runtime".
constexpr DecisionWord kFactSources[] = {
    {"parser_syntax", "parser syntax"},       {"legacy_workspace", "legacy workspace index"},
    {"semantic_fact", "semantic facts"},      {"compiler_fact", "compiler facts"},
    {"framework_adapter", "framework adapter"}, {"dynamic_boundary", "dynamic boundary"},
    {"fallback", "fallback"},                 {"unknown", "unknown"},
};
// There is no "unknown" row, so a value past the end reads as "low", the last one.
constexpr DecisionWord kConfidences[] = {{"high", "high"}, {"medium", "medium"}, {"low", "low"}};
constexpr DecisionWord kFreshnesses[] = {
    {"fresh", "fresh"}, {"stale", "stale"}, {"unknown", "unknown"}, {"not_applicable", "not applicable"}};
// "none" has an empty label because the formatter leaves out the fallback line for it.
constexpr DecisionWord kFallbacks[] = {
    {"none", ""},
    {"legacy_provider", "legacy provider"},
    {"no_result", "no result"},
    {"no_edit", "no edit"},
    {"require_confirmation", "requires confirmation"},
    {"refresh_workspace_facts", "refresh workspace facts"},
    {"shadow_receipt_only", "shadow receipt only"},
};

// The table's length is deduced from the argument, so the bound follows when rows are added. A
// value past the end gets the last row: for the three confidences, 7 selects row 2, "low". That
// makes the choice of the last row part of a table's meaning.
template <std::size_t N, class E>
const DecisionWord& decision_word(const DecisionWord (&table)[N], E value) {
  const auto i = static_cast<std::size_t>(value);
  return table[i < N ? i : N - 1];
}

using P = ProviderDecisionProvider;
using O = ProviderDecisionOutcome;
using R = ProviderDecisionReason;
using F = ProviderFactSource;
using C = ProviderConfidence;
using W = ProviderFreshness;
using B = ProviderFallback;

// The standing description of one provider, from which a default explanation is copied. It is
// fixed data and does not depend on a request. The rows of kProfiles must match kProviders one for
// one; its last row, for "unknown", claims nothing: a missing fact with low confidence and no
// result.
struct DecisionProfile {
  O decision;
  R reason;
  F fact_source;
  C confidence;
  W freshness;
  B fallback;
  const char* receipt_id; // null: none
  // May be null like the receipt id, as in the profile of the unknown provider.
  const char* scenario;
};

// Shared by the goto-definition and references profiles, which point at the same dashboard and
// scenario.
constexpr const char* kNavigationDashboard = "docs/project/status/provider_cutover.md#navigation-live-quality-dashboard";
constexpr const char* kNavigationScenario = "ux_scenario_30_mojolicious_navigation_quality";

// The profile of each provider, in vocabulary order.
constexpr DecisionProfile kProfiles[] = {
    {O::Fallback, R::FallbackPolicy, F::CompilerFact, C::High, W::Fresh, B::LegacyProvider,
     "docs/project/status/provider_confidence_matrix.md#completion", "ux_scenario_28_mojolicious_completion_ranking"},
    {O::Acted, R::SourceBackedHighConfidence, F::CompilerFact, C::High, W::Fresh, B::None, kNavigationDashboard,
     kNavigationScenario},
    {O::Acted, R::SourceBackedHighConfidence, F::ParserSyntax, C::High, W::Fresh, B::None,
     "docs/project/status/provider_confidence_matrix.md#type-definition", "type-definition-provider-decision-receipt"},
    {O::Acted, R::SourceBackedHighConfidence, F::CompilerFact, C::High, W::Fresh, B::None, kNavigationDashboard,
     kNavigationScenario},
    {O::Fallback, R::FallbackPolicy, F::CompilerFact, C::High, W::Fresh, B::LegacyProvider,
     "docs/project/status/provider_confidence_matrix.md#hover", "ux_scenario_29_mojolicious_hover_provenance"},
    {O::Fallback, R::FallbackPolicy, F::CompilerFact, C::High, W::Fresh, B::LegacyProvider,
     "docs/project/status/provider_confidence_matrix.md#diagnostics", "ux_scenario_31_mojolicious_diagnostics_quality"},
    {O::Fallback, R::FallbackPolicy, F::ParserSyntax, C::High, W::Fresh, B::LegacyProvider,
     "docs/project/status/provider_confidence_matrix.md#rename", "ux_scenario_35_mojolicious_rename_unsafe_edit"},
    {O::Blocked, R::UnsafeEditBlocked, F::CompilerFact, C::High, W::Fresh, B::NoEdit,
     "docs/project/status/provider_confidence_matrix.md#safe-delete", "realbaseline-safe-delete-imported-symbol"},
    {O::Acted, R::SourceBackedHighConfidence, F::CompilerFact, C::High, W::Fresh, B::None,
     "docs/project/status/provider_confidence_matrix.md#workspace-symbols",
     "ux_scenario_33_mojolicious_workspace_symbol_noise"},
    {O::Acted, R::SourceBackedHighConfidence, F::ParserSyntax, C::High, W::Fresh, B::None,
     "docs/project/status/provider_confidence_matrix.md#document-symbols",
     "ux_scenario_32_mojolicious_document_symbols_quality"},
    {O::Shadowed, R::ShadowOnly, F::SemanticFact, C::High, W::Fresh, B::ShadowReceiptOnly,
     "docs/project/status/provider_confidence_matrix.md#semantic-tokens",
     "ux_scenario_34_mojolicious_semantic_tokens_quality"},
    {O::Acted, R::SourceBackedHighConfidence, F::SemanticFact, C::High, W::Fresh, B::None,
     "docs/project/status/module_resolution.md", "ux_scenario_14_inc_conformance"},
    {O::Acted, R::SourceBackedHighConfidence, F::SemanticFact, C::High, W::Fresh, B::None,
     "docs/development/PERL_ORACLE_RAIL.md", "dap-module-resolution-smoke"},
    {O::Acted, R::SourceBackedHighConfidence, F::LegacyWorkspace, C::High, W::Fresh, B::None,
     "docs/architecture/perl-subprocess-seams.md", "perl-oracle-env"},
    {O::Shadowed, R::ShadowOnly, F::LegacyWorkspace, C::Low, W::NotApplicable, B::ShadowReceiptOnly,
     "docs/project/status/SUPPORT_TIERS.md", "workspace-trust-report-boundary"},
    {O::Fallback, R::MissingFact, F::Unknown, C::Low, W::Unknown, B::NoResult, nullptr, nullptr},
};

// Written into each copyable payload, whichever provider it concerns.
constexpr const char* kDecisionSupportTierLink = "docs/project/status/SUPPORT_TIERS.md#claim-rows";

// A default-constructed json is null, so an absent text keeps its key in the output with a null
// value.
json decision_optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(); }

bool decision_ends_with(std::string_view s, std::string_view suffix) {
  // The length test guards the subtraction: for a key shorter than the suffix it would wrap around
  // and substr would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A member that names a place or carries source text.
bool is_location_member(std::string_view key) {
  // These words must match the whole key, while the list below matches endings. So "uri" and
  // "root_uri" count as locations, but "uri_scheme" does not and is kept.
  for (std::string_view exact : {"uri", "uris", "path", "paths", "text", "message", "summary"})
    if (key == exact) return true;
  for (std::string_view suffix : {"_uri", "_uris", "_path", "_paths", "_text"})
    if (decision_ends_with(key, suffix)) return true;
  return false;
}

std::optional<std::string> uri_scheme_of(const json& uri) {
  if (!uri.is_string()) return std::nullopt;
  const std::string& text = uri.get_ref<const std::string&>();
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    // The `i > 0` condition keeps digits and punctuation out of the first place.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
  }
  return text.substr(0, colon);
}

} // namespace

// Names for JSON. A value beyond its table yields the last row's word, not an error, so the result
// is never empty.
std::string_view wire_name(ProviderDecisionProvider v) { return decision_word(kProviders, v).wire; }
std::string_view wire_name(ProviderDecisionOutcome v) { return decision_word(kOutcomes, v).wire; }
std::string_view wire_name(ProviderDecisionReason v) { return decision_word(kReasons, v).wire; }
std::string_view wire_name(ProviderFactSource v) { return decision_word(kFactSources, v).wire; }
std::string_view wire_name(ProviderConfidence v) { return decision_word(kConfidences, v).wire; }
std::string_view wire_name(ProviderFreshness v) { return decision_word(kFreshnesses, v).wire; }
std::string_view wire_name(ProviderFallback v) { return decision_word(kFallbacks, v).wire; }
// Wording for the text form; format_provider_decision_explanation joins these into sentences.
// ProviderFallback::None yields an empty label.
std::string_view label(ProviderDecisionProvider v) { return decision_word(kProviders, v).label; }
std::string_view label(ProviderDecisionOutcome v) { return decision_word(kOutcomes, v).label; }
std::string_view label(ProviderDecisionReason v) { return decision_word(kReasons, v).label; }
std::string_view label(ProviderFactSource v) { return decision_word(kFactSources, v).label; }
std::string_view label(ProviderConfidence v) { return decision_word(kConfidences, v).label; }
std::string_view label(ProviderFreshness v) { return decision_word(kFreshnesses, v).label; }
std::string_view label(ProviderFallback v) { return decision_word(kFallbacks, v).label; }

// The inverse of wire_name: the row found is the enum value, so "references" in row 3 becomes
// value 3. The match is exact, including case. "unknown" is a listed name and is accepted, whereas
// an unlisted word gives none.
std::optional<ProviderDecisionProvider> read_provider_decision_provider(std::string_view wire) {
  for (std::size_t i = 0; i < std::size(kProviders); ++i)
    if (kProviders[i].wire == wire) return static_cast<ProviderDecisionProvider>(i);
  return std::nullopt;
}

// Callable on a temporary or a moved-from name, so calls can be chained onto
// default_provider_decision_explanation without copying. The result is a new value and the source
// is left moved-out.
ProviderDecisionExplanation ProviderDecisionExplanation::with_request_receipt(JsonBox receipt) && {
  // Normalizing here means the receipt gains its default members before it is formatted or
  // written; assigning the member directly would skip that.
  request_receipt = normalize_provider_decision_receipt(std::move(receipt));
  return std::move(*this);
}

ProviderDecisionExplanation ProviderDecisionExplanation::with_copyable_payload(
    ProviderDecisionCopyablePayload payload) && {
  // Stored as given. Location members are removed later, when to_json writes the payload.
  copyable_payload = std::move(payload);
  return std::move(*this);
}

// Copies the provider's profile into an explanation. A value past the table uses the last profile,
// though `e.provider` keeps the value passed in. Members the profile lacks, such as
// dynamic_boundary and the request receipt, keep the struct's own defaults.
ProviderDecisionExplanation default_provider_decision_explanation(ProviderDecisionProvider provider) {
  const auto i = static_cast<std::size_t>(provider);
  const DecisionProfile& p = kProfiles[i < std::size(kProfiles) ? i : std::size(kProfiles) - 1];
  ProviderDecisionExplanation e;
  e.provider = provider;
  e.decision = p.decision;
  e.reason = p.reason;
  e.fact_source = p.fact_source;
  e.confidence = p.confidence;
  e.freshness = p.freshness;
  e.fallback = p.fallback;
  // The null test is needed because a string cannot be built from a null pointer; skipping the
  // assignment leaves the optional empty.
  if (p.receipt_id) e.receipt_id = p.receipt_id;
  if (p.scenario) e.scenario = p.scenario;
  return e;
}

// Builds the text line by line, with no newline at the end. The default hover explanation starts
// "Hover used fallback.", then the policy sentence, "Fact source: compiler facts.", "Confidence:
// high. Freshness: fresh.", and later "Fallback: legacy provider.". Lines for absent optional
// parts are left out.
std::string format_provider_decision_explanation(const ProviderDecisionExplanation& e) {
  std::string out;
  out.append(label(e.provider)).append(" ").append(label(e.decision)).append(".");
  out.append("\n").append(label(e.reason));
  out.append("\nFact source: ").append(label(e.fact_source)).append(".");
  out.append("\nConfidence: ").append(label(e.confidence)).append(". Freshness: ").append(label(e.freshness)).append(".");
  out.append(e.dynamic_boundary ? "\nDynamic boundary: yes; static certainty is limited here."
                                : "\nDynamic boundary: no.");
  if (e.fallback != ProviderFallback::None) out.append("\nFallback: ").append(label(e.fallback)).append(".");
  // The detail comes from the receipt's own "user_message", not from `e.user_message`, and is
  // printed without an added full stop. A receipt that is no object, or whose message is no
  // string, adds no line.
  if (const json* r = e.request_receipt.get(); r && r->is_object()) {
    const auto it = r->find("user_message");
    if (it != r->end() && it->is_string()) out.append("\nRequest detail: ").append(it->get_ref<const std::string&>());
  }
  if (e.receipt_id) out.append("\nReceipt: ").append(*e.receipt_id).append(".");
  if (e.scenario) out.append("\nScenario: ").append(*e.scenario).append(".");
  return out;
}

json receipt_without_locations(const json& receipt) {
  if (receipt.is_array()) {
    json out = json::array();
    for (const json& item : receipt) out.push_back(receipt_without_locations(item));
    return out;
  }
  if (!receipt.is_object()) return receipt;
  json out = json::object();
  for (const auto& [key, value] : receipt.items()) {
    if (is_location_member(key)) {
      // A dropped "uri" leaves its scheme behind, unless the same object already has a
      // "uri_scheme": that one is copied by the loop and must not be replaced. A value without a
      // recognizable scheme leaves nothing.
      if (key == "uri")
        if (auto scheme = uri_scheme_of(value); scheme && !receipt.contains("uri_scheme")) out["uri_scheme"] = *scheme;
      continue;
    }
    out[key] = receipt_without_locations(value);
  }
  return out;
}

// Optional members are written as null when absent, so the payload has the same top-level keys
// each time. The explanation's to_json differs: it leaves absent members out.
json to_json(const ProviderDecisionCopyablePayload& p) {
  json out = json::object();
  out["schema_version"] = "provider_decision_bug_report.v1";
  out["vandrel_version"] = p.vandrel_version;
  out["workspace_root_class"] = p.workspace_root_class;
  out["workspace_root_hash"] = decision_optional_text(p.workspace_root_hash);
  out["support_tier_link"] = kDecisionSupportTierLink;
  out["receipt_id"] = decision_optional_text(p.receipt_id);
  out["scenario"] = decision_optional_text(p.scenario);
  out["user_message"] = decision_optional_text(p.user_message);
  // A position that is present becomes an object with three keys, each null when unset; an absent
  // position is null as a whole.
  if (p.request_position) {
    const auto& pos = *p.request_position;
    out["request_position"] = {{"uri_scheme", decision_optional_text(pos.uri_scheme)},
                               {"line", pos.line ? json(*pos.line) : json()},
                               {"character", pos.character ? json(*pos.character) : json()}};
  } else {
    out["request_position"] = nullptr;
  }
  // The removal happens at this point, so the payload may hold the receipt with its locations. An
  // empty box is written as null.
  out["request_receipt"] = p.request_receipt ? receipt_without_locations(*p.request_receipt) : json();
  out["provider"] = wire_name(p.provider);
  out["decision"] = wire_name(p.decision);
  out["reason"] = wire_name(p.reason);
  out["fact_source"] = wire_name(p.fact_source);
  out["confidence"] = wire_name(p.confidence);
  out["freshness"] = wire_name(p.freshness);
  out["fallback"] = wire_name(p.fallback);
  out["dynamic_boundary"] = p.dynamic_boundary;
  return out;
}

// Absent optional members get no key at all.
json to_json(const ProviderDecisionExplanation& e) {
  json out = json::object();
  out["schema_version"] = "provider_decision.v1";
  out["provider"] = wire_name(e.provider);
  out["decision"] = wire_name(e.decision);
  out["reason"] = wire_name(e.reason);
  out["fact_source"] = wire_name(e.fact_source);
  out["confidence"] = wire_name(e.confidence);
  out["freshness"] = wire_name(e.freshness);
  out["dynamic_boundary"] = e.dynamic_boundary;
  out["fallback"] = wire_name(e.fallback);
  if (e.receipt_id) out["receipt_id"] = *e.receipt_id;
  if (e.scenario) out["scenario"] = *e.scenario;
  // Copied whole, location members included; the removal applies to the receipt within the
  // copyable payload.
  if (e.request_receipt) out["request_receipt"] = *e.request_receipt;
  if (e.user_message) out["user_message"] = *e.user_message;
  if (e.copyable_payload) out["copyable_payload"] = to_json(*e.copyable_payload);
  return out;
}

namespace {

// A record given as an object (by member name, others ignored) or as an
// array (by position, surplus elements refused): the value of field `i`,
// null when absent.
struct ExplainFields {
  // Both members are references, so the value and the name list must outlive this object.
  const json& value;
  const std::vector<const char*>& names;
  std::string error;

  // An explicit null counts as absent in both forms. With the request's names, ["hover", null,
  // "s1"] has a provider, no receipt id and the scenario "s1". The result is a copy, so a caller
  // may move from it.
  std::optional<json> at(std::size_t i) const {
    if (value.is_object()) {
      const auto it = value.find(names[i]);
      if (it == value.end() || it->is_null()) return std::nullopt;
      return *it;
    }
    // A short array is allowed: fields beyond its end are absent.
    if (i < value.size() && !value[i].is_null()) return value[i];
    return std::nullopt;
  }
};

// Returns an empty string when the shape is acceptable, which callers test for. An array longer
// than the name list is refused: six elements for the five request fields give "invalid length 6".
// An empty array passes here and fails later on the missing provider.
std::string explain_record_error(const json& value, const std::vector<const char*>& names, const char* what) {
  if (!value.is_object() && !value.is_array()) return std::string("invalid type: expected ") + what;
  if (value.is_array() && value.size() > names.size())
    return std::string("invalid length ") + std::to_string(value.size()) + ", expected " + what;
  return {};
}

// An absent field and one of the wrong type both return none. `error` is what tells them apart, so
// the caller has to test it after the call.
std::optional<std::string> explain_text(const ExplainFields& f, std::size_t i, std::string& error) {
  auto v = f.at(i);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    error = std::string("invalid type for `") + f.names[i] + "`: expected a string";
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<std::uint32_t> explain_u32(const ExplainFields& f, std::size_t i, std::string& error) {
  auto v = f.at(i);
  if (!v) return std::nullopt;
  // Integers may be stored as signed or unsigned, so both kinds are tested; fractions fail even
  // when whole, as 3.0 does. The sign is settled before the value is read as unsigned, where -1
  // would look huge. 4294967295 is accepted, 4294967296 refused.
  const bool non_negative = v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0);
  if (!non_negative || v->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    error = std::string("invalid value for `") + f.names[i] + "`: expected an unsigned 32-bit integer";
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(v->get<std::uint64_t>());
}

} // namespace

// Reads the fields in order and returns at the first error, so a request with several faults
// reports the earliest. The provider is the one required field.
std::variant<ExplainProviderDecisionRequest, std::string> read_explain_provider_decision_request(const json& value) {
  // The order is part of the array form: a name's position here is the element it is read from,
  // and the indices passed to `f` and `p` below rely on it.
  static const std::vector<const char*> kRequest = {"provider", "receipt_id", "scenario", "request_receipt",
                                                    "request_position"};
  static const std::vector<const char*> kPosition = {"uri_scheme", "line", "character"};
  if (auto e = explain_record_error(value, kRequest, "struct ExplainProviderDecisionRequest"); !e.empty()) return e;
  ExplainFields f{value, kRequest, {}};
  ExplainProviderDecisionRequest out;
  const auto provider = f.at(0);
  if (!provider) return std::string("missing field `provider`");
  if (!provider->is_string()) return std::string("invalid type for `provider`: expected a provider name");
  const auto parsed = read_provider_decision_provider(provider->get_ref<const std::string&>());
  if (!parsed) return "unknown variant `" + provider->get<std::string>() + "`";
  out.provider = *parsed;
  // One variable serves the readers below. It is tested after each call, so it is still empty when
  // the next one starts.
  std::string error;
  out.receipt_id = explain_text(f, 1, error);
  if (!error.empty()) return error;
  out.scenario = explain_text(f, 2, error);
  if (!error.empty()) return error;
  // The receipt may be any JSON value but null, which counts as absent; its type is not checked
  // here.
  if (auto receipt = f.at(3)) out.request_receipt = JsonBox(std::move(*receipt));
  if (const auto position = f.at(4)) {
    if (auto e = explain_record_error(*position, kPosition, "struct ProviderDecisionRequestPosition"); !e.empty()) return e;
    ExplainFields p{*position, kPosition, {}};
    ProviderDecisionRequestPosition pos;
    pos.uri_scheme = explain_text(p, 0, error);
    if (!error.empty()) return error;
    pos.line = explain_u32(p, 1, error);
    if (!error.empty()) return error;
    pos.character = explain_u32(p, 2, error);
    if (!error.empty()) return error;
    // Assigned once its three fields have been read without error.
    out.request_position = pos;
  }
  return out;
}


} // namespace vandrel::lsp::protocol
