// The core's parts, the hooks that tie the document store to the index and
// the symbol index, and the eviction of a document from every cache. Hooks
// capture parts by shared pointer where the work can outlive the call (as
// background index jobs do), and the core itself only where it cannot.
#include "server/core.hpp"

#include <atomic>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <spdlog/spdlog.h>

#include "base/quiet_window.hpp"
#include "base/thread_pool.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "documents/ast_cache.hpp"
#include "documents/document_store.hpp"
#include "documents/notebook_store.hpp"
#include "documents/notebook_sync.hpp"
#include "documents/text_sync.hpp"
#include "parser/syntax/node.hpp"
#include "ide/completion/sources.hpp"
#include "ide/diagnostics/directory_listings.hpp"
#include "ide/navigation/index_text.hpp"
#include "config/store/config_store.hpp"
#include "server/caches/completion_analyses.hpp"
#include "server/caches/critic_service.hpp"
#include "server/caches/formatting_notices.hpp"
#include "server/caches/hover_caches.hpp"
#include "server/caches/module_resolutions.hpp"
#include "server/caches/declared_callables_cache.hpp"
#include "server/caches/diagnostics_reuse.hpp"
#include "server/caches/native_findings_cache.hpp"
#include "server/caches/semantic_tokens_cache.hpp"
#include "server/caches/symbol_answers.hpp"
#include "server/detail/index_jobs.hpp"
#include "server/detail/shared_symbol_index.hpp"
#include "workspace/coordinator/index_coordinator.hpp"
#include "workspace/coordinator/workspace_indexer.hpp"
#include "workspace/installed/installed_modules.hpp"

namespace vandrel::server {

namespace {

void log_core_event(documents::LogLevel level, std::string_view target, const std::string& message) {
  switch (level) {
    case documents::LogLevel::Error: spdlog::error("[{}] {}", target, message); break;
    case documents::LogLevel::Warn: spdlog::warn("[{}] {}", target, message); break;
    case documents::LogLevel::Info: spdlog::info("[{}] {}", target, message); break;
    case documents::LogLevel::Debug: spdlog::debug("[{}] {}", target, message); break;
    case documents::LogLevel::Trace: spdlog::trace("[{}] {}", target, message); break;
  }
}

// Whether the index now holds the job's text.
bool run_core_index_job(workspace::IndexCoordinator& coordinator, const documents::BackgroundIndexJob& job) {
  if (!job.still_current()) {
    spdlog::debug("[vandrel::runtime::text_sync] Skipping stale background index task after document close/change "
                  "uri={}",
                  job.uri);
    return false;
  }
  const workspace::TreeHistory history{job.generation, [&job](std::uint32_t from) {
                                         return documents::statements_kept(job.reuse_log, job.generation, from,
                                                                           job.expected_generation);
                                       }};
  auto indexed = coordinator.index().index_file_with_generation(job.uri, *job.text, job.expected_generation,
                                                                job.tree.get(), &history);
  if (!indexed) {
    spdlog::warn("[vandrel::runtime::text_sync] Failed to index file {}: {}", job.uri, indexed.error());
    return false;
  }
  auto state = coordinator.state();
  const auto* building = std::get_if<workspace::Building>(&state);
  if (building && building->phase == workspace::IndexPhase::Idle) {
    auto counts = coordinator.index().counts();
    coordinator.transition_to_ready(counts.files, counts.symbols);
    spdlog::info("[vandrel::runtime::text_sync] Index transitioned to Ready after first file (symbols: {})",
                 counts.symbols);
  }
  return true;
}

// The file path of a URI for the close handler: an absolute path as is,
// else the path of a file URI.
std::optional<std::filesystem::path> core_close_path(std::string_view uri) {
  std::string_view trimmed = uri;
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
  if (trimmed.starts_with('/')) return std::filesystem::path(std::string(trimmed));
  return base::uri_to_fs_path(trimmed);
}

// The core's own per-document caches, registered like any other.
class AstCacheEviction final : public PerDocumentCache {
 public:
  explicit AstCacheEviction(std::shared_ptr<documents::AstCache> cache) : cache_(std::move(cache)) {}
  void evict(const std::vector<std::string>& keys) override {
    for (const std::string& key : keys) cache_->remove(key);
  }

 private:
  std::shared_ptr<documents::AstCache> cache_;
};

class SymbolIndexEviction final : public PerDocumentCache {
 public:
  explicit SymbolIndexEviction(std::shared_ptr<detail::SharedSymbolIndex> index) : index_(std::move(index)) {}
  void evict(const std::vector<std::string>& keys) override { index_->forget(keys); }

 private:
  std::shared_ptr<detail::SharedSymbolIndex> index_;
};

// A closed document's index job is dropped unrun (its text and tree freed
// now, not when its window ends).
class IndexJobEviction final : public PerDocumentCache {
 public:
  IndexJobEviction(std::shared_ptr<detail::IndexJobsWaiting> waiting, base::QuietWindow& window)
      : waiting_(std::move(waiting)), window_(window) {}
  void evict(const std::vector<std::string>& keys) override {
    std::vector<documents::BackgroundIndexJob> dropped;
    {
      std::lock_guard lock(waiting_->mutex);
      for (const std::string& key : keys) {
        window_.drop(key);
        const auto it = waiting_->jobs.find(key);
        if (it == waiting_->jobs.end()) continue;
        dropped.push_back(std::move(it->second.job));
        waiting_->jobs.erase(it);
      }
    }
    for (auto& job : dropped) job.finished();
    waiting_->settled.notify_all();
  }

 private:
  std::shared_ptr<detail::IndexJobsWaiting> waiting_;
  base::QuietWindow& window_;
};

// Set on the index pool's thread while it runs a job: a reader there (a
// re-publication the job set off) must not wait for jobs only that thread
// can run.
thread_local bool on_index_thread = false;

} // namespace

Core::Core(CoreOptions options)
    : documents_(std::make_shared<documents::DocumentStore>()),
      index_coordinator_(std::make_shared<workspace::IndexCoordinator>()),
      ast_cache_(std::make_shared<documents::AstCache>()),
      symbol_index_(std::make_shared<detail::SharedSymbolIndex>()),
      notebook_store_(std::make_shared<documents::NotebookStore>()),
      index_jobs_(std::make_shared<base::ThreadPool>(1, "vd-index-job")),
      semantics_jobs_(std::make_shared<base::ThreadPool>(1, "vd-semantics")),
      retired_frees_(std::make_shared<base::ThreadPool>(1, "vd-frees")),
      index_waiting_(std::make_shared<detail::IndexJobsWaiting>()),
      idle_release_(std::make_shared<base::IdleRelease>(kIdleBeforeRelease)),
      index_window_(std::make_unique<base::QuietWindow>(kQuietWindow, kLongestWait)),
      semantics_window_(std::make_unique<base::QuietWindow>(kQuietWindow, kLongestWait)),
      config_(std::move(options.config)),
      environment_(std::move(options.environment)),
      max_parse_bytes_(options.max_parse_bytes),
      references_cap_(options.references_cap),
      module_lookup_clock_(options.module_lookup_clock),
      references_deadline_(options.references_deadline),
      completion_workspace_cap_(options.completion_workspace_cap),
      semantic_tokens_deadline_(options.semantic_tokens_deadline),
      hover_analyses_(std::make_unique<HoverAnalysisCache>()),
      pods_(std::make_unique<PodCache>()),
      completion_analyses_(std::make_unique<CompletionAnalysisCache>()),
      resolve_pods_(std::make_unique<ResolvePodCache>()),
      formatting_notices_(std::make_unique<FormattingNotices>()),
      directory_listings_(std::make_unique<ide::diagnostics::DirectoryListings>()),
      package_lines_(std::make_unique<ide::navigation::PackageLinesCache>()),
      export_statements_(std::make_unique<ide::navigation::ExportStatementsCache>()),
      semantic_tokens_(std::make_unique<SemanticTokensCache>()),
      declared_callables_(std::make_unique<DeclaredCallablesCache>()),
      symbol_answers_(std::make_unique<SymbolAnswersCache>()),
      diagnostics_reuse_(std::make_unique<DiagnosticsReuseCache>()),
      native_findings_(std::make_unique<NativeFindingsCache>()),
      module_scan_cache_(ide::completion::make_module_completion_scan_cache()),
      installed_modules_(std::make_shared<workspace::installed::InstalledModuleLibrary>()),
      module_resolutions_(std::make_unique<ModuleResolutionCache>()) {
  if (!config_) config_ = std::make_shared<config::ConfigStore>();
  documents::SyncHooks hooks;
  hooks.log = log_core_event;
  std::shared_ptr<workspace::IndexCoordinator> coordinator = index_coordinator_;
  hooks.notify_change = [coordinator] { coordinator->notify_change(); };
  hooks.notify_parse_complete = [coordinator] { coordinator->notify_parse_complete(); };
  std::shared_ptr<base::ThreadPool> pool = index_jobs_;
  // One job per document waits at a time: a newer change's job replaces it
  // (the replaced one is finished unrun, its generation is stale), so a pool
  // that lags behind the typing holds one text and tree per document. It
  // waits for the document to be quiet before it goes to the pool, so a
  // burst of keystrokes is indexed once; a reader that needs the document's
  // entry sends it at once (`settle_index_jobs`).
  std::shared_ptr<detail::IndexJobsWaiting> waiting = index_waiting_;
  std::shared_ptr<IndexedListener> indexed = indexed_listener_;
  base::QuietWindow* window = index_window_.get();
  hooks.start_background_index = [coordinator, pool, waiting, indexed, window](documents::BackgroundIndexJob job) {
    const std::string uri = job.uri;
    const bool same_text = coordinator->index().document_store().holds_text(uri, *job.text);
    std::optional<documents::BackgroundIndexJob> replaced;
    bool arm = false;
    {
      std::lock_guard lock(waiting->mutex);
      auto [it, inserted] = waiting->jobs.try_emplace(uri);
      if (!inserted) replaced = std::move(it->second.job);
      it->second.job = std::move(job);
      it->second.same_text = same_text;
      arm = !it->second.queued;
    }
    if (replaced) replaced->finished();
    if (!arm) return;
    auto run = [coordinator, waiting, indexed, uri] {
      std::optional<documents::BackgroundIndexJob> latest;
      {
        std::lock_guard lock(waiting->mutex);
        auto it = waiting->jobs.find(uri);
        if (it == waiting->jobs.end()) return;
        latest = std::move(it->second.job);
        waiting->running.insert_or_assign(uri, !it->second.same_text);
        waiting->jobs.erase(it);
      }
      on_index_thread = true;
      const bool done = run_core_index_job(*coordinator, *latest);
      latest->finished();
      std::uint64_t runs = 0;
      {
        std::lock_guard lock(waiting->mutex);
        waiting->running.erase(uri);
        runs = ++waiting->runs;
      }
      waiting->settled.notify_all();
      spdlog::debug("[vandrel::runtime::text_sync] index job ran uri={} indexed={} runs={}", uri, done, runs);
      if (done) {
        std::function<void(const std::string&)> listener;
        {
          std::lock_guard lock(indexed->mutex);
          listener = indexed->listener;
        }
        if (listener) listener(uri);
      }
      on_index_thread = false;
    };
    // Handed to the pool once, when the window ends or a reader asks.
    window->arm(uri, [pool, waiting, uri, run = std::move(run)] {
      {
        std::lock_guard lock(waiting->mutex);
        auto it = waiting->jobs.find(uri);
        if (it == waiting->jobs.end() || it->second.queued) return;
        it->second.queued = true;
      }
      pool->submit(run);
    });
  };
  hooks.remove_from_workspace_index = [coordinator](const std::string& uri, const std::vector<std::string>& forms) {
    std::error_code ec;
    auto path = core_close_path(uri);
    if (path && std::filesystem::exists(*path, ec)) return; // the file stays in the workspace
    for (const auto& form : forms) coordinator->index().remove_file(form);
  };
  // The sync objects are the core's own and go before it: `this` is safe.
  hooks.reindex_symbols = [this](const std::string& uri, const documents::SharedTree& ast,
                                 const std::shared_ptr<const std::string>& text, const documents::TreeVersion& version) {
    if (ast) reindex_document_symbols(uri, ast, text, version);
  };
  // The work an open sets off for the document's first change (its
  // incremental state: a whole lex and a tree copy) waits until the server
  // has been quiet for a moment, so the first requests on the document do
  // not share the cores with it. Each job waits under its own key.
  hooks.run_in_background = [this, made = std::make_shared<std::atomic<std::uint64_t>>(0)](std::function<void()> work) {
    if (!semantics_jobs_) return;
    semantics_window_->arm("\x1f" "background#" + std::to_string(++*made),
                           [pool = semantics_jobs_, work = std::move(work)] { pool->submit(work); });
  };
  std::shared_ptr<detail::SharedSymbolIndex> symbols = symbol_index_;
  hooks.clear_symbols = [symbols](const std::string& uri) { clear_document_symbols(*symbols, uri); };
  hooks.evict_session_state = [this](const std::string& uri, const std::vector<std::string>&) {
    // The freed pages are handed back by `did_close`, which knows the size.
    evict_document(uri);
  };
  hooks.cancel_stream_sessions = [this](const std::string& uri, std::optional<std::int64_t> version) {
    if (auto changed = callbacks().document_changed) changed(uri, version);
  };

  documents::SyncOptions sync_options;
  sync_options.max_parse_bytes = options.max_parse_bytes;
  sync_options.follow_up_after_publish = options.follow_up_after_publish;
  text_sync_ = std::make_shared<documents::TextSync>(*documents_, *ast_cache_, sync_options, hooks);
  notebook_sync_ = std::make_shared<documents::NotebookSync>(*text_sync_, *notebook_store_);

  own_caches_.push_back(std::make_unique<AstCacheEviction>(ast_cache_));
  own_caches_.push_back(std::make_unique<SymbolIndexEviction>(symbol_index_));
  own_caches_.push_back(std::make_unique<IndexJobEviction>(index_waiting_, *index_window_));
  for (const auto& cache : own_caches_) register_cache(cache.get());
  register_cache(hover_analyses_.get());
  register_cache(pods_.get());
  register_cache(completion_analyses_.get());
  register_cache(formatting_notices_.get());
  register_cache(semantic_tokens_.get());
  register_cache(declared_callables_.get());
  register_cache(symbol_answers_.get());
  register_cache(diagnostics_reuse_.get());
  register_cache(native_findings_.get());
  critic_ = std::make_unique<CriticService>(config_, [this](int type, const std::string& text) { show_message(type, text); });
  register_cache(critic_.get());
}

Core::~Core() = default;

void Core::release_memory_when_idle(std::optional<std::chrono::milliseconds> at_most_every) const {
  if (at_most_every) idle_release_->request_at_most_every(*at_most_every);
  else idle_release_->request();
}

void Core::send_waiting_work() const {
  index_window_->fire_all();
  semantics_window_->fire_all();
}

void Core::settle_index_jobs(const std::string* uri) const {
  detail::IndexJobsWaiting& waiting = *index_waiting_;
  // Only the jobs that bring the index a text it does not hold: the rest
  // (an open of a file as it is on disk) change no answer and keep their
  // quiet window.
  const auto changes = [](const auto& entry) { return !entry.second.same_text; };
  std::vector<std::string> due;
  {
    std::lock_guard lock(waiting.mutex);
    if (uri) {
      if (const auto it = waiting.jobs.find(*uri); it != waiting.jobs.end() && changes(*it)) due.push_back(*uri);
    } else {
      for (const auto& entry : waiting.jobs)
        if (changes(entry)) due.push_back(entry.first);
    }
  }
  for (const std::string& key : due) index_window_->fire_now(key);
  // Only the index thread runs the jobs: there, waiting would only time out.
  if (on_index_thread) return;
  // While a workspace run fills the index its readers do not trust it yet
  // (and a job may wait for the run): sent on, the jobs are not waited for.
  if (std::holds_alternative<workspace::Building>(index_coordinator_->state())) return;
  std::unique_lock lock(waiting.mutex);
  waiting.settled.wait_for(lock, kIndexJobWait, [&] {
    const auto running = [](const auto& entry) { return entry.second; };
    if (uri) {
      const auto job = waiting.jobs.find(*uri);
      const auto run = waiting.running.find(*uri);
      return (job == waiting.jobs.end() || !changes(*job)) && (run == waiting.running.end() || !running(*run));
    }
    return std::none_of(waiting.jobs.begin(), waiting.jobs.end(), changes) &&
           std::none_of(waiting.running.begin(), waiting.running.end(), running);
  });
}

Core::PoolsHoldingDocument Core::pools_holding(const std::string& uri) const {
  PoolsHoldingDocument out;
  {
    std::lock_guard lock(index_waiting_->mutex);
    const auto job = index_waiting_->jobs.find(uri);
    out.index = (job != index_waiting_->jobs.end() && job->second.queued) || index_waiting_->running.contains(uri);
  }
  std::lock_guard lock(symbol_index_->memo_mu);
  const auto build = symbol_index_->pending_builds.find(uri);
  out.semantics =
      (build != symbol_index_->pending_builds.end() && build->second.queued) || symbol_index_->building.contains(uri);
  return out;
}

std::size_t Core::pending_reindex_tasks() const { return documents_->pending_reindex_tasks().load(); }

std::size_t Core::open_document_count() const { return documents_->size(); }

std::vector<std::string> Core::open_document_keys() const {
  std::vector<std::string> keys;
  for (const auto& [key, snapshot] : documents_->snapshots()) keys.push_back(key);
  return keys;
}

void Core::read_symbol_index(const std::function<void(const workspace::SymbolIndex&)>& read) const {
  symbol_index_->settle_names();
  std::shared_lock lock(symbol_index_->mu);
  read(symbol_index_->index);
}

std::shared_ptr<ide::inline_completion::InlineCompletionBackend> Core::ai_backend() const {
  std::lock_guard lock(settings_mu_);
  return ai_backend_;
}

void Core::set_ai_backend(std::shared_ptr<ide::inline_completion::InlineCompletionBackend> backend) {
  std::shared_ptr<ide::inline_completion::InlineCompletionBackend> previous;
  {
    std::lock_guard lock(settings_mu_);
    previous = std::exchange(ai_backend_, std::move(backend));
  }
  // `previous` goes here, outside the lock: its last holder may be an exchange.
}

std::optional<std::string> Core::perltidy_profile_path() const {
  std::lock_guard lock(settings_mu_);
  return perltidy_profile_path_;
}

void Core::set_perltidy_profile_path(std::optional<std::string> path) {
  std::lock_guard lock(settings_mu_);
  perltidy_profile_path_ = std::move(path);
}

documents::SharedSnapshot Core::snapshot(std::string_view uri) const { return documents_->snapshot(uri); }

std::optional<std::uint32_t> Core::document_generation(std::string_view uri) const {
  return documents_->document_generation(uri);
}

void Core::set_callbacks(CoreCallbacks callbacks) {
  std::lock_guard lock(hooks_mu_);
  callbacks_ = std::move(callbacks);
}

void Core::show_message(int type, const std::string& text) const {
  if (auto show = callbacks().show_message) show(type, text);
}

void Core::set_document_indexed_listener(std::function<void(const std::string& uri)> listener) {
  std::lock_guard lock(indexed_listener_->mutex);
  indexed_listener_->listener = std::move(listener);
}

CoreCallbacks Core::callbacks() const {
  std::lock_guard lock(hooks_mu_);
  return callbacks_;
}

void Core::register_cache(PerDocumentCache* cache) {
  std::lock_guard lock(hooks_mu_);
  caches_.push_back(cache);
}

void Core::unregister_cache(PerDocumentCache* cache) {
  std::lock_guard lock(hooks_mu_);
  std::erase(caches_, cache);
}

void Core::evict_document(std::string_view uri) {
  const std::vector<std::string> keys = base::uri_key_variants(uri);
  std::vector<PerDocumentCache*> caches;
  {
    std::lock_guard lock(hooks_mu_);
    caches = caches_;
  }
  for (PerDocumentCache* cache : caches) cache->evict(keys);
  documents_->evict(keys);
  documents_->cancel_parse_tokens(keys);
}

} // namespace vandrel::server
