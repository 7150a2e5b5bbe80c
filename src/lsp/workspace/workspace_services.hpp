// The server's workspace services: the refresh controller and the indexing
// run wired to the outbound channel, the folder list and the client record,
// plus the watched-file applier and the eviction of files and folders.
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

// Starts an indexing run over the current folders. During a run, one more run
// follows it (so folders added meanwhile are indexed).
void start_workspace_indexing(LspServer& server);

// Asks the editor to refresh its views; a send failure is logged with
// `failure_log` and the field `error`.
void refresh_all(LspServer& server, std::string_view failure_log);

// Queues "window/showMessage" and "window/logMessage" (type 3).
void show_message(LspServer& server, int type, std::string_view text);
void log_message(LspServer& server, std::string_view text);

// One created or changed file: re-indexed when it is Perl source, and an open
// document takes the disk content (version + 1, tree dropped).
void process_file_watcher_uri_immediate(LspServer& server, const std::string& uri);

// A deleted file leaves the index under every key form, and its per-document
// state and unreadable-file diagnostic go with it; the coordinator is told of
// the change before and of its end after.
void evict_deleted_file_state(LspServer& server, std::string_view uri);

// A removed folder: documents under it (by whole path components) that the
// editor has not open are forgotten, and its index entries removed.
void evict_workspace_folder_state(LspServer& server, std::string_view folder_uri);

} // namespace vandrel::lsp
