// The server's workspace services: the refresh controller and the core's
// indexing run wired to the outbound channel and the client record, plus
// the watched-file applier.
// Built once by `initialize` on the mutation queue; the operations may then
// be called from any handler thread (each part has its own lock).
#pragma once

#include <string>
#include <string_view>

namespace vandrel::lsp {

class LspServer;

// Builds the refresh controller and the indexer and installs the watched-file
// applier. Idempotent.
void install_workspace_services(LspServer& server);

// Asks the editor to refresh its views; a send failure is logged with
// `failure_log` and the field `error`.
void refresh_all(LspServer& server, std::string_view failure_log);

// Queues "window/showMessage" and "window/logMessage" (type 3).
void show_message(LspServer& server, int type, std::string_view text);
void log_message(LspServer& server, std::string_view text);

} // namespace vandrel::lsp
