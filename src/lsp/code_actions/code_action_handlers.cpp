// `textDocument/codeAction` and `codeAction/resolve` on the core: params
// read into the core's record (lsp/protocol/code_actions_json.hpp), one call
// (server/features/code_actions.cpp), the actions written for the client.
#include <nlohmann/json.hpp>

#include "lsp/code_actions/code_action_commands.hpp"
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/code_actions_json.hpp"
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
  // Without parameters there is no action to complete, so the answer is null.
  if (!args.params) return HandlerOutcome::of(nlohmann::json(nullptr));
  const bool tags = ctx.capabilities().code_action_tag_support;
  if (auto test = resolve_generated_test(ctx, *args.params, tags)) return HandlerOutcome::of(std::move(*test));
  const auto fix = protocol::read_pragma_fix(*args.params);
  // The edit is requested only for a recognised fix; otherwise both values reach the writer empty.
  const auto edit = fix ? ctx.core.pragma_insertion(fix->uri, fix->pragma) : std::nullopt;
  return HandlerOutcome::of(protocol::resolved_code_action(*args.params, fix, edit, tags));
}

} // namespace vandrel::lsp
