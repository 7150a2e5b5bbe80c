// Server state: construction (the core with its configuration store, the
// protocol state, the document-sync wiring) and teardown in order.
#include "lsp/server/lsp_server.hpp"

#include "config/store/config_store.hpp"
#include "lsp/diagnostics/settled_publication.hpp"
#include "lsp/documents/document_sync.hpp"
#include "lsp/runtime/limits.hpp"

namespace vandrel::lsp {

namespace {

server::CoreOptions lsp_core_options() {
  server::CoreOptions options;
  options.max_parse_bytes = static_cast<std::size_t>(lsp_limits().max_parse_document_bytes);
  options.references_cap = static_cast<std::size_t>(lsp_limits().references_cap);
  options.references_deadline = lsp_limits().references_deadline;
  options.completion_workspace_cap = static_cast<std::size_t>(lsp_limits().completion_workspace_symbol_cap);
  options.semantic_tokens_deadline = lsp_limits().semantic_tokens_deadline;
  options.follow_up_after_publish = true; // see settle_change
  options.config = std::make_shared<config::ConfigStore>();
  options.environment = config::Environment::from_process();
  return options;
}

// The connection's streamed inline completions, forgotten with a document.
class StreamSessionEviction final : public server::PerDocumentCache {
 public:
  explicit StreamSessionEviction(StreamSessionManager& sessions) : sessions_(sessions) {}
  void evict(const std::vector<std::string>& keys) override {
    for (const std::string& key : keys) sessions_.cancel_for_uri(key);
  }

 private:
  StreamSessionManager& sessions_;
};

} // namespace

LspServer::LspServer(RuntimeTuning tuning_in, OutboundSender outbound_in, std::optional<std::thread> writer)
    : Session(std::move(tuning_in), std::move(outbound_in), std::move(writer)),
      core(std::make_shared<server::Core>(lsp_core_options())),
      settled_publication(std::make_shared<SettledPublication>()) {
  stream_session_eviction_ = std::make_unique<StreamSessionEviction>(stream_sessions);
  core->register_cache(stream_session_eviction_.get());
  install_document_sync(*this);
}

LspServer::~LspServer() {
  // Re-publications run on the index's threads with this server by pointer:
  // the one under way ends and no other starts before anything goes.
  settled_publication->close();
  core->set_document_indexed_listener({});
  core->set_callbacks({});
  core->unregister_cache(stream_session_eviction_.get());
  // Background services send through `outbound`: stop them before it closes.
  core->stop_workspace_indexer();
  core->stop_view_refresh();
  close_outbound();
}

} // namespace vandrel::lsp
