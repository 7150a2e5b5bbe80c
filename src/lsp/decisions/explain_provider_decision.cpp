// "perl.explainProviderDecision": the provider's decision profile, the
// receipt of its latest request (the caller's, or the store's), the
// explanation text and the payload for a problem report.
#include "lsp/decisions/decision_commands.hpp"

#include "lsp/commands/command_table.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/provider_decision.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "lsp/decisions/workspace_fingerprint.hpp"
#include "server/features/commands.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

namespace vandrel::lsp {

namespace {

using nlohmann::json;
using protocol::ProviderDecisionRequestPosition;

constexpr std::string_view kExplainCommand = "perl.explainProviderDecision";

struct ExplainRequest {
  protocol::ProviderDecisionProvider provider{};
  std::optional<std::string> receipt_id;
  std::optional<std::string> scenario;
  std::optional<json> request_receipt;
  std::optional<ProviderDecisionRequestPosition> request_position;
};

// A record given as an object (by member name, others ignored) or as an
// array (by position, surplus elements refused): the value of field `i`,
// null when absent.
struct ExplainFields {
  const json& value;
  const std::vector<const char*>& names;
  std::string error;

  std::optional<json> at(std::size_t i) const {
    if (value.is_object()) {
      const auto it = value.find(names[i]);
      if (it == value.end() || it->is_null()) return std::nullopt;
      return *it;
    }
    if (i < value.size() && !value[i].is_null()) return value[i];
    return std::nullopt;
  }
};

std::string explain_record_error(const json& value, const std::vector<const char*>& names, const char* what) {
  if (!value.is_object() && !value.is_array()) return std::string("invalid type: expected ") + what;
  if (value.is_array() && value.size() > names.size())
    return std::string("invalid length ") + std::to_string(value.size()) + ", expected " + what;
  return {};
}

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
  const bool non_negative = v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0);
  if (!non_negative || v->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    error = std::string("invalid value for `") + f.names[i] + "`: expected an unsigned 32-bit integer";
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(v->get<std::uint64_t>());
}

// The decoder of the command's first argument; an error text on refusal.
std::variant<ExplainRequest, std::string> decode_explain_request(const json& value) {
  static const std::vector<const char*> kRequest = {"provider", "receipt_id", "scenario", "request_receipt",
                                                    "request_position"};
  static const std::vector<const char*> kPosition = {"uri_scheme", "line", "character"};
  if (auto e = explain_record_error(value, kRequest, "struct ExplainProviderDecisionRequest"); !e.empty()) return e;
  ExplainFields f{value, kRequest, {}};
  ExplainRequest out;
  const auto provider = f.at(0);
  if (!provider) return std::string("missing field `provider`");
  if (!provider->is_string()) return std::string("invalid type for `provider`: expected a provider name");
  const auto parsed = protocol::read_provider_decision_provider(provider->get_ref<const std::string&>());
  if (!parsed) return "unknown variant `" + provider->get<std::string>() + "`";
  out.provider = *parsed;
  std::string error;
  out.receipt_id = explain_text(f, 1, error);
  if (!error.empty()) return error;
  out.scenario = explain_text(f, 2, error);
  if (!error.empty()) return error;
  out.request_receipt = f.at(3);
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
    out.request_position = pos;
  }
  return out;
}

// The argument list with the store's latest receipt of the named provider
// filled in, when the caller named a provider and gave no receipt.
json complete_from_store(const json& arguments, const ProviderDecisions& store) {
  json args = arguments.is_array() ? arguments : json::array();
  if (args.empty() || !args[0].is_object() || args[0].contains("request_receipt")) return args;
  const auto provider = args[0].find("provider");
  if (provider == args[0].end() || !provider->is_string()) return args;
  if (JsonBox stored = store.latest(provider->get_ref<const std::string&>())) args[0]["request_receipt"] = *stored;
  return args;
}

} // namespace

HandlerOutcome explain_provider_decision_command(RequestContext& ctx, const json& arguments) {
  const json args = complete_from_store(arguments, *ctx.server.provider_decisions);
  if (args.empty()) return HandlerOutcome::fail(command_failed(kExplainCommand, "Missing explain-provider-decision argument"));
  auto decoded = decode_explain_request(args[0]);
  if (auto* error = std::get_if<std::string>(&decoded))
    return HandlerOutcome::fail(command_failed(kExplainCommand, "Invalid explain-provider-decision argument: " + *error));
  ExplainRequest& request = std::get<ExplainRequest>(decoded);

  auto explanation = protocol::default_provider_decision_explanation(request.provider);
  if (request.receipt_id) explanation.receipt_id = request.receipt_id;
  if (request.scenario) explanation.scenario = request.scenario;
  if (request.request_receipt) {
    if (!request.request_receipt->is_object())
      return HandlerOutcome::fail(command_failed(
          kExplainCommand, "Invalid explain-provider-decision argument: request_receipt must be an object"));
    explanation = std::move(explanation).with_request_receipt(JsonBox(std::move(*request.request_receipt)));
  }
  explanation.user_message = protocol::format_provider_decision_explanation(explanation);

  std::vector<std::string> roots;
  for (const auto& root : server::command_workspace(ctx.core).roots) roots.push_back(path_text(root));
  const WorkspaceRootFingerprint fingerprint = workspace_root_fingerprint(std::move(roots));
  protocol::ProviderDecisionCopyablePayload payload;
  payload.vandrel_version = VANDREL_VERSION;
  payload.workspace_root_class = fingerprint.root_class;
  payload.workspace_root_hash = fingerprint.hash;
  payload.request_position = request.request_position;
  payload.provider = explanation.provider;
  payload.decision = explanation.decision;
  payload.reason = explanation.reason;
  payload.fact_source = explanation.fact_source;
  payload.confidence = explanation.confidence;
  payload.freshness = explanation.freshness;
  payload.fallback = explanation.fallback;
  payload.dynamic_boundary = explanation.dynamic_boundary;
  payload.receipt_id = explanation.receipt_id;
  payload.scenario = explanation.scenario;
  payload.user_message = explanation.user_message;
  payload.request_receipt = explanation.request_receipt;
  explanation = std::move(explanation).with_copyable_payload(std::move(payload));
  return HandlerOutcome::of(protocol::to_json(explanation));
}

} // namespace vandrel::lsp
