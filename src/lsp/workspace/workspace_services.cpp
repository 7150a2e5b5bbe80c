// Workspace services of a connection: indexing runs, refreshes, watched-file
// changes and eviction, wired to the server's parts. The indexer's callbacks
// hold the server by pointer: the server stops the indexer before any other
// part goes away.
#include "lsp/workspace/workspace_services.hpp"

#include <spdlog/spdlog.h>

#include "lsp/protocol/lifecycle/lifecycle_messages.hpp"
#include "lsp/server/lsp_server.hpp"
#include "workspace/coordinator/workspace_indexer.hpp"

namespace vandrel::lsp {

namespace {


void notify(LspServer& server, std::string method, JsonBox params, std::string_view failure_log) {
  auto sent = server.outbound.send_notification(std::move(method), std::move(params));
  if (!sent) spdlog::warn("[vandrel::runtime::workspace] {} error=\"{}\"", failure_log, sent.error());
}

lifecycle::ClientCapabilities client_record(LspServer& server) { return server.client_capabilities(); }

workspace::IndexingCallbacks indexing_callbacks(LspServer* server) {
  workspace::IndexingCallbacks cb;
  cb.progress_supported = [server] { return client_record(*server).work_done_progress; };
  cb.next_request_id = [server] { return server->next_server_request_id(); };
  cb.progress_create = [server](std::int32_t id) {
    auto sent = server->send_server_request_with_id(id, "window/workDoneProgress/create",
                                                    lifecycle::progress_create_params(),
                                                    log_client_answer("window/workDoneProgress/create"));
    if (!sent)
      spdlog::warn("[vandrel::runtime::workspace_progress] Failed to send workDoneProgress/create error=\"{}\"",
                   sent.error());
  };
  cb.progress_begin = [server] {
    notify(*server, "$/progress", lifecycle::progress_begin_params(), "Failed to send progress begin");
  };
  cb.progress_report = [server](std::size_t indexed, std::size_t collected) {
    notify(*server, "$/progress", lifecycle::progress_report_params(indexed, collected),
           "Failed to send progress report");
  };
  cb.progress_end = [server](std::string_view message) {
    notify(*server, "$/progress", lifecycle::progress_end_params(message), "Failed to send progress end");
  };
  cb.index_ready = [server](bool ready) {
    notify(*server, std::string(lifecycle::kIndexReadyMethod), lifecycle::index_ready_params(ready),
           "Failed to send index-ready notification");
  };
  cb.permission_warning = [server] {
    notify(*server, "window/showMessage", lifecycle::show_message(2, lifecycle::kPermissionWarning),
           "Failed to send permission-denied showMessage");
  };
  // Pushed like every other diagnostic: not for editors that pull them.
  cb.publish_unreadable = [server](std::string_view uri, std::string_view path) {
    if (server->suppress_push_diagnostics->load()) return;
    notify(*server, "textDocument/publishDiagnostics", lifecycle::unreadable_file_diagnostics_params(uri, path),
           "Failed to send permission-denied diagnostic");
  };
  cb.clear_unreadable = [server](std::string_view uri) {
    if (server->suppress_push_diagnostics->load()) return;
    notify(*server, "textDocument/publishDiagnostics", lifecycle::cleared_diagnostics_params(uri),
           "Failed to send permission-denied diagnostic");
  };
  return cb;
}

} // namespace

void install_workspace_services(LspServer& server) {
  if (!server.refresh_timer) server.refresh_timer = std::make_shared<workspace::ThreadDelayedTaskRunner>();
  if (!server.refresh_controller) {
    LspServer* self = &server;
    auto send = [self](workspace::RefreshKind kind) -> std::optional<std::string> {
      const std::string method(workspace::refresh_method(kind));
      auto sent = self->send_server_request(method, JsonBox(), log_client_answer(method));
      if (!sent) return sent.error();
      spdlog::debug("[vandrel::runtime::refresh] Requested {}", workspace::refresh_method(kind));
      return std::nullopt;
    };
    auto support = [self] { return lifecycle::refresh_support(client_record(*self)); };
    server.refresh_controller = std::make_shared<workspace::RefreshController>(send, support, server.refresh_timer);
  }
  server.core->install_workspace_indexer(indexing_callbacks(&server));
  server.set_watched_file_applier([core = server.core](const std::string& uri) { core->file_changed_on_disk(uri); });
}

void refresh_all(LspServer& server, std::string_view failure_log) {
  if (!server.refresh_controller) return;
  if (auto error = server.refresh_controller->refresh_all())
    spdlog::warn("[vandrel::runtime::workspace] {} error=\"{}\"", failure_log, *error);
}

void show_message(LspServer& server, int type, std::string_view text) {
  notify(server, "window/showMessage", lifecycle::show_message(type, text), "Failed to send showMessage");
}

void log_message(LspServer& server, std::string_view text) {
  notify(server, "window/logMessage", lifecycle::log_message_params(text), "Failed to send logMessage");
}

} // namespace vandrel::lsp
