// Server state: construction, teardown and the small operations the runtime
// owns (request ids, feature checks, debounced publication, hooks).
#include "lsp/server/lsp_server.hpp"

#include <spdlog/spdlog.h>

#include "base/thread_pool.hpp"
#include "documents/notebook_sync.hpp"
#include "documents/text_sync.hpp"
#include "lsp/documents/document_sync.hpp"
#include "lsp/runtime/limits.hpp"

namespace vandrel::lsp {

void CancelledRequests::begin(const JsonRpcId& id) {
  std::lock_guard lock(mu_);
  ++in_flight_[id].count;
}

bool CancelledRequests::cancel(const JsonRpcId& id) {
  std::lock_guard lock(mu_);
  auto it = in_flight_.find(id);
  if (it == in_flight_.end()) return false;
  cancelled_.insert(id);
  it->second.token.cancel();
  return true;
}

bool CancelledRequests::contains(const JsonRpcId& id) const {
  std::lock_guard lock(mu_);
  return cancelled_.contains(id);
}

void CancelledRequests::clear_cancel(const JsonRpcId& id) {
  std::lock_guard lock(mu_);
  if (cancelled_.erase(id) == 0) return;
  if (auto it = in_flight_.find(id); it != in_flight_.end()) it->second.token = base::CancelToken::create();
}

base::CancelToken CancelledRequests::token(const JsonRpcId& id) const {
  std::lock_guard lock(mu_);
  auto it = in_flight_.find(id);
  return it == in_flight_.end() ? base::CancelToken() : it->second.token;
}

void CancelledRequests::finish(const JsonRpcId& id) {
  std::lock_guard lock(mu_);
  auto it = in_flight_.find(id);
  if (it == in_flight_.end()) return;
  if (--it->second.count == 0) {
    in_flight_.erase(it);
    cancelled_.erase(id);
  }
}

void CancelledRequests::clear() {
  std::lock_guard lock(mu_);
  for (const auto& id : cancelled_)
    if (auto it = in_flight_.find(id); it != in_flight_.end()) it->second.token = base::CancelToken::create();
  cancelled_.clear();
}

std::size_t CancelledRequests::cancelled_count() const {
  std::lock_guard lock(mu_);
  return cancelled_.size();
}

std::size_t CancelledRequests::in_flight_count() const {
  std::lock_guard lock(mu_);
  return in_flight_.size();
}

namespace {

server::CoreOptions lsp_core_options() {
  server::CoreOptions options;
  options.max_parse_bytes = static_cast<std::size_t>(lsp_limits().max_parse_document_bytes);
  options.follow_up_after_publish = true; // see settle_change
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
    : core(std::make_shared<server::Core>(lsp_core_options())),
      outbound(std::move(outbound_in)),
      writer_thread(std::move(writer)),
      tuning(std::move(tuning_in)) {
  stream_session_eviction_ = std::make_unique<StreamSessionEviction>(stream_sessions);
  core->register_cache(stream_session_eviction_.get());
  install_document_sync(*this);
}

LspServer::~LspServer() {
  core->set_callbacks({});
  core->unregister_cache(stream_session_eviction_.get());
  // Background services send through `outbound`: stop them before it closes.
  workspace_indexer.reset();
  if (refresh_timer) refresh_timer->stop();
  refresh_controller.reset();
  refresh_timer.reset();
  // Release our sender so the writer sees the channel close once every other
  // sender is gone, writes what is queued and ends; then wait for it.
  outbound = closed_outbound_sender();
  if (writer_thread && writer_thread->joinable()) writer_thread->join();
  writer_thread.reset();
}

std::int32_t LspServer::next_server_request_id() {
  std::int32_t current = next_request_id->load();
  std::int32_t next = 0;
  do {
    next = current == INT32_MAX ? 1 : current + 1;
  } while (!next_request_id->compare_exchange_weak(current, next));
  return current < 2 ? 1 : current;
}

bool LspServer::feature_enabled(FeatureFlag flag) {
  std::lock_guard lock(enabled_features_mu_);
  return enabled_features_.*flag;
}

lifecycle::ClientCapabilities LspServer::client_capabilities() const {
  std::lock_guard lock(client_capabilities_mu_);
  return client_capabilities_;
}

void LspServer::set_client_capabilities(lifecycle::ClientCapabilities capabilities) {
  std::lock_guard lock(client_capabilities_mu_);
  client_capabilities_ = std::move(capabilities);
}

std::optional<std::string> LspServer::perltidy_profile_path() const {
  std::lock_guard lock(perltidy_profile_path_mu_);
  return perltidy_profile_path_;
}

void LspServer::set_perltidy_profile_path(std::optional<std::string> path) {
  std::lock_guard lock(perltidy_profile_path_mu_);
  perltidy_profile_path_ = std::move(path);
}

std::string LspServer::trace_level() const {
  std::lock_guard lock(trace_level_mu_);
  return trace_level_;
}

void LspServer::set_trace_level(std::string level) {
  std::lock_guard lock(trace_level_mu_);
  trace_level_ = std::move(level);
}

EnabledFeatures LspServer::enabled_features() const {
  std::lock_guard lock(enabled_features_mu_);
  return enabled_features_;
}

void LspServer::set_enabled_features(EnabledFeatures features) {
  std::lock_guard lock(enabled_features_mu_);
  enabled_features_ = features;
}

void LspServer::install_debouncers(DiagnosticDebouncer diagnostics, FileWatcherDebouncer files) {
  {
    std::lock_guard lock(diagnostic_debouncer_mu_);
    diagnostic_debouncer_.reset();
    diagnostic_debouncer_.emplace(std::move(diagnostics));
  }
  std::lock_guard lock(file_watcher_debouncer_mu_);
  file_watcher_debouncer_.reset();
  file_watcher_debouncer_.emplace(std::move(files));
}

void LspServer::release_debouncers() {
  std::optional<DiagnosticDebouncer> diag;
  std::optional<FileWatcherDebouncer> files;
  {
    std::lock_guard lock(diagnostic_debouncer_mu_);
    diag = std::move(diagnostic_debouncer_);
    diagnostic_debouncer_.reset();
  }
  {
    std::lock_guard lock(file_watcher_debouncer_mu_);
    files = std::move(file_watcher_debouncer_);
    file_watcher_debouncer_.reset();
  }
  // Leaving scope sends Shutdown to both threads, which flush what waits.
}

bool LspServer::schedule_watched_file(const std::string& uri) {
  std::lock_guard lock(file_watcher_debouncer_mu_);
  if (!file_watcher_debouncer_) return false;
  file_watcher_debouncer_->schedule(uri);
  return true;
}

void LspServer::publish_diagnostics_debounced(const std::string& uri) {
  if (tuning.diagnostic_debounce_ms == 0) {
    publish_diagnostics(uri);
    return;
  }
  {
    std::lock_guard lock(diagnostic_debouncer_mu_);
    if (diagnostic_debouncer_) {
      diagnostic_debouncer_->schedule(uri);
      return;
    }
  }
  publish_diagnostics(uri);
}

void LspServer::publish_diagnostics(const std::string& uri) {
  std::function<void(const std::string&)> publisher;
  {
    std::lock_guard lock(hooks_mu_);
    publisher = diagnostics_publisher_;
  }
  if (publisher) publisher(uri);
}

void LspServer::reindex_document_symbols(const std::string& uri, const std::shared_ptr<const parser::Node>& tree,
                                         std::string_view text) {
  core->reindex_document_symbols(uri, tree, text);
}

std::shared_ptr<const DocumentSemantics> LspServer::document_semantics(const std::string& uri) const {
  return core->document_semantics(uri);
}

void LspServer::evict_open_document_session_state(std::string_view uri) { core->evict_document(uri); }

void LspServer::set_diagnostics_publisher(std::function<void(const std::string&)> publisher) {
  std::lock_guard lock(hooks_mu_);
  diagnostics_publisher_ = std::move(publisher);
}

std::optional<std::uint32_t> LspServer::document_generation(std::string_view uri) const {
  std::function<std::optional<std::uint32_t>(std::string_view)> lookup;
  {
    std::lock_guard lock(hooks_mu_);
    lookup = generation_lookup_;
  }
  return lookup ? lookup(uri) : std::nullopt;
}

void LspServer::set_generation_lookup(std::function<std::optional<std::uint32_t>(std::string_view)> lookup) {
  std::lock_guard lock(hooks_mu_);
  generation_lookup_ = std::move(lookup);
}

void LspServer::handle_watched_file_batch(std::vector<std::string> uris) {
  spdlog::debug("[vandrel::runtime::workspace] Processing debounced file watcher batch: {} URIs", uris.size());
  std::function<void(const std::string&)> applier;
  {
    std::lock_guard lock(hooks_mu_);
    applier = watched_file_applier_;
  }
  if (!applier) return;
  for (const auto& uri : uris) applier(uri);
}

void LspServer::set_watched_file_applier(std::function<void(const std::string&)> applier) {
  std::lock_guard lock(hooks_mu_);
  watched_file_applier_ = std::move(applier);
}

std::optional<int> LspServer::exit_status() const {
  std::lock_guard lock(hooks_mu_);
  return exit_status_;
}

void LspServer::request_exit(int status) {
  std::function<void()> hook;
  {
    std::lock_guard lock(hooks_mu_);
    if (exit_status_) return;
    exit_status_ = status;
    hook = exit_hook_;
  }
  if (hook) hook();
}

void LspServer::set_exit_hook(std::function<void()> hook) {
  std::lock_guard lock(hooks_mu_);
  exit_hook_ = std::move(hook);
}

} // namespace vandrel::lsp
