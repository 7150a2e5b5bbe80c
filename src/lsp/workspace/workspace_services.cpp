// Workspace services of a connection: indexing runs, refreshes, watched-file
// changes and eviction, wired to the server's parts. The indexer's callbacks
// hold the server by pointer: the server stops the indexer before any other
// part goes away.
#include "lsp/workspace/workspace_services.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "config/store/config_store.hpp"
#include "lsp/config/configuration_messages.hpp"
#include "lsp/config/settings_reader.hpp"
#include "lsp/diagnostics/settled_publication.hpp"
#include "lsp/protocol/lifecycle/lifecycle_messages.hpp"
#include "lsp/server/lsp_server.hpp"
#include "workspace/coordinator/workspace_indexer.hpp"

namespace vandrel::lsp {

namespace {


// Turns events of the core and its indexer into messages to the editor. Installation hands the
// core callbacks; when they run later they build the protocol params and send them through the
// server. Notifications from the indexer and the message helpers share this function, while
// requests to the client carry a handler for its answer. A failed send is logged and not retried
// here, so callers carry on as if it had gone out. The settings request goes the other way too:
// its answer is passed back to the core under the request's id.
void notify(LspServer& server, std::string method, JsonBox params, std::string_view failure_log) {
  auto sent = server.outbound.send_notification(std::move(method), std::move(params));
  if (!sent) spdlog::warn("[vandrel::runtime::workspace] {} error=\"{}\"", failure_log, sent.error());
}

// Returns a copy taken at the call, so callbacks installed early work from the capabilities the
// server holds when they run.
lifecycle::ClientCapabilities client_record(LspServer& server) { return server.client_capabilities(); }

workspace::IndexingCallbacks indexing_callbacks(LspServer* server) {
  workspace::IndexingCallbacks cb;
  cb.progress_supported = [server] { return client_record(*server).work_done_progress; };
  cb.next_request_id = [server] { return server->next_server_request_id(); };
  // The id comes from the caller, which can draw it from next_request_id first and so know it
  // before the request goes out.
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
  // The republication follows the notification for ready and not ready alike, and also when the
  // notification could not be sent.
  cb.index_ready = [server](bool ready) {
    notify(*server, std::string(lifecycle::kIndexReadyMethod), lifecycle::index_ready_params(ready),
           "Failed to send index-ready notification");
    // The sets pushed while the run filled the index left dead code out.
    republish_all_when_settled(*server);
  };
  cb.permission_warning = [server] {
    notify(*server, "window/showMessage", lifecycle::show_message(2, lifecycle::kPermissionWarning),
           "Failed to send permission-denied showMessage");
  };
  // Pushed like every other diagnostic: not for editors that pull them.
  cb.publish_unreadable = [server](std::string_view uri, std::string_view path) {
    // The flag is loaded on each call, so a change takes effect without installing the callbacks
    // again.
    if (server->suppress_push_diagnostics->load()) return;
    notify(*server, "textDocument/publishDiagnostics", lifecycle::unreadable_file_diagnostics_params(uri, path),
           "Failed to send permission-denied diagnostic");
  };
  cb.clear_unreadable = [server](std::string_view uri) {
    if (server->suppress_push_diagnostics->load()) return;
    // A publish replaces the whole set the editor holds for the URI, so this affects everything
    // pushed for the file, not just the permission entry.
    notify(*server, "textDocument/publishDiagnostics", lifecycle::cleared_diagnostics_params(uri),
           "Failed to send permission-denied diagnostic");
  };
  return cb;
}

} // namespace

void install_workspace_services(LspServer& server) {
  LspServer* self = &server;
  // The result is inverted against the send: nullopt means the request went out, a string is the
  // error. Success says nothing about the client's answer, which arrives later in the handler from
  // log_client_answer.
  auto send = [self](std::string_view refresh) -> std::optional<std::string> {
    const std::string method(refresh);
    auto sent = self->send_server_request(method, JsonBox(), log_client_answer(method));
    if (!sent) return sent.error();
    spdlog::debug("[vandrel::runtime::refresh] Requested {}", method);
    return std::nullopt;
  };
  // Refresh support is passed as a function, not a value, so the core gets the client record of
  // the moment it asks.
  server.core->install_view_refresh(send, [self] { return lifecycle::refresh_support(client_record(*self)); });
  server.core->install_workspace_indexer(indexing_callbacks(&server));
  // Captures the core pointer itself, so applying a change does not go through the server object.
  server.set_watched_file_applier([core = server.core](const std::string& uri) { core->file_changed_on_disk(uri); });
}

void refresh_all(LspServer& server, std::string_view failure_log) {
  // A value here means failure: refresh_views returns the error text, or nothing when there is
  // none to report.
  if (auto error = server.core->refresh_views())
    spdlog::warn("[vandrel::runtime::workspace] {} error=\"{}\"", failure_log, *error);
}

void request_workspace_configuration_for_folders(LspServer& server) {
  constexpr const char* kConfigLog = "[vandrel::runtime::workspace]";
  if (!server.client_capabilities().workspace_configuration) {
    spdlog::debug("{} Client does not support workspace/configuration; using local config", kConfigLog);
    return;
  }
  auto draft = server.config->draft_configuration_request();
  if (!draft) return;
  // The id is drawn before the send because the request and the record made below must carry the
  // same one.
  const std::int32_t id = server.next_server_request_id();
  auto sent = server.send_server_request_with_id(
      id, "workspace/configuration", workspace_configuration_params(draft->folder_uris),
      [core = server.core](const ClientAnswer& answer) {
        // The result of a failed answer is not looked at. The failed flag is passed beside the
        // items, so the core can tell a failed request from an answer that yielded no items.
        const auto items = JsonSettingsItems::read(answer.failed ? nullptr : answer.result);
        core->configuration_answered(answer.id, items ? std::optional(items->items()) : std::nullopt, answer.failed);
      });
  if (!sent) return spdlog::warn("{} Failed to send workspace/configuration request error=\"{}\"", kConfigLog, sent.error());
  // Recorded only after a successful send: a failed one has returned above and leaves no request
  // waiting for an answer.
  server.config->record_configuration_request(id, *draft);
}

// A warning that cannot be sent does not hold back the rest, and the settings are requested even
// when there are no warnings.
void project_files_loaded(LspServer& server, const std::vector<config::UserMessage>& warnings) {
  for (const auto& warning : warnings) {
    auto sent = server.outbound.send_notification(
        "window/showMessage", lifecycle::show_message_params(static_cast<int>(warning.type), warning.text));
    if (!sent)
      spdlog::warn("[vandrel::runtime::lifecycle::workspace] Failed to send showMessage warning error=\"{}\"",
                   sent.error());
  }
  request_workspace_configuration_for_folders(server);
}

// The type goes to the client unchecked, so it must be one of the protocol's message type numbers.
void show_message(LspServer& server, int type, std::string_view text) {
  notify(server, "window/showMessage", lifecycle::show_message(type, text), "Failed to send showMessage");
}

void log_message(LspServer& server, std::string_view text) {
  notify(server, "window/logMessage", lifecycle::log_message_params(text), "Failed to send logMessage");
}

} // namespace vandrel::lsp
