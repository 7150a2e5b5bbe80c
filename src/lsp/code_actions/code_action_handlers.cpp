// The code-action request, its resolve step and the commands its actions
// carry (see code_action_handlers.hpp).
#include "lsp/code_actions/code_action_handlers.hpp"

#include <nlohmann/json.hpp>

#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/code_actions_json.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/server/session.hpp"
#include "lsp/workspace/workspace_services.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

HandlerOutcome handle_code_action_dispatch(RequestContext& ctx, HandlerArgs args) {
  auto params = protocol::read_code_action_params(args.params.get());
  if (!params) return HandlerOutcome::fail(std::move(params.error()));
  if (!params.value()) return HandlerOutcome::of(nlohmann::json::array());
  const auto& [query, only] = *params.value();
  return HandlerOutcome::of(
      protocol::code_actions_json(query.uri, ctx.core.code_actions(query), ctx.capabilities(), only));
}

HandlerOutcome handle_code_action_resolve_dispatch(RequestContext& ctx, HandlerArgs args) {
  if (!args.params) return HandlerOutcome::of(nlohmann::json(nullptr));
  const auto fix = protocol::read_pragma_fix(*args.params);
  const auto edit = fix ? ctx.core.pragma_insertion(fix->uri, fix->pragma) : std::nullopt;
  return HandlerOutcome::of(
      protocol::resolved_code_action(*args.params, fix, edit, ctx.capabilities().code_action_tag_support));
}

HandlerOutcome generate_test_command(RequestContext& ctx, const nlohmann::json& arguments) {
  constexpr std::string_view kCommand = "perl.generateTest";
  const auto arg = protocol::read_generate_test_argument(arguments);
  if (!arg) return HandlerOutcome::fail(command_failed(kCommand, arg.error()));
  const auto& caps = ctx.capabilities();
  if (!caps.apply_edit || !caps.workspace_edit_document_changes || !caps.workspace_edit_resource_create)
    return HandlerOutcome::fail(command_failed(kCommand, "the editor cannot create files through workspace edits"));
  const auto target = server::generated_test_uri(ctx.core, arg.value().uri, arg.value().stem);
  if (!target) return HandlerOutcome::fail(command_failed(kCommand, target.error()));
  const auto edit = protocol::generate_test_edit(arg.value(), target.value());
  auto sent = ctx.session.send_server_request("workspace/applyEdit", edit, [](const ClientAnswer&) {});
  if (!sent) return HandlerOutcome::fail(command_failed(kCommand, sent.error()));
  return HandlerOutcome::of(nlohmann::json{{"uri", target.value()}});
}

HandlerOutcome explain_diagnostic_command(RequestContext& ctx, const nlohmann::json& arguments) {
  const nlohmann::json* arg = arguments.is_array() && !arguments.empty() ? &arguments[0] : nullptr;
  const nlohmann::json* receipt = protocol::member(arg, "request_receipt");
  if (!receipt || !receipt->is_object())
    return HandlerOutcome::fail(command_failed("vandrel.explainDiagnostic", "Missing argument: request_receipt"));
  if (const auto m = protocol::read_string(protocol::member(receipt, "user_message"))) show_message(ctx.server, 3, *m);
  return HandlerOutcome::of(*receipt);
}

} // namespace vandrel::lsp
