// Synchronisation handlers. Each reads its params, makes one call on the
// core (server/features/sync.cpp) and sends what the outcome asks for: the
// fast parse errors and the debounced full set after a parse, the empty or
// NUL-byte list for a text stored unparsed, the empty list on close.
#include "lsp/dispatch/request_context.hpp"
#include "lsp/documents/sync_handlers.hpp"

#include <spdlog/spdlog.h>

#include "lsp/diagnostics/publish_diagnostics.hpp"
#include "lsp/protocol/sync_params.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/formatting.hpp"
#include "lsp/protocol/router_messages.hpp"
#include "lsp/protocol/writer.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

namespace {

const protocol::Json* params_of(const HandlerArgs& args) { return args.params ? args.params.get() : nullptr; }

void log_skipped_change(const std::string& uri, std::size_t index, const std::string& error, const protocol::Json& value) {
  spdlog::error("[vandrel::runtime::text_sync] Failed to deserialize change {} for {}: {}", index, uri, error);
  spdlog::error("[vandrel::runtime::text_sync] Change JSON: {}", protocol::value_text(&value));
}

SkippedChange skipped_for(const std::string& uri) {
  return [uri](std::size_t index, const std::string& error, const protocol::Json& value) {
    log_skipped_change(uri, index, error, value);
  };
}

// Sends what one stored open or change asks for. `retired` (the replaced
// tree) is dropped by the caller afterwards, off the path to the editor.
void publish_outcome(LspServer& server, const std::string& uri, const server::SyncOutcome& outcome) {
  switch (outcome.status) {
    case server::SyncStatus::Parsed:
      publish_parse_errors_fast(server, uri);
      server.publish_diagnostics_debounced(uri);
      break;
    case server::SyncStatus::StoredUnparsed:
      if (outcome.publish_now) {
        const bool binary = !outcome.publish_now->diagnostics.empty();
        send_publication(server, *outcome.publish_now,
                         binary ? "Failed to publish binary-content diagnostic for" : "Failed to publish diagnostics for");
      }
      break;
    case server::SyncStatus::ParseDeferred: // stored; the next open or change of the URI parses it
    case server::SyncStatus::Ignored: break;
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

HandlerOutcome notebook_error(documents::NotebookError error) {
  return HandlerOutcome::fail(invalid_params(std::string(documents::notebook_error_message(error))));
}

} // namespace

HandlerOutcome handle_did_open_dispatch(RequestContext& ctx, HandlerArgs args) {
  const protocol::Json* params = params_of(args);
  if (!params) return HandlerOutcome::none();
  auto request = read_open_params(*params);
  if (!request) return HandlerOutcome::fail(request.error());
  publish_outcome(ctx.server, request->uri, ctx.core.did_open(request.value()));
  return HandlerOutcome::none();
}

HandlerOutcome handle_did_change_dispatch(RequestContext& ctx, HandlerArgs args) {
  const protocol::Json* params = params_of(args);
  if (!params) return HandlerOutcome::none();
  auto uri = protocol::text_document_uri(params);
  if (!uri) return HandlerOutcome::fail(invalid_params(kMissingUriMessage));
  auto request = read_change_params(*params, skipped_for(*uri));
  if (!request) return HandlerOutcome::fail(request.error());
  auto outcome = ctx.core.did_change(request.value());
  publish_outcome(ctx.server, request->uri, outcome);
  ctx.core.settle_change(request->uri, std::move(outcome));
  return HandlerOutcome::none();
}

HandlerOutcome handle_did_close_dispatch(RequestContext& ctx, HandlerArgs args) {
  const protocol::Json* params = params_of(args);
  if (!params) return HandlerOutcome::none();
  auto uri = protocol::text_document_uri(params);
  if (!uri) return HandlerOutcome::fail(invalid_params(kMissingUriMessage));
  send_close_publication(ctx.server, ctx.core.did_close(*uri));
  return HandlerOutcome::none();
}

HandlerOutcome handle_did_save_dispatch(RequestContext& ctx, HandlerArgs args) {
  const protocol::Json* params = params_of(args);
  if (!params) return HandlerOutcome::none();
  auto uri = protocol::text_document_uri(params);
  if (!uri) return HandlerOutcome::fail(invalid_params(kMissingUriMessage));
  // The normal full set, at once; a client that pulls diagnostics gets none.
  auto action = ctx.core.did_save(*uri, ctx.server.suppress_push_diagnostics->load());
  if (action == server::SaveAction::PublishFullDiagnostics) ctx.server.publish_diagnostics(*uri);
  return HandlerOutcome::none();
}

HandlerOutcome handle_will_save_dispatch(RequestContext& ctx, HandlerArgs args) {
  const protocol::Json* params = params_of(args);
  if (!params) return HandlerOutcome::none();
  auto reason = protocol::read_u64(protocol::member(params, "reason"));
  ctx.core.will_save(protocol::text_document_uri(params).value_or(""),
                     reason && *reason <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(*reason) : 1);
  return HandlerOutcome::none();
}

HandlerOutcome handle_will_save_wait_until_dispatch(RequestContext& ctx, HandlerArgs args) {
  const protocol::Json* params = params_of(args);
  if (!params) return HandlerOutcome::of(protocol::empty_array());
  auto edits = ctx.core.will_save_wait_until(protocol::text_document_uri(params).value_or(""),
                                             protocol::parse_formatting_options(protocol::member(params, "options")));
  if (edits.empty()) return HandlerOutcome::of(protocol::empty_array());
  return HandlerOutcome::of(protocol::boxed(protocol::text_edits_of(edits)));
}

HandlerOutcome handle_apply_edit_dispatch(RequestContext& ctx, HandlerArgs args) {
  const protocol::Json* params = params_of(args);
  if (!params) return HandlerOutcome::of(protocol::apply_edit_result(false, "Invalid parameters"));
  const protocol::Json* edit = protocol::member(params, "edit");
  if (!edit) return HandlerOutcome::of(protocol::apply_edit_result(false, "Missing 'edit' field"));
  auto outcomes = ctx.core.apply_workspace_edit(read_workspace_edit_changes(*edit));
  for (const auto& [uri, outcome] : outcomes) publish_outcome(ctx.server, uri, outcome);
  for (auto& [uri, outcome] : outcomes) ctx.core.settle_change(uri, std::move(outcome));
  return HandlerOutcome::of(protocol::apply_edit_result(true));
}

HandlerOutcome handle_notebook_did_open_dispatch(RequestContext& ctx, HandlerArgs args) {
  auto open = read_notebook_open(params_of(args));
  if (!open) return notebook_error(open.error());
  return finish_notebook(ctx.server, ctx.core.notebook_did_open(open.value()));
}

HandlerOutcome handle_notebook_did_change_dispatch(RequestContext& ctx, HandlerArgs args) {
  const protocol::Json* params = params_of(args);
  auto uri = read_notebook_uri(params);
  auto change = read_notebook_change(params, skipped_for(uri ? uri.value() : std::string()));
  if (!change) return notebook_error(change.error());
  return finish_notebook(ctx.server, ctx.core.notebook_did_change(change.value()));
}

HandlerOutcome handle_notebook_did_save_dispatch(RequestContext& ctx, HandlerArgs args) {
  auto uri = read_notebook_uri(params_of(args));
  if (!uri) return notebook_error(uri.error());
  ctx.core.notebook_did_save(uri.value());
  return HandlerOutcome::none();
}

HandlerOutcome handle_notebook_did_close_dispatch(RequestContext& ctx, HandlerArgs args) {
  const protocol::Json* params = params_of(args);
  auto uri = read_notebook_uri(params);
  if (!uri) return notebook_error(uri.error());
  return finish_notebook(ctx.server, ctx.core.notebook_did_close(uri.value(), read_notebook_close_cells(params)));
}

} // namespace vandrel::lsp
