// The store's hooks: each part of the server the store reaches is captured
// by shared pointer (never the server itself) where the work can outlive
// the call, as background index jobs do.
#include "lsp/documents/document_sync.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "base/thread_pool.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "documents/notebook_sync.hpp"
#include "documents/text_sync.hpp"
#include "lsp/diagnostics/publish_diagnostics.hpp"
#include "lsp/runtime/limits.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

using nlohmann::json;

namespace {

void log_event(documents::LogLevel level, std::string_view target, const std::string& message) {
  switch (level) {
    case documents::LogLevel::Error: spdlog::error("[{}] {}", target, message); break;
    case documents::LogLevel::Warn: spdlog::warn("[{}] {}", target, message); break;
    case documents::LogLevel::Info: spdlog::info("[{}] {}", target, message); break;
    case documents::LogLevel::Debug: spdlog::debug("[{}] {}", target, message); break;
    case documents::LogLevel::Trace: spdlog::trace("[{}] {}", target, message); break;
  }
}

// The index jobs waiting for the pool, by URI as sent.
struct IndexJobsWaiting {
  std::mutex mutex;
  std::unordered_map<std::string, documents::BackgroundIndexJob> jobs;
};

void run_index_job(workspace::IndexCoordinator& coordinator, const documents::BackgroundIndexJob& job) {
  if (!job.still_current()) {
    spdlog::debug("[vandrel::runtime::text_sync] Skipping stale background index task after document close/change "
                  "uri={}",
                  job.uri);
    return;
  }
  auto indexed =
      coordinator.index().index_file_with_generation(job.uri, job.text, job.expected_generation, job.tree.get());
  if (!indexed) {
    spdlog::warn("[vandrel::runtime::text_sync] Failed to index file {}: {}", job.uri, indexed.error());
    return;
  }
  auto state = coordinator.state();
  const auto* building = std::get_if<workspace::Building>(&state);
  if (building && building->phase == workspace::IndexPhase::Idle) {
    auto counts = coordinator.index().counts();
    coordinator.transition_to_ready(counts.files, counts.symbols);
    spdlog::info("[vandrel::runtime::text_sync] Index transitioned to Ready after first file (symbols: {})",
                 counts.symbols);
  }
}

// The file path of a URI for the close handler: an absolute path as is,
// else the path of a file URI.
std::optional<std::filesystem::path> close_path(std::string_view uri) {
  std::string_view trimmed = uri;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
  if (trimmed.starts_with('/')) return std::filesystem::path(std::string(trimmed));
  return base::uri_to_fs_path(trimmed);
}

} // namespace

void install_document_sync(LspServer& server) {
  documents::SyncHooks hooks;
  hooks.log = log_event;
  std::shared_ptr<workspace::IndexCoordinator> coordinator = server.index_coordinator;
  if (coordinator) {
    hooks.notify_change = [coordinator] { coordinator->notify_change(); };
    hooks.notify_parse_complete = [coordinator] { coordinator->notify_parse_complete(); };
    std::shared_ptr<base::ThreadPool> pool = server.index_jobs;
    // One job per document waits at a time: a newer change's job replaces
    // it (the replaced one is finished unrun, its generation is stale), so a
    // pool that lags behind the typing holds one text and tree per document.
    auto waiting = std::make_shared<IndexJobsWaiting>();
    hooks.start_background_index = [coordinator, pool, waiting](documents::BackgroundIndexJob job) {
      const std::string uri = job.uri;
      std::optional<documents::BackgroundIndexJob> replaced;
      bool queue = false;
      {
        std::lock_guard lock(waiting->mutex);
        auto [it, inserted] = waiting->jobs.try_emplace(uri);
        if (!inserted) replaced = std::move(it->second);
        it->second = std::move(job);
        queue = inserted;
      }
      if (replaced) replaced->finished();
      if (!queue) return;
      pool->submit([coordinator, waiting, uri] {
        std::optional<documents::BackgroundIndexJob> latest;
        {
          std::lock_guard lock(waiting->mutex);
          auto it = waiting->jobs.find(uri);
          if (it == waiting->jobs.end()) return;
          latest = std::move(it->second);
          waiting->jobs.erase(it);
        }
        run_index_job(*coordinator, *latest);
        latest->finished();
      });
    };
    hooks.remove_from_workspace_index = [coordinator](const std::string& uri, const std::vector<std::string>& forms) {
      std::error_code ec;
      auto path = close_path(uri);
      if (path && std::filesystem::exists(*path, ec)) return; // the file stays in the workspace
      for (const auto& form : forms) coordinator->index().remove_file(form);
    };
  }
  LspServer* self = &server;
  hooks.reindex_symbols = [self](const std::string& uri, const documents::SharedTree& ast, const std::string& text) {
    if (ast) self->reindex_document_symbols(uri, ast, text);
  };
  std::shared_ptr<SharedSymbolIndex> symbol_index = server.symbol_index;
  hooks.clear_symbols = [symbol_index](const std::string& uri) {
    LspServer::clear_document_symbols(*symbol_index, uri);
  };
  hooks.evict_session_state = [self](const std::string& uri, const std::vector<std::string>&) {
    self->evict_open_document_session_state(uri);
  };
  // A change stops the streams started at older versions of the document,
  // under every key form of its URI; one without a version stops them all.
  hooks.cancel_stream_sessions = [self](const std::string& uri, std::optional<std::int64_t> version) {
    for (const std::string& key : base::uri_key_variants(uri)) {
      if (version) self->stream_sessions.cancel_before_version(key, *version);
      else self->stream_sessions.cancel_for_uri(key);
    }
  };

  documents::SyncOptions options;
  options.max_parse_bytes = static_cast<std::size_t>(lsp_limits().max_parse_document_bytes);
  options.follow_up_after_publish = true; // see settle_change

  server.text_sync = std::make_shared<documents::TextSync>(*server.documents, *server.ast_cache, options, hooks);
  server.notebook_sync = std::make_shared<documents::NotebookSync>(*server.text_sync, *server.notebook_store);

  std::shared_ptr<documents::DocumentStore> store = server.documents;
  server.set_generation_lookup([store](std::string_view uri) { return store->document_generation(uri); });
  install_diagnostics_publisher(server);
}

} // namespace vandrel::lsp
