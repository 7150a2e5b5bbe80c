// Synchronisation handlers. Each reads its params, runs the store operation
// and sends what the outcome asks for: the fast parse errors and the
// debounced full set after a parse, the empty or NUL-byte list for a text
// stored unparsed, the empty list on close.
#include "lsp/dispatch/request_context.hpp"
#include "lsp/documents/sync_handlers.hpp"

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <spdlog/spdlog.h>

#include "documents/notebook_sync.hpp"
#include "documents/text_sync.hpp"
#include "base/thread_pool.hpp"
#include "ide/format/code_formatter.hpp"
#include "lsp/diagnostics/publish_diagnostics.hpp"
#include "lsp/protocol/sync_params.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/formatting.hpp"
#include "lsp/protocol/router_messages.hpp"
#include "lsp/protocol/writer.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/server/lsp_server.hpp"
#include "parser/syntax/node_arena.hpp"

namespace vandrel::lsp {


namespace {

// A closed document's tree, text and incremental state are freed by now;
// the allocator keeps freed pages unless asked, so a long session's memory
// would never come back down after its documents close.
void give_back_freed_memory() {
  parser::node_arena::trim();
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  ::malloc_trim(0); // not under the sanitizers, whose allocator glibc's trim does not know
#endif
}


const protocol::Json* params_of(const HandlerArgs& args) { return args.params ? args.params.get() : nullptr; }

// The editor's options on save when the request carries none it can read:
// indentation 4 with blanks, trailing blanks cut, exactly one final line feed.
const ide::format::FormattingOptions kWillSaveOptions = {4, true, true, true, true};

HandlerOutcome outcome_of(const std::optional<JsonRpcError>& error) {
  return error ? HandlerOutcome::fail(*error) : HandlerOutcome::none();
}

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
void publish_outcome(LspServer& server, const std::string& uri, const documents::SyncOutcome& outcome) {
  switch (outcome.status) {
    case documents::SyncStatus::Parsed:
      publish_parse_errors_fast(server, uri);
      server.publish_diagnostics_debounced(uri);
      break;
    case documents::SyncStatus::StoredUnparsed:
      if (outcome.publish_now) {
        const bool binary = !outcome.publish_now->diagnostics.empty();
        send_publication(server, *outcome.publish_now,
                         binary ? "Failed to publish binary-content diagnostic for" : "Failed to publish diagnostics for");
      }
      break;
    case documents::SyncStatus::ParseDeferred: // stored; the next open or change of the URI parses it
    case documents::SyncStatus::Ignored: break;
  }
}

// What is left once the editor has the diagnostics of a change: the
// document's symbols and index entry follow the new text, the replaced tree
// is dropped, and the incremental state takes back its own copy of the tree
// it lent to the stored record.
void settle_change(LspServer& server, const std::string& uri, documents::SyncOutcome&& outcome) {
  const bool parsed = outcome.status == documents::SyncStatus::Parsed;
  outcome.follow_up.run();
  outcome = {};
  if (parsed) server.text_sync->restore_incremental_tree(uri);
}

std::optional<JsonRpcError> did_open_with_cancellation(LspServer& server, const protocol::Json* params,
                                                       documents::ParseCancelFlag flag) {
  if (!params) return std::nullopt;
  auto request = read_open_params(*params);
  if (!request) return request.error();
  auto outcome = server.text_sync->did_open(request.value(), std::move(flag));
  publish_outcome(server, request->uri, outcome);
  return std::nullopt;
}

std::optional<JsonRpcError> did_change_with_cancellation(LspServer& server, const protocol::Json* params,
                                                         documents::ParseCancelFlag flag) {
  if (!params) return std::nullopt;
  auto uri = protocol::text_document_uri(params);
  if (!uri) return invalid_params(kMissingUriMessage);
  auto request = read_change_params(*params, skipped_for(*uri));
  if (!request) return request.error();
  auto outcome = server.text_sync->did_change(request.value(), std::move(flag));
  publish_outcome(server, request->uri, outcome);
  settle_change(server, request->uri, std::move(outcome));
  return std::nullopt;
}

void publish_close(LspServer& server, const documents::Publication& publication) {
  send_close_publication(server, publication);
}

// Sends what a notebook operation did to its cells; its error, if any, is
// the handler's answer.
HandlerOutcome finish_notebook(LspServer& server, const documents::NotebookResult& result) {
  for (const auto& [uri, outcome] : result.cell_outcomes) publish_outcome(server, uri, outcome);
  for (const auto& publication : result.closed) publish_close(server, publication);
  if (result.error) return HandlerOutcome::fail(invalid_params(std::string(notebook_error_message(*result.error))));
  return HandlerOutcome::none();
}

HandlerOutcome notebook_error(documents::NotebookError error) {
  return HandlerOutcome::fail(invalid_params(std::string(documents::notebook_error_message(error))));
}

// An open or a change: a new parse token for the document (which cancels
// the parse still running for it), then the operation with that token.
template <class Operation>
HandlerOutcome with_new_parse_token(LspServer& server, HandlerArgs args, Operation operation) {
  const protocol::Json* params = params_of(args);
  auto flag = server.documents->new_parse_token(protocol::text_document_uri(params).value_or(""));
  return outcome_of(operation(server, params, std::move(flag)));
}

} // namespace

HandlerOutcome handle_did_open_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  return with_new_parse_token(server, args, did_open_with_cancellation);
}

HandlerOutcome handle_did_change_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  return with_new_parse_token(server, args, did_change_with_cancellation);
}

HandlerOutcome handle_did_close_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  const protocol::Json* params = params_of(args);
  if (!params) return HandlerOutcome::none();
  auto uri = protocol::text_document_uri(params);
  if (!uri) return HandlerOutcome::fail(invalid_params(kMissingUriMessage));
  publish_close(server, server.text_sync->did_close(*uri));
  give_back_freed_memory();
  // The document's last index and symbol jobs may still run on the pool and
  // free its trees and texts there: trimmed again once they are through.
  if (const auto& jobs = server.core->index_jobs()) jobs->submit(give_back_freed_memory);
  return HandlerOutcome::none();
}

HandlerOutcome handle_did_save_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  const protocol::Json* params = params_of(args);
  if (!params) return HandlerOutcome::none();
  auto uri = protocol::text_document_uri(params);
  if (!uri) return HandlerOutcome::fail(invalid_params(kMissingUriMessage));
  // The normal full set, at once; a client that pulls diagnostics gets none.
  auto action = server.text_sync->did_save(*uri, server.suppress_push_diagnostics->load());
  if (action == documents::SaveAction::PublishFullDiagnostics) server.publish_diagnostics(*uri);
  return HandlerOutcome::none();
}

HandlerOutcome handle_will_save_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  const protocol::Json* params = params_of(args);
  if (!params) return HandlerOutcome::none();
  auto uri = protocol::text_document_uri(params).value_or("");
  auto reason = protocol::read_u64(protocol::member(params, "reason"));
  server.text_sync->will_save(uri, reason && *reason <= static_cast<std::uint64_t>(INT64_MAX)
                                       ? static_cast<std::int64_t>(*reason)
                                       : 1);
  return HandlerOutcome::none();
}

HandlerOutcome handle_will_save_wait_until_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  const protocol::Json* params = params_of(args);
  if (!params) return HandlerOutcome::of(protocol::empty_array());
  auto uri = protocol::text_document_uri(params).value_or("");
  // Formatting on save follows the formatting settings' switch (an engine
  // set to "off" counts as off), but always runs the native formatter
  // without profile or settings, so saving never waits on perltidy.
  const bool enabled = server.config->with_server_config([](const config::ServerConfig& c) {
    return c.formatting_enabled && c.formatting_engine != config::FormatterMode::Off;
  });
  // The settings are read first and the text is copied out of the store, so
  // no lock is held while formatting.
  auto text = server.text_sync->will_save_wait_until_text(uri, enabled);
  if (!text) return HandlerOutcome::of(protocol::empty_array());
  const auto options = protocol::parse_formatting_options(protocol::member(params, "options")).value_or(kWillSaveOptions);
  const auto formatter = ide::format::CodeFormatter::without_config(config::FormatterMode::Native, 10);
  auto edits = formatter.format_document(*text, options);
  if (!edits) return HandlerOutcome::of(protocol::empty_array());
  return HandlerOutcome::of(protocol::boxed(protocol::text_edits_of(edits.value())));
}

HandlerOutcome handle_apply_edit_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  const protocol::Json* params = params_of(args);
  if (!params) return HandlerOutcome::of(protocol::apply_edit_result(false, "Invalid parameters"));
  const protocol::Json* edit = protocol::member(params, "edit");
  if (!edit) return HandlerOutcome::of(protocol::apply_edit_result(false, "Missing 'edit' field"));
  auto outcomes = server.text_sync->apply_workspace_edit(read_workspace_edit_changes(*edit));
  for (const auto& [uri, outcome] : outcomes) publish_outcome(server, uri, outcome);
  for (auto& [uri, outcome] : outcomes) settle_change(server, uri, std::move(outcome));
  return HandlerOutcome::of(protocol::apply_edit_result(true));
}

HandlerOutcome handle_notebook_did_open_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  auto open = read_notebook_open(params_of(args));
  if (!open) return notebook_error(open.error());
  return finish_notebook(server, server.core->notebook_sync()->did_open(open.value()));
}

HandlerOutcome handle_notebook_did_change_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  const protocol::Json* params = params_of(args);
  auto uri = read_notebook_uri(params);
  auto change = read_notebook_change(params, skipped_for(uri ? uri.value() : std::string()));
  if (!change) return notebook_error(change.error());
  return finish_notebook(server, server.core->notebook_sync()->did_change(change.value()));
}

HandlerOutcome handle_notebook_did_save_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  auto uri = read_notebook_uri(params_of(args));
  if (!uri) return notebook_error(uri.error());
  server.core->notebook_sync()->did_save(uri.value());
  return HandlerOutcome::none();
}

HandlerOutcome handle_notebook_did_close_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  const protocol::Json* params = params_of(args);
  auto uri = read_notebook_uri(params);
  if (!uri) return notebook_error(uri.error());
  return finish_notebook(server, server.core->notebook_sync()->did_close(uri.value(), read_notebook_close_cells(params)));
}

} // namespace vandrel::lsp
