// The server's workspace services: the core's view refresh and indexing
// run wired to the outbound channel and the client record, the watched-file
// applier, and the messages the server itself sends (settings requests,
// user messages).
// Built once by `initialize` on the mutation queue; the operations may then
// be called from any handler thread (each part has its own lock).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::config { struct UserMessage; }

namespace vandrel::lsp {

class LspServer;

// Installs the core's view refresh and indexer and the watched-file
// applier. Idempotent.
void install_workspace_services(LspServer& server);

// Asks the editor to refresh its views; a send failure is logged with
// `failure_log` and the field `error`.
void refresh_all(LspServer& server, std::string_view failure_log);

// Asks the editor for the settings of every folder (when it takes the request).
void request_workspace_configuration_for_folders(LspServer& server);
// Shows the warnings of freshly loaded project files, then asks the editor
// for its per-folder settings.
void project_files_loaded(LspServer& server, const std::vector<config::UserMessage>& warnings);

// Queues "window/showMessage" and "window/logMessage" (type 3).
void show_message(LspServer& server, int type, std::string_view text);
void log_message(LspServer& server, std::string_view text);

} // namespace vandrel::lsp
