// Building and queueing diagnostic publications. The document is read under
// the store's map lock only long enough to turn its errors into records.
#include "lsp/diagnostics/publish_diagnostics.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "lsp/diagnostics/publication_text.hpp"
#include "lsp/diagnostics/pull_diagnostics.hpp"
#include "lsp/diagnostics/settled_publication.hpp"
#include "lsp/diagnostics/syntax_only.hpp"
#include "lsp/protocol/writer.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

namespace {

bool client_pulls(const LspServer& server) { return server.suppress_push_diagnostics->load(); }

protocol::Position position_of(const server::LspPosition& p) { return {p.line, p.character}; }

// The lock that orders a set after the document's close.
std::unique_lock<std::mutex> publication_lock(LspServer& server) { return server.hold_publication_order(); }

void publish_syntax_only_diagnostics(LspServer& server, const std::string& uri, const documents::DocumentSnapshot& doc) {
  server::Publication publication{uri, doc.version, {}};
  for (auto& d : syntax_only_lsp_diagnostics(doc.parse_errors, doc.text, doc.line_starts)) {
    server::StoreDiagnostic s;
    s.range = {{d.range.start.line, d.range.start.character}, {d.range.end.line, d.range.end.character}};
    s.severity = d.severity.value_or(1);
    s.code = d.code;
    s.source = d.source.value_or("vandrel");
    s.message = std::move(d.message);
    publication.diagnostics.push_back(std::move(s));
  }
  const auto order = publication_lock(server);
  if (doc.superseded()) {
    spdlog::debug("[vandrel::runtime::diagnostics] Skipping stale syntax-only diagnostic publish (generation "
                  "advanced) uri={} gen_at_snapshot={} current_gen={}",
                  uri, doc.generation_at, doc.generation->load());
    return;
  }
  send_publication(server, publication, "Failed to publish syntax-only diagnostics");
}

} // namespace

protocol::Diagnostic diagnostic_record(const server::StoreDiagnostic& d) {
  return {{position_of(d.range.start), position_of(d.range.end)}, d.severity, d.code, d.source, d.message, d.tags};
}

protocol::PublishDiagnosticsParams publication_record(const server::Publication& publication) {
  protocol::PublishDiagnosticsParams params{publication.uri, publication.version, {}};
  params.diagnostics.reserve(publication.diagnostics.size());
  for (const auto& d : publication.diagnostics) params.diagnostics.push_back(diagnostic_record(d));
  return params;
}

void send_publication(LspServer& server, const server::Publication& publication,
                      std::string_view failure_prefix) {
  auto sent = server.outbound.send_notification("textDocument/publishDiagnostics",
                                                *protocol::boxed(publication_record(publication)));
  if (!sent) spdlog::warn("[vandrel::runtime::text_sync] {} {}: {}", failure_prefix, publication.uri, sent.error());
}

void send_close_publication(LspServer& server, const server::Publication& publication) {
  server.settled_publication->forget(publication.uri);
  const auto order = publication_lock(server);
  send_publication(server, publication, "Failed to clear diagnostics for");
}

void publish_sync_outcome(LspServer& server, const std::string& uri, const server::SyncOutcome& outcome) {
  if (outcome.status == server::SyncStatus::Parsed) {
    publish_parse_errors_fast(server, uri);
    server.publish_diagnostics_debounced(uri);
  } else if (outcome.status == server::SyncStatus::StoredUnparsed && outcome.publish_now) {
    const bool binary = !outcome.publish_now->diagnostics.empty();
    send_publication(server, *outcome.publish_now,
                     binary ? "Failed to publish binary-content diagnostic for" : "Failed to publish diagnostics for");
  }
}

void publish_sync_outcomes(LspServer& server,
                           const std::vector<std::pair<std::string, server::SyncOutcome>>& outcomes) {
  for (const auto& [uri, outcome] : outcomes) publish_sync_outcome(server, uri, outcome);
}

std::optional<server::NotebookError> publish_notebook_result(LspServer& server, const server::NotebookResult& result) {
  for (const auto& [uri, outcome] : result.cell_outcomes) publish_sync_outcome(server, uri, outcome);
  for (const auto& publication : result.closed) send_close_publication(server, publication);
  return result.error;
}

void publish_parse_errors_fast(LspServer& server, const std::string& uri) {
  server.core->remember_client_uri(uri);
  if (client_pulls(server)) return;
  // Built by the store itself: on every keystroke a handful of position
  // conversions cost less than a snapshot of the whole text.
  const std::optional<server::Publication> publication = server.core->fast_parse_errors(uri);
  if (!publication) return;
  spdlog::debug("[vandrel::runtime::diagnostics] Publishing fast parse-error diagnostics count={} uri={} version={}",
                publication->diagnostics.size(), uri, publication->version.value_or(0));
  // Each error as the full set shows it, data and all: the fast set is the
  // full set's first part until the full one comes.
  nlohmann::json diagnostics = nlohmann::json::array();
  for (const auto& d : publication->diagnostics) {
    protocol::LspDiagnostic r;
    r.range = {position_of(d.range.start), position_of(d.range.end)};
    r.severity = d.severity;
    r.code = d.code;
    r.source = d.source;
    r.message = d.message;
    if (!d.tags.empty()) r.tags = d.tags;
    if (d.code) {
      protocol::DiagnosticData data;
      data.code = *d.code;
      data.category = protocol::diagnostic_category(*d.code, true);
      data.fixable = protocol::is_fixable_diagnostic(*d.code, true);
      r.data = std::move(data);
    }
    diagnostics.push_back(protocol::to_json(r, false));
  }
  nlohmann::json params = {{"uri", publication->uri}, {"diagnostics", std::move(diagnostics)}};
  if (publication->version) params["version"] = *publication->version;
  auto sent = server.outbound.send_notification("textDocument/publishDiagnostics", std::move(params));
  if (!sent)
    spdlog::error("[vandrel::runtime::diagnostics] Failed to publish fast parse-error diagnostics uri={} error={}", uri,
                  sent.error());
}

void publish_full_diagnostics(LspServer& server, const std::string& uri) {
  if (client_pulls(server)) return;
  const documents::SharedSnapshot doc = server.core->snapshot(uri);
  if (!doc) return;
  if (server.tuning.diagnostic_mode == DiagnosticMode::SyntaxOnly) {
    publish_syntax_only_diagnostics(server, uri, *doc);
    return;
  }
  // The very list a pull answers with, so an editor sees the same findings
  // whichever way it asks. perlcritic never runs here: its findings come
  // from the cache, or a run starts on a critic worker and this document is
  // published again once they are in.
  std::weak_ptr<LspServer> weak = server.weak_from_this();
  auto findings = server.core->document_findings(uri, doc, {server::CriticSide::Push, false, [weak, uri] {
                                                                     if (const auto alive = weak.lock())
                                                                       alive->publish_diagnostics(uri);
                                                                   }});
  // Written straight to text: a large file's set is thousands of items,
  // and those an edit left as they were are copied from the last set's.
  const std::shared_ptr<const PublishedFindings> last = server.settled_publication->published_text(uri);
  std::shared_ptr<const PublishedFindings> written;
  JsonBox params =
      JsonBox::from_shared_text(document_publication_text(findings, uri, doc->version, last.get(), &written));
  {
    const auto order = publication_lock(server);
    if (doc->superseded()) {
      spdlog::debug("[vandrel::runtime::diagnostics] Skipping stale diagnostic publish (generation advanced during "
                    "computation) uri={} gen_at_snapshot={} current_gen={}",
                    uri, doc->generation_at, doc->generation->load());
      return; // a newer change publishes its own
    }
    auto sent = server.outbound.send_notification("textDocument/publishDiagnostics", std::move(params));
    if (!sent)
      spdlog::warn("[vandrel::runtime::text_sync] Failed to publish diagnostics for {}: {}", uri, sent.error());
    // Moved: the key spells out every dead-code finding, and nothing
    // below reads it.
    server.settled_publication->published(uri, doc->generation_at, findings.dead_code_settled,
                                          std::move(findings.dead_code_key), std::move(findings.dead_code_folds));
    server.settled_publication->keep_published_text(uri, std::move(written));
  }
  // The document's text may have reached the index while this set was
  // computed, after the index's own check: checked once more here.
  if (!findings.dead_code_settled) republish_when_settled(server, uri);
}

void install_diagnostics_publisher(LspServer& server) {
  server.set_diagnostics_publisher([&server](const std::string& uri) { publish_full_diagnostics(server, uri); });
  // The gate keeps these calls out of teardown (see settled_publication.hpp).
  LspServer* self = &server;
  server.core->set_document_indexed_listener([self](const std::string& uri) { republish_when_settled(*self, uri); });
}

} // namespace vandrel::lsp
