// Building and queueing diagnostic publications. The document is read under
// the store's map lock only long enough to turn its errors into records.
#include "lsp/diagnostics/publish_diagnostics.hpp"

#include <spdlog/spdlog.h>

#include "documents/parse_error_diagnostics.hpp"
#include "documents/text_sync.hpp"
#include "lsp/diagnostics/native_diagnostics.hpp"
#include "lsp/protocol/writer.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

namespace {

bool client_pulls(const LspServer& server) { return server.suppress_push_diagnostics->load(); }

protocol::Position position_of(const documents::LspPosition& p) { return {p.line, p.character}; }

} // namespace

protocol::Diagnostic diagnostic_record(const documents::StoreDiagnostic& d) {
  return {{position_of(d.range.start), position_of(d.range.end)}, d.severity, d.code, d.source, d.message, d.tags};
}

protocol::PublishDiagnosticsParams publication_record(const documents::Publication& publication) {
  protocol::PublishDiagnosticsParams params{publication.uri, publication.version, {}};
  params.diagnostics.reserve(publication.diagnostics.size());
  for (const auto& d : publication.diagnostics) params.diagnostics.push_back(diagnostic_record(d));
  return params;
}

void send_publication(LspServer& server, const documents::Publication& publication,
                      std::string_view failure_prefix) {
  auto sent = server.outbound.send_notification("textDocument/publishDiagnostics",
                                                *protocol::boxed(publication_record(publication)));
  if (!sent) spdlog::warn("[vandrel::runtime::text_sync] {} {}: {}", failure_prefix, publication.uri, sent.error());
}

void publish_parse_errors_fast(LspServer& server, const std::string& uri) {
  if (client_pulls(server)) return;
  // Built by the store itself: on every keystroke a handful of position
  // conversions cost less than a snapshot of the whole text.
  const std::optional<documents::Publication> publication =
      server.text_sync->fast_parse_errors(uri, false, &parse_error_hint);
  if (!publication) return;
  spdlog::debug("[vandrel::runtime::diagnostics] Publishing fast parse-error diagnostics count={} uri={} version={}",
                publication->diagnostics.size(), uri, publication->version.value_or(0));
  auto sent = server.outbound.send_notification("textDocument/publishDiagnostics",
                                                *protocol::boxed(publication_record(*publication)));
  if (!sent)
    spdlog::error("[vandrel::runtime::diagnostics] Failed to publish fast parse-error diagnostics uri={} error={}", uri,
                  sent.error());
}

void publish_full_diagnostics(LspServer& server, const std::string& uri) {
  if (client_pulls(server)) return;
  const documents::SharedSnapshot doc = server.documents->snapshot(uri);
  if (!doc) return;
  // The parse errors as the fast tier shows them; with a tree, the
  // provider's findings follow, computed on the snapshot.
  documents::Publication publication{
      uri, doc->version,
      documents::parse_error_diagnostics(doc->parse_errors, doc->text, doc->line_starts, &parse_error_hint)};
  if (doc->ast)
    for (auto& d : native_diagnostics(server, uri, doc->text, *doc->ast, doc->line_starts))
      publication.diagnostics.push_back(std::move(d));
  if (doc->superseded()) return; // a newer change publishes its own
  send_publication(server, publication);
}

void install_diagnostics_publisher(LspServer& server) {
  server.set_diagnostics_publisher([&server](const std::string& uri) { publish_full_diagnostics(server, uri); });
}

} // namespace vandrel::lsp
