// Pushing diagnostics to the editor: the fast parse-error tier right after a
// parse, and the full set (for now the document's parse errors) that the
// debouncer or a save asks for. Both send nothing while the client pulls
// diagnostics from this server. Thread-safe: they read a document under the store's lock and
// queue the notification without holding it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/features/sync.hpp"
#include "lsp/protocol/types.hpp"

namespace vandrel::lsp {

class LspServer;

// The protocol records of one diagnostic and of one publication's params.
protocol::Diagnostic diagnostic_record(const server::StoreDiagnostic& diagnostic);
protocol::PublishDiagnosticsParams publication_record(const server::Publication& publication);

// Queues `textDocument/publishDiagnostics`; a closed outbound channel is
// logged at warning level as "<failure_prefix> <uri>: <error>".
void send_publication(LspServer& server, const server::Publication& publication,
                      std::string_view failure_prefix = "Failed to publish diagnostics for");

// The empty list of a closed document, queued after any set computed
// before the close (the close has moved the document's generation on).
void send_close_publication(LspServer& server, const server::Publication& publication);

// What one stored open or change asks for: the fast parse errors and the
// debounced full set after a parse, the empty or NUL-byte list for a text
// stored unparsed; deferred parses and ignored changes publish nothing.
void publish_sync_outcome(LspServer& server, const std::string& uri, const server::SyncOutcome& outcome);
void publish_sync_outcomes(LspServer& server,
                           const std::vector<std::pair<std::string, server::SyncOutcome>>& outcomes);
// A notebook operation's cell outcomes, then its closed cells' empty lists;
// the operation's error, if it had one.
std::optional<server::NotebookError> publish_notebook_result(LspServer& server, const server::NotebookResult& result);

// The document's parse errors at once (placed, classified and thinned as
// the full set does it), or nothing: no errors, not open, or a client whose
// pulls the server answers.
void publish_parse_errors_fast(LspServer& server, const std::string& uri);

// The document's full diagnostic set, with its version; dropped when the
// document changed while it was computed, and nothing for a client whose
// pulls the server answers or a document that is not open.
void publish_full_diagnostics(LspServer& server, const std::string& uri);

// Makes `publish_full_diagnostics` the server's full-set publisher.
void install_diagnostics_publisher(LspServer& server);

} // namespace vandrel::lsp
