// Synchronisation handlers. Each makes one call on the core
// (server/features/sync.cpp) and sends what the outcome asks for: the fast
// parse errors and the debounced full set after a parse, the empty or
// NUL-byte list for a text stored unparsed, the empty list on close.
#include "lsp/documents/sync_handlers.hpp"

#include "lsp/diagnostics/publish_diagnostics.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/formatting.hpp"
#include "lsp/protocol/router_messages.hpp"
#include "lsp/protocol/writer.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

namespace {

// Sends what one stored open or change asks for. `retired` (the replaced
// tree) is dropped by the caller afterwards, off the path to the editor.
void publish_outcome(LspServer& server, const std::string& uri, const server::SyncOutcome& outcome) {
  if (outcome.status == server::SyncStatus::Parsed) {
    publish_parse_errors_fast(server, uri);
    server.publish_diagnostics_debounced(uri);
  } else if (outcome.status == server::SyncStatus::StoredUnparsed && outcome.publish_now) {
    // Deferred parses and ignored changes publish nothing.
    const bool binary = !outcome.publish_now->diagnostics.empty();
    send_publication(server, *outcome.publish_now,
                     binary ? "Failed to publish binary-content diagnostic for" : "Failed to publish diagnostics for");
  }
}

// Sends what a notebook operation did to its cells; its error, if any, is
// the handler's answer.
HandlerOutcome finish_notebook(LspServer& server, const server::NotebookResult& result) {
  for (const auto& [uri, outcome] : result.cell_outcomes) publish_outcome(server, uri, outcome);
  for (const auto& publication : result.closed) send_close_publication(server, publication);
  if (result.error) return HandlerOutcome::fail(invalid_params(std::string(notebook_error_message(*result.error))));
  return HandlerOutcome::none();
}

} // namespace

void on_did_open(RequestContext& ctx, const documents::OpenRequest& request) {
  publish_outcome(ctx.server, request.uri, ctx.core.did_open(request));
}

void on_did_change(RequestContext& ctx, const documents::ChangeRequest& request) {
  auto outcome = ctx.core.did_change(request);
  publish_outcome(ctx.server, request.uri, outcome);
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

void on_will_save(RequestContext& ctx, const std::optional<WillSaveParams>& params) {
  if (params) ctx.core.will_save(params->uri, params->reason);
}

HandlerOutcome on_will_save_wait_until(RequestContext& ctx, const WillSaveWaitUntilParams& params) {
  const auto edits = params.given ? ctx.core.will_save_wait_until(params.uri, params.options)
                                  : std::vector<ide::format::FormatTextEdit>{};
  return HandlerOutcome::of(protocol::boxed(protocol::text_edits_of(edits))); // [] for none
}

HandlerOutcome on_apply_edit(RequestContext& ctx, const ApplyEditParams& params) {
  if (!params) return HandlerOutcome::of(protocol::apply_edit_result(false, params.error()));
  auto outcomes = ctx.core.apply_workspace_edit(params.value());
  for (const auto& [uri, outcome] : outcomes) publish_outcome(ctx.server, uri, outcome);
  for (auto& [uri, outcome] : outcomes) ctx.core.settle_change(uri, std::move(outcome));
  return HandlerOutcome::of(protocol::apply_edit_result(true));
}

HandlerOutcome on_notebook_did_open(RequestContext& ctx, const documents::NotebookOpen& open) {
  return finish_notebook(ctx.server, ctx.core.notebook_did_open(open));
}

HandlerOutcome on_notebook_did_change(RequestContext& ctx, const documents::NotebookChange& change) {
  return finish_notebook(ctx.server, ctx.core.notebook_did_change(change));
}

void on_notebook_did_save(RequestContext& ctx, const std::string& notebook_uri) {
  ctx.core.notebook_did_save(notebook_uri);
}

HandlerOutcome on_notebook_did_close(RequestContext& ctx, const NotebookClose& close) {
  return finish_notebook(ctx.server, ctx.core.notebook_did_close(close.uri, close.cells));
}

} // namespace vandrel::lsp
