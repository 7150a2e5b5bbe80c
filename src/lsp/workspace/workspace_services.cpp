// Workspace services of a connection: indexing runs, refreshes, watched-file
// changes and eviction, wired to the server's parts. The indexer's callbacks
// hold the server by pointer: the server stops the indexer before any other
// part goes away.
#include "lsp/workspace/workspace_services.hpp"

#include <spdlog/spdlog.h>

#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "config/folders/workspace_folder_state.hpp"
#include "lsp/protocol/lifecycle/lifecycle_messages.hpp"
#include "lsp/server/lsp_server.hpp"
#include "parser/support/source_file.hpp"
#include "workspace/discovery/folder_uris.hpp"
#include "workspace/discovery/text_decode.hpp"

namespace vandrel::lsp {

namespace {


void notify(LspServer& server, std::string method, JsonBox params, std::string_view failure_log) {
  auto sent = server.outbound.send_notification(std::move(method), std::move(params));
  if (!sent) spdlog::warn("[vandrel::runtime::workspace] {} error=\"{}\"", failure_log, sent.error());
}

lifecycle::ClientCapabilities client_record(LspServer& server) { return server.client_capabilities(); }

std::vector<workspace::IndexingFolder> indexing_folders(LspServer& server) {
  std::vector<workspace::IndexingFolder> out;
  for (const auto& folder : server.config->folders())
    out.push_back({folder.uri, folder.root_path, folder.workspace_config.include_paths});
  return out;
}

workspace::IndexingCallbacks indexing_callbacks(LspServer* server) {
  workspace::IndexingCallbacks cb;
  cb.folders = [server] { return indexing_folders(*server); };
  cb.open_buffer = [server](std::string_view uri) -> std::optional<workspace::OpenBuffer> {
    auto text = server->documents->buffer_text(uri);
    if (!text) return std::nullopt;
    return workspace::OpenBuffer{std::move(*text), server->documents->document_generation(uri).value_or(0)};
  };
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

std::optional<std::string> read_watched_file_content(std::string_view uri, std::string_view purpose) {
  auto path = base::uri_to_fs_path(uri);
  if (!path) return std::nullopt;
  auto text = workspace::read_text_with_encoding_fallback(*path);
  if (!text) {
    spdlog::debug("[vandrel::runtime::workspace] Failed to read file for {} ({}): {}", purpose, path->string(),
                  text.error().message());
    return std::nullopt;
  }
  return std::move(*text);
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
  if (!server.workspace_indexer && server.index_coordinator)
    server.workspace_indexer =
        std::make_unique<workspace::WorkspaceIndexer>(server.index_coordinator, indexing_callbacks(&server));
  server.set_watched_file_applier([self = &server](const std::string& uri) {
    process_file_watcher_uri_immediate(*self, uri);
  });
}

void start_workspace_indexing(LspServer& server) {
  if (!server.workspace_indexer) return;
  if (server.workspace_indexer->in_progress())
    spdlog::debug("[vandrel::runtime::workspace] Workspace indexing already in progress; one more run follows it");
  server.workspace_indexer->start();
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

void process_file_watcher_uri_immediate(LspServer& server, const std::string& uri) {
  auto& coordinator = server.index_coordinator;
  if (coordinator) coordinator->notify_change();
  std::optional<std::string> text;
  if (coordinator && parser::is_perl_source_uri(uri)) {
    text = read_watched_file_content(uri, "re-indexing");
    if (text) {
      auto& index = coordinator->index();
      index.remove_file(uri);
      auto indexed = index.index_file_with_generation(uri, *text, 0);
      if (indexed) spdlog::debug("[vandrel::runtime::workspace] Re-indexed file: {}", uri);
      else spdlog::warn("[vandrel::runtime::workspace] Failed to re-index file {}: {}", uri, indexed.error());
      if (server.workspace_indexer) server.workspace_indexer->file_readable(uri);
    }
  }
  if (server.documents->is_open(uri)) {
    if (!text) text = read_watched_file_content(uri, "document store update");
    if (text) server.documents->replace_text_from_disk(uri, std::move(*text));
  }
  if (coordinator) coordinator->notify_parse_complete();
  spdlog::debug("[vandrel::runtime::workspace] Processed file watcher change: {}", uri);
}

void evict_deleted_file_state(LspServer& server, std::string_view uri) {
  const auto& coordinator = server.index_coordinator;
  if (coordinator) {
    coordinator->notify_change();
    for (const auto& key : base::uri_key_variants(uri)) coordinator->index().remove_file(key);
  }
  if (server.workspace_indexer) server.workspace_indexer->file_removed(uri);
  server.core->evict_document(uri);
  if (coordinator) coordinator->notify_parse_complete();
}

void evict_workspace_folder_state(LspServer& server, std::string_view folder_uri) {
  if (!server.index_coordinator) return;
  auto& index = server.index_coordinator->index();
  // Index entries attributed to the folder, and any other entry below it by
  // whole path components. Open documents stay: the editor still shows them.
  std::vector<std::string> keys;
  for (const auto& form : base::uri_key_variants(folder_uri))
    for (auto& key : index.files_in_folder(form)) keys.push_back(std::move(key));
  for (const auto& key : keys) {
    spdlog::debug("[vandrel::runtime::workspace] Removing index entry of removed workspace folder uri={}", key);
    index.remove_file(key);
    if (server.workspace_indexer) server.workspace_indexer->file_removed(key);
  }
}

} // namespace vandrel::lsp
