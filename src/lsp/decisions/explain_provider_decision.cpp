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

#include <variant>

namespace vandrel::lsp {

namespace {

using nlohmann::json;

// Put in front of every failure text below, so the caller can tell which command refused.
constexpr std::string_view kExplainCommand = "perl.explainProviderDecision";

// The argument list with the store's latest receipt of the named provider
// filled in, when the caller named a provider and gave no receipt.
json complete_from_store(const json& arguments, const ProviderDecisions& store) {
  // Works on a copy, so the request's own arguments stay as sent. Anything but an array becomes an
  // empty one, which the command then reports as a missing argument.
  json args = arguments.is_array() ? arguments : json::array();
  // The test is for the key and not its value: a `request_receipt` sent as null or as text still
  // counts as the caller's own and is not replaced from the store.
  if (args.empty() || !args[0].is_object() || args[0].contains("request_receipt")) return args;
  const auto provider = args[0].find("provider");
  if (provider == args[0].end() || !provider->is_string()) return args;
  // An empty box leaves the argument without a receipt, and the explanation then rests on the
  // provider's default profile.
  if (JsonBox stored = store.latest(provider->get_ref<const std::string&>())) args[0]["request_receipt"] = *stored;
  return args;
}

} // namespace

HandlerOutcome explain_provider_decision_command(RequestContext& ctx, const json& arguments) {
  const json args = complete_from_store(arguments, *ctx.server.provider_decisions);
  if (args.empty()) return HandlerOutcome::fail(command_failed(kExplainCommand, "Missing explain-provider-decision argument"));
  auto decoded = protocol::read_explain_provider_decision_request(args[0]);
  // The decoder answers with either the request or the text of its refusal, so `std::get` further
  // down cannot throw once this branch has been passed.
  if (auto* error = std::get_if<std::string>(&decoded))
    return HandlerOutcome::fail(command_failed(kExplainCommand, "Invalid explain-provider-decision argument: " + *error));
  protocol::ExplainProviderDecisionRequest& request = std::get<protocol::ExplainProviderDecisionRequest>(decoded);

  auto explanation = protocol::default_provider_decision_explanation(request.provider);
  if (request.receipt_id) explanation.receipt_id = request.receipt_id;
  if (request.scenario) explanation.scenario = request.scenario;
  if (request.request_receipt) {
    // Caller's and stored receipts both arrive here inside the arguments, so both must be objects.
    if (!request.request_receipt->is_object())
      return HandlerOutcome::fail(command_failed(
          kExplainCommand, "Invalid explain-provider-decision argument: request_receipt must be an object"));
    explanation = std::move(explanation).with_request_receipt(std::move(request.request_receipt));
  }
  // Formatted once the receipt is merged and before the payload is filled, so the payload's copy
  // of the message is the same text.
  explanation.user_message = protocol::format_provider_decision_explanation(explanation);

  std::vector<std::string> roots;
  for (const auto& root : server::command_workspace(ctx.core).roots) roots.push_back(path_text(root));
  const WorkspaceRootFingerprint fingerprint = workspace_root_fingerprint(std::move(roots));
  protocol::ProviderDecisionCopyablePayload payload;
  payload.vandrel_version = VANDREL_VERSION;
  payload.workspace_root_class = fingerprint.root_class;
  payload.workspace_root_hash = fingerprint.hash;
  payload.request_position = request.request_position;
  // Assigns only the verdict base that both records share. A field outside that base does not
  // travel with it and needs its own line, as the ones below have.
  static_cast<protocol::ProviderDecisionVerdict&>(payload) = explanation;
  payload.receipt_id = explanation.receipt_id;
  payload.scenario = explanation.scenario;
  payload.user_message = explanation.user_message;
  payload.request_receipt = explanation.request_receipt;
  explanation = std::move(explanation).with_copyable_payload(std::move(payload));
  return HandlerOutcome::of(protocol::to_json(explanation));
}

} // namespace vandrel::lsp
