// Building and queueing diagnostic publications. The document is read under
// the store's map lock only long enough to turn its errors into records.
#include "lsp/diagnostics/publish_diagnostics.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "documents/parse_error_diagnostics.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

using nlohmann::json;

namespace {

json position_json(const documents::LspPosition& p) { return {{"line", p.line}, {"character", p.character}}; }

bool client_pulls(const LspServer& server) { return server.suppress_push_diagnostics->load(); }

} // namespace

json diagnostic_json(const documents::StoreDiagnostic& d) {
  json out = {{"range", {{"start", position_json(d.range.start)}, {"end", position_json(d.range.end)}}},
              {"severity", d.severity},
              {"source", d.source},
              {"message", d.message}};
  if (d.code) out["code"] = *d.code;
  return out;
}

json publication_params(const documents::Publication& publication) {
  json diagnostics = json::array();
  for (const auto& d : publication.diagnostics) diagnostics.push_back(diagnostic_json(d));
  json params = {{"uri", publication.uri}, {"diagnostics", std::move(diagnostics)}};
  if (publication.version) params["version"] = *publication.version;
  return params;
}

void send_publication(LspServer& server, const documents::Publication& publication,
                      std::string_view failure_prefix) {
  auto sent = server.outbound.send_notification("textDocument/publishDiagnostics", publication_params(publication));
  if (!sent) spdlog::warn("[vandrel::runtime::text_sync] {} {}: {}", failure_prefix, publication.uri, sent.error());
}

void publish_parse_errors_fast(LspServer& server, const std::string& uri) {
  if (client_pulls(server)) return;
  const documents::SharedSnapshot doc = server.documents->snapshot(uri);
  if (!doc || doc->parse_errors.empty()) return;
  const std::optional<documents::Publication> publication = documents::fast_parse_error_publication(uri, *doc);
  if (!publication) return;
  spdlog::debug("[vandrel::runtime::diagnostics] Publishing fast parse-error diagnostics count={} uri={} version={}",
                publication->diagnostics.size(), uri, publication->version.value_or(0));
  auto sent = server.outbound.send_notification("textDocument/publishDiagnostics", publication_params(*publication));
  if (!sent)
    spdlog::error("[vandrel::runtime::diagnostics] Failed to publish fast parse-error diagnostics uri={} error={}", uri,
                  sent.error());
}

void publish_full_diagnostics(LspServer& server, const std::string& uri) {
  if (client_pulls(server)) return;
  const documents::SharedSnapshot doc = server.documents->snapshot(uri);
  if (!doc) return;
  // Parse errors are the whole set until the lint providers are wired in.
  const documents::Publication publication{
      uri, doc->version, documents::parse_error_diagnostics(doc->parse_errors, doc->text, doc->line_starts)};
  if (doc->superseded()) return; // a newer change publishes its own
  send_publication(server, publication);
}

void install_diagnostics_publisher(LspServer& server) {
  server.set_diagnostics_publisher([&server](const std::string& uri) { publish_full_diagnostics(server, uri); });
}

} // namespace vandrel::lsp
