// Provider-decision receipts as JSON: the completion every stored receipt
// gets, and the receipts of the navigation requests (definition,
// references, type definition) built from plain records.
#pragma once

#include "lsp/protocol/json_box.hpp"
#include "server/features/navigation.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vandrel::lsp::protocol {

// True for a JSON object.
bool is_receipt_object(const JsonBox& receipt);

// A receipt completed: "schema_version" "provider_decision.v1", "decision"
// "fallback", "reason" "unknown", "fact_source" "provider_runtime",
// "confidence" "low", "freshness" "unknown" where missing; then, where
// missing, "fallback" from "fallback_state" (or else "decision"),
// "source_backed" from the fact source and "dynamic_boundary" from the fact
// source or the reason. Present keys keep their values; a value that is no
// object passes unchanged.
JsonBox normalize_provider_decision_receipt(JsonBox receipt);

// Where a navigation request pointed.
struct DecisionRequestContext {
  std::string uri; // as the client sent it
  std::uint32_t line = 0;
  std::uint32_t character = 0;
};

// "goto_definition": acted when the answer holds a location.
JsonBox goto_definition_receipt(const DecisionRequestContext& request, std::size_t result_count);

struct ReferencesDecision {
  bool include_declaration = true;
  std::size_t result_count = 0;
  std::size_t index_result_count = 0; // from the index or the live facts
  std::size_t text_result_count = 0;  // from a text search
  std::string tier = "empty";         // "semantic_source_backed", "workspace_exact", ...
  std::string index_state = "none";   // "full", "partial", "none"
  std::uint64_t latency_us = 0;
};
// "references": which tier answered and how many sites it gave.
JsonBox references_receipt(const DecisionRequestContext& request, const ReferencesDecision& decision);

// Why a type definition answered nothing.
struct TypeDefinitionBlockedOutcome {
  std::optional<std::int32_t> request_version;
  std::optional<std::int32_t> current_document_version;
  std::string decision, reason, blocker, source_backed_state, fact_source, freshness, fallback;
  bool dynamic_boundary = false;
  bool trace_only = true;

  static TypeDefinitionBlockedOutcome stale_request(std::int32_t request_version, std::int32_t document_version);
  static TypeDefinitionBlockedOutcome missing_fact();
  static TypeDefinitionBlockedOutcome dynamic_boundary_reached();
  static TypeDefinitionBlockedOutcome unscannable_source();
};
// "type_definition": the acted values when `count` is not 0, else the
// outcome's.
JsonBox type_definition_receipt(const DecisionRequestContext& request, std::size_t count,
                                const TypeDefinitionBlockedOutcome& outcome);
// "type_definition" with `candidates` equally good declarations.
JsonBox type_definition_ambiguous_identity_receipt(const DecisionRequestContext& request, std::size_t candidates);

// The same from the core's records.
DecisionRequestContext decision_context(const server::PositionQuery& query);
JsonBox references_receipt(const DecisionRequestContext& request, bool include_declaration,
                           const server::ReferencesAnswer& answer);
// "type_definition" for a request older than the open document.
JsonBox type_definition_stale_receipt(const DecisionRequestContext& request, std::int32_t request_version,
                                      std::int32_t document_version);
// "type_definition" as the engine's outcome says.
JsonBox type_definition_receipt(const DecisionRequestContext& request, const ide::navigation::TypeDefinitionAnswer& answer);

} // namespace vandrel::lsp::protocol
