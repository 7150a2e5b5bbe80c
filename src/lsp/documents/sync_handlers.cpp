// Text-document synchronisation handlers: one call on the core
// (server/features/sync.cpp) each, then what its outcome asks to publish
// (lsp/diagnostics/publish_diagnostics.hpp).
#include "lsp/diagnostics/publish_diagnostics.hpp"
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/router_messages.hpp"
#include "lsp/protocol/writer.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

void on_did_open(RequestContext& ctx, const server::OpenRequest& request) {
  publish_sync_outcome(ctx.server, request.uri, ctx.core.did_open(request));
}

void on_did_change(RequestContext& ctx, const server::ChangeRequest& request) {
  auto outcome = ctx.core.did_change(request);
  publish_sync_outcome(ctx.server, request.uri, outcome); // before the replaced record is freed
  ctx.core.settle_change(request.uri, std::move(outcome));
}

void on_did_close(RequestContext& ctx, const std::string& uri) {
  send_close_publication(ctx.server, ctx.core.did_close(uri));
}

void on_did_save(RequestContext& ctx, const std::string& uri) {
  // The normal full set, at once; a client that pulls diagnostics gets none.
  auto action = ctx.core.did_save(uri, ctx.session.suppress_push_diagnostics->load());
  if (action == server::SaveAction::PublishFullDiagnostics) ctx.session.publish_diagnostics(uri);
}

HandlerOutcome on_will_save_wait_until(RequestContext& ctx, const WillSaveWaitUntilParams& params) {
  const auto edits = params.given ? ctx.core.will_save_wait_until(params.uri, params.options)
                                  : std::vector<ide::format::FormatTextEdit>{};
  return HandlerOutcome::of(protocol::boxed(protocol::text_edits_of(edits))); // [] for none
}

HandlerOutcome on_apply_edit(RequestContext& ctx, const ApplyEditParams& params) {
  if (!params) return HandlerOutcome::of(protocol::apply_edit_result(false, params.error()));
  auto outcomes = ctx.core.apply_workspace_edit(params.value());
  publish_sync_outcomes(ctx.server, outcomes);
  for (auto& [uri, outcome] : outcomes) ctx.core.settle_change(uri, std::move(outcome));
  return HandlerOutcome::of(protocol::apply_edit_result(true));
}

} // namespace vandrel::lsp
