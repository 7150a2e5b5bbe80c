#include "lsp/protocol/provider_decision.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp::protocol {

namespace {

using nlohmann::json;

void receipt_default(json& r, const char* key, const char* value) {
  if (!r.contains(key)) r[key] = value;
}

bool receipt_text_is(const json& r, const char* key, std::string_view value) {
  const auto it = r.find(key);
  return it != r.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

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
  const auto it = r.find("decision");
  if (it == r.end() || !it->is_string()) return "no_result";
  const std::string& decision = it->get_ref<const std::string&>();
  if (decision == "acted") return "none";
  if (decision == "blocked") return "no_edit";
  if (decision == "shadowed") return "shadow_receipt_only";
  return "no_result";
}

json receipt_head(const DecisionRequestContext& request, const char* provider, const char* action) {
  return json{{"provider", provider},
              {"provider_action", action},
              {"uri", request.uri},
              {"line", request.line},
              {"character", request.character}};
}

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

JsonBox normalize_provider_decision_receipt(JsonBox receipt) {
  if (!is_receipt_object(receipt)) return receipt;
  json& r = *receipt;
  receipt_default(r, "schema_version", "provider_decision.v1");
  receipt_default(r, "decision", "fallback");
  receipt_default(r, "reason", "unknown");
  receipt_default(r, "fact_source", "provider_runtime");
  receipt_default(r, "confidence", "low");
  receipt_default(r, "freshness", "unknown");
  if (!r.contains("fallback")) r["fallback"] = receipt_fallback(r);
  if (!r.contains("source_backed"))
    r["source_backed"] = receipt_text_is(r, "fact_source", "legacy_workspace") ||
                         receipt_text_is(r, "fact_source", "parser_syntax") ||
                         receipt_text_is(r, "fact_source", "semantic_fact") ||
                         receipt_text_is(r, "fact_source", "compiler_fact");
  if (!r.contains("dynamic_boundary"))
    r["dynamic_boundary"] =
        receipt_text_is(r, "fact_source", "dynamic_boundary") || receipt_text_is(r, "reason", "dynamic_boundary");
  return receipt;
}

JsonBox goto_definition_receipt(const DecisionRequestContext& request, std::size_t result_count) {
  const bool acted = result_count != 0;
  json r = receipt_head(request, "goto_definition", "textDocument/definition");
  r["decision"] = acted ? "acted" : "fallback";
  r["reason"] = acted ? "live_provider_result" : "no_result";
  r["fallback_state"] = acted ? "live_provider" : "no_result";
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

JsonBox references_receipt(const DecisionRequestContext& request, const ReferencesDecision& d) {
  const bool acted = d.result_count != 0;
  const bool live = d.tier == "semantic_source_backed";
  json r = receipt_head(request, "references", "textDocument/references");
  r["decision"] = acted ? "acted" : "fallback";
  r["reason"] = acted ? "live_provider_result" : "no_result";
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

TypeDefinitionBlockedOutcome TypeDefinitionBlockedOutcome::stale_request(std::int32_t request_version,
                                                                         std::int32_t document_version) {
  return {request_version, document_version, "blocked", "stale_fact", "stale_fact", "stale_type_definition_request",
          "request_version", "stale", "refresh_workspace_facts", false, false};
}

TypeDefinitionBlockedOutcome TypeDefinitionBlockedOutcome::missing_fact() {
  return {std::nullopt, std::nullopt, "fallback", "missing_fact", "missing_fact", "type_definition_not_proven",
          "fallback", "fresh", "no_result", false, true};
}

TypeDefinitionBlockedOutcome TypeDefinitionBlockedOutcome::dynamic_boundary_reached() {
  return {std::nullopt, std::nullopt, "fallback", "dynamic_boundary", "dynamic_boundary",
          "dynamic_type_definition_boundary", "dynamic_boundary", "fresh", "no_result", true, true};
}

TypeDefinitionBlockedOutcome TypeDefinitionBlockedOutcome::unscannable_source() {
  return {std::nullopt, std::nullopt, "blocked", "unsupported", "unsupported_fact_class",
          "unscannable_type_definition_source", "fallback", "fresh", "no_result", false, true};
}

JsonBox type_definition_receipt(const DecisionRequestContext& request, std::size_t count,
                                const TypeDefinitionBlockedOutcome& o) {
  const bool acted = count != 0;
  json r = receipt_head(request, "type_definition", "textDocument/typeDefinition");
  r["decision"] = acted ? "acted" : o.decision;
  r["reason"] = acted ? "open_document_type_definition" : o.reason;
  r["result_count"] = count;
  r["live_provider_result_count"] = count;
  r["fact_source"] = acted ? "parser_syntax" : o.fact_source;
  r["confidence"] = acted ? "high" : "low";
  r["freshness"] = acted ? "fresh" : o.freshness;
  r["source_backed"] = acted;
  r["source_backed_state"] = acted ? "source_backed_high_confidence" : o.source_backed_state;
  r["fallback"] = acted ? "none" : o.fallback;
  r["fallback_state"] = acted ? "none" : o.fallback;
  r["dynamic_boundary"] = acted ? false : o.dynamic_boundary;
  r["trace_only_no_live_behavior_change"] = acted ? true : o.trace_only;
  r["claim_boundary"] = kTypeDefinitionClaim;
  if (!acted) {
    r["blocker"] = o.blocker;
    if (o.request_version) r["request_version"] = *o.request_version;
    if (o.current_document_version) r["current_document_version"] = *o.current_document_version;
  }
  return JsonBox(std::move(r));
}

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

DecisionRequestContext decision_context(const server::PositionQuery& query) {
  return {query.uri, query.position.line, query.position.character};
}

JsonBox references_receipt(const DecisionRequestContext& request, bool include_declaration,
                           const server::ReferencesAnswer& answer) {
  return references_receipt(request, ReferencesDecision{include_declaration, answer.locations.size(),
                                                        answer.index_result_count, answer.text_result_count,
                                                        answer.tier, answer.index_state, answer.latency_us});
}

JsonBox type_definition_stale_receipt(const DecisionRequestContext& request, std::int32_t request_version,
                                      std::int32_t document_version) {
  return type_definition_receipt(request, 0, TypeDefinitionBlockedOutcome::stale_request(request_version, document_version));
}

JsonBox type_definition_receipt(const DecisionRequestContext& request, const ide::navigation::TypeDefinitionAnswer& answer) {
  using ide::navigation::TypeDefinitionOutcome;
  using Outcome = TypeDefinitionBlockedOutcome;
  switch (answer.outcome) {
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
