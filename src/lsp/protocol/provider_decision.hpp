// Provider-decision receipts as JSON: the completion every stored receipt
// gets, the receipts of the navigation requests (definition, references,
// type definition) built from plain records, the seven vocabularies that
// describe a decision, and the explanation of one provider's decision with
// the payload a user pastes into a problem report.
#pragma once

#include "lsp/protocol/json_box.hpp"
#include "server/features/navigation.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// ---- vocabularies -----------------------------------------------------------
// Each is closed, in this order; `wire_name` is the JSON text (exact, no
// aliases) and `label` the text of explanation sentences.

enum class ProviderDecisionProvider : std::uint8_t {
  Completion, GotoDefinition, TypeDefinition, References, Hover, Diagnostics, Rename, SafeDelete,
  WorkspaceSymbols, DocumentSymbols, SemanticTokens, ModuleResolution, DapModulePaths, PerlSubprocess,
  WorkspaceTrustReport, Unknown,
};
enum class ProviderDecisionOutcome : std::uint8_t { Acted, Fallback, Blocked, Shadowed };
enum class ProviderDecisionReason : std::uint8_t {
  SourceBackedHighConfidence, AmbiguousLowConfidenceCandidates, StaleFact, LowConfidenceFact, GeneratedNoSource,
  DynamicBoundary, Unsupported, MissingFact, ShadowOnly, UnsafeEditBlocked, FallbackPolicy, Unknown,
};
enum class ProviderFactSource : std::uint8_t {
  ParserSyntax, LegacyWorkspace, SemanticFact, CompilerFact, FrameworkAdapter, DynamicBoundary, Fallback, Unknown,
};
enum class ProviderConfidence : std::uint8_t { High, Medium, Low };
enum class ProviderFreshness : std::uint8_t { Fresh, Stale, Unknown, NotApplicable };
enum class ProviderFallback : std::uint8_t {
  None, LegacyProvider, NoResult, NoEdit, RequireConfirmation, RefreshWorkspaceFacts, ShadowReceiptOnly,
};

std::string_view wire_name(ProviderDecisionProvider v);
std::string_view wire_name(ProviderDecisionOutcome v);
std::string_view wire_name(ProviderDecisionReason v);
std::string_view wire_name(ProviderFactSource v);
std::string_view wire_name(ProviderConfidence v);
std::string_view wire_name(ProviderFreshness v);
std::string_view wire_name(ProviderFallback v);
std::string_view label(ProviderDecisionProvider v);
std::string_view label(ProviderDecisionOutcome v);
std::string_view label(ProviderDecisionReason v);
std::string_view label(ProviderFactSource v);
std::string_view label(ProviderConfidence v);
std::string_view label(ProviderFreshness v);
std::string_view label(ProviderFallback v); // empty for None: no fallback line

// One of the sixteen provider wire names; none for any other text.
std::optional<ProviderDecisionProvider> read_provider_decision_provider(std::string_view wire);

// ---- explanation ------------------------------------------------------------

// Where the explained request pointed: the URI's scheme only, never the URI.
struct ProviderDecisionRequestPosition {
  std::optional<std::string> uri_scheme;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> character;
};

// What a decision was, in the seven vocabularies: shared by the explanation
// and its copyable payload.
struct ProviderDecisionVerdict {
  ProviderDecisionProvider provider = ProviderDecisionProvider::Unknown;
  ProviderDecisionOutcome decision = ProviderDecisionOutcome::Fallback;
  ProviderDecisionReason reason = ProviderDecisionReason::Unknown;
  ProviderFactSource fact_source = ProviderFactSource::Unknown;
  ProviderConfidence confidence = ProviderConfidence::Low;
  ProviderFreshness freshness = ProviderFreshness::Unknown;
  ProviderFallback fallback = ProviderFallback::NoResult;
  bool dynamic_boundary = false;
};

// The part of an explanation meant for a problem report: the workspace only
// by class and hash, the request only by scheme and position.
struct ProviderDecisionCopyablePayload : ProviderDecisionVerdict {
  std::string vandrel_version;
  std::string workspace_root_class = "none";
  std::optional<std::string> workspace_root_hash;
  std::optional<std::string> receipt_id;
  std::optional<std::string> scenario;
  std::optional<std::string> user_message;
  std::optional<ProviderDecisionRequestPosition> request_position;
  JsonBox request_receipt; // empty when none
};

struct ProviderDecisionExplanation : ProviderDecisionVerdict {
  std::optional<std::string> receipt_id;
  std::optional<std::string> scenario;
  JsonBox request_receipt; // normalised; empty when none
  std::optional<std::string> user_message;
  std::optional<ProviderDecisionCopyablePayload> copyable_payload;

  // The receipt of the explained request, normalised; replaces an earlier one.
  ProviderDecisionExplanation with_request_receipt(JsonBox receipt) &&;
  ProviderDecisionExplanation with_copyable_payload(ProviderDecisionCopyablePayload payload) &&;
};

// The first argument of "perl.explainProviderDecision": an object (members
// by name, others ignored) or an array (by position, surplus refused).
struct ExplainProviderDecisionRequest {
  ProviderDecisionProvider provider = ProviderDecisionProvider::Unknown;
  std::optional<std::string> receipt_id;
  std::optional<std::string> scenario;
  JsonBox request_receipt; // any value; empty when absent or null
  std::optional<ProviderDecisionRequestPosition> request_position;
};
// The request, or the decoder's refusal text.
std::variant<ExplainProviderDecisionRequest, std::string> read_explain_provider_decision_request(
    const nlohmann::json& value);

// The provider's decision profile in this server, with its documentation
// reference and scenario (none for Unknown).
ProviderDecisionExplanation default_provider_decision_explanation(ProviderDecisionProvider provider);

// The explanation text: the profile's sentences, a "Request detail" line
// from the receipt's string `user_message`, then the receipt and scenario.
std::string format_provider_decision_explanation(const ProviderDecisionExplanation& explanation);

// The payload's copy of a receipt: every URI, path and text member dropped
// at any depth (a URI leaves its scheme as `uri_scheme`), so that nothing of
// the user's file system or sources reaches a pasted report.
nlohmann::json receipt_without_locations(const nlohmann::json& receipt);

nlohmann::json to_json(const ProviderDecisionCopyablePayload& payload);
nlohmann::json to_json(const ProviderDecisionExplanation& explanation);

} // namespace vandrel::lsp::protocol
