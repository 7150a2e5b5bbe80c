// The indexing run: discovery with the file limit, sliced indexing, progress
// cadence, unreadable-file diagnostics and the one-more-run rule.
#include "workspace/coordinator/workspace_indexer.hpp"

#include "base/thread_pool.hpp"
#include "base/uri.hpp"
#include "workspace/discovery/discovery.hpp"
#include "workspace/discovery/folder_uris.hpp"
#include "workspace/discovery/text_decode.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>

namespace vandrel::workspace {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kScanProgressEvery = 64;
constexpr std::size_t kReportEvery = 50;

} // namespace

WorkspaceIndexer::WorkspaceIndexer(std::shared_ptr<IndexCoordinator> coordinator, IndexingCallbacks callbacks,
                                   IndexingOptions options)
    : coordinator_(std::move(coordinator)), callbacks_(std::move(callbacks)), options_(std::move(options)) {
  if (!options_.now) options_.now = [] { return IndexClock::now(); };
  if (!options_.read_file) options_.read_file = [](const fs::path& p) { return read_text_with_encoding_fallback(p); };
  if (!options_.between_slices) options_.between_slices = [] { std::this_thread::yield(); };
}

WorkspaceIndexer::~WorkspaceIndexer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    rerun_requested_ = false;
  }
  if (thread_.joinable()) thread_.join();
}

std::vector<IndexingFolder> WorkspaceIndexer::current_folders() const {
  return callbacks_.folders ? callbacks_.folders() : std::vector<IndexingFolder>{};
}

bool WorkspaceIndexer::start() {
  {
    std::lock_guard lock(mutex_);
    if (stop_ || !coordinator_) return false;
    if (coordinator_->workspace_indexing_active()) {
      rerun_requested_ = true;
      spdlog::debug("Workspace indexing already in progress; one more run follows the current one");
      return false;
    }
    coordinator_->set_workspace_indexing_active(true);
  }
  auto folders = current_folders();
  if (folders.empty()) {
    std::lock_guard lock(mutex_);
    coordinator_->set_workspace_indexing_active(false);
    idle_.notify_all();
    return false;
  }
  if (options_.synchronous) {
    run_loop(std::move(folders));
    return true;
  }
  // The previous run has finished (the flag was clear); reap its thread.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread([this, folders = std::move(folders)]() mutable { run_loop(std::move(folders)); });
  } catch (const std::system_error& e) {
    spdlog::warn("Could not start the workspace indexing thread: {}", e.what());
    std::lock_guard lock(mutex_);
    coordinator_->set_workspace_indexing_active(false);
    idle_.notify_all();
    return false;
  }
  return true;
}

bool WorkspaceIndexer::in_progress() const { return coordinator_ && coordinator_->workspace_indexing_active(); }

void WorkspaceIndexer::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return !in_progress(); });
}

void WorkspaceIndexer::run_loop(std::vector<IndexingFolder> folders) {
  for (;;) {
    if (!folders.empty()) run_once(folders);
    {
      std::lock_guard lock(mutex_);
      if (!rerun_requested_ || stop_) {
        coordinator_->set_workspace_indexing_active(false);
        idle_.notify_all();
        return;
      }
      rerun_requested_ = false;
    }
    // Folders added while the last run went on are part of this snapshot.
    folders = current_folders();
  }
}

void WorkspaceIndexer::clear_if_unreadable(std::string_view uri) {
  bool had = false;
  {
    std::lock_guard lock(unreadable_mutex_);
    auto it = unreadable_.find(std::string(uri));
    if (it != unreadable_.end()) {
      unreadable_.erase(it);
      had = true;
    }
  }
  if (had && callbacks_.clear_unreadable) callbacks_.clear_unreadable(uri);
}

void WorkspaceIndexer::file_removed(std::string_view uri) { clear_if_unreadable(uri); }
void WorkspaceIndexer::file_readable(std::string_view uri) { clear_if_unreadable(uri); }

void WorkspaceIndexer::run_once(const std::vector<IndexingFolder>& folders) {
  auto& coordinator = *coordinator_;
  auto& index = coordinator.index();
  const auto& limits = coordinator.limits();
  const auto now = options_.now;
  const auto start = now();
  const auto elapsed_ms = [&] {
    const auto t = now();
    return t > start ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count())
                     : 0;
  };
  const auto stopping = [&] {
    std::lock_guard lock(mutex_);
    return stop_;
  };

  std::vector<std::string> folder_uris;
  for (const auto& f : folders) folder_uris.push_back(f.uri);
  index.set_workspace_folders(std::move(folder_uris));

  const bool progress = callbacks_.progress_supported && callbacks_.progress_supported();
  const std::int32_t request_id = callbacks_.next_request_id ? callbacks_.next_request_id() : 1;
  coordinator.begin_scanning();
  if (progress) {
    if (callbacks_.progress_create) callbacks_.progress_create(request_id);
    if (callbacks_.progress_begin) callbacks_.progress_begin();
  }

  // Discovery. A workspace of exactly the file limit is complete: only a
  // file beyond it stops the scan.
  std::vector<fs::path> collected;
  bool file_limit_hit = false;
  std::uint64_t stop_elapsed = 0;
  for (const auto& folder : folders) {
    std::optional<fs::path> root;
    if (folder.root_path && !folder.root_path->empty()) root = fs::path(*folder.root_path);
    else root = base::uri_to_fs_path(folder.uri);
    if (!root) {
      spdlog::debug("Skipping non-filesystem workspace folder during indexing scan uri={}", folder.uri);
      continue;
    }
    const auto allowlist = include_path_allowlist(*root, folder.include_paths);
    auto found = discover_perl_files_with_allowlist(*root, allowlist);
    for (auto& file : found.files) {
      if (collected.size() == limits.max_files) {
        file_limit_hit = true;
        stop_elapsed = elapsed_ms();
        break;
      }
      collected.push_back(std::move(file));
      if (collected.size() % kScanProgressEvery == 0) coordinator.update_scan_progress(collected.size());
    }
    if (file_limit_hit || stopping()) break;
  }
  coordinator.update_scan_progress(collected.size());
  index.reserve_files(collected.size());
  coordinator.begin_indexing(collected.size());

  // Indexing: files are read and indexed on every core, ahead of this
  // thread, which takes their outcomes in file order and keeps the
  // bookkeeping (progress, diagnostics, the clock). Time slices: a slice
  // that runs out of budget is recorded and the run goes on in the next one,
  // the index staying Building (partial) until every collected file has been
  // processed.
  enum class Outcome : std::uint8_t { Pending, Indexed, NotIndexed, Denied, Unreadable };
  struct FileRun {
    std::optional<std::string> uri;
    Outcome outcome = Outcome::Pending;
    std::error_code error;
  };
  std::vector<FileRun> runs(collected.size());
  std::mutex runs_mutex;
  std::condition_variable run_done;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> abandon{false};
  const auto index_one = [&](const fs::path& path, FileRun& out) {
    out.uri = base::absolute_path_to_file_url(path);
    // A file open in the editor is indexed from its buffer, never from disk.
    if (out.uri && callbacks_.open_buffer) {
      if (auto buffer = callbacks_.open_buffer(*out.uri)) {
        out.outcome = index.index_file_with_generation(*out.uri, buffer->text, buffer->generation) ? Outcome::Indexed
                                                                                                   : Outcome::NotIndexed;
        return;
      }
    }
    auto text = options_.read_file(path);
    if (!text && text.error() == std::errc::file_too_large && out.uri) {
      // Over the parse limit: listed by name, never parsed (a checkout's
      // 200 MB file would otherwise cost gigabytes while indexing).
      spdlog::debug("Workspace indexing lists {} without parsing it: over the size limit", path.string());
      out.outcome = index.index_file_with_generation(*out.uri, std::string_view{}, 0) ? Outcome::Indexed
                                                                                       : Outcome::NotIndexed;
      return;
    }
    if (!text) {
      out.error = text.error();
      out.outcome = text.error() == std::errc::permission_denied ? Outcome::Denied : Outcome::Unreadable;
      return;
    }
    if (!out.uri) {
      out.outcome = Outcome::NotIndexed;
      return;
    }
    out.outcome = index.index_file_with_generation(*out.uri, *text, 0) ? Outcome::Indexed : Outcome::NotIndexed;
  };
  const auto work = [&] {
    for (std::size_t i; !abandon.load() && (i = next.fetch_add(1)) < runs.size();) {
      FileRun run;
      try {
        index_one(collected[i], run);
      } catch (...) {
        run.outcome = Outcome::NotIndexed; // out of memory and the like: the file is left out
      }
      {
        std::lock_guard lock(runs_mutex);
        runs[i] = std::move(run);
      }
      run_done.notify_all();
    }
  };
  // One worker per processor the process may use: each holds a file's text
  // and tree, so workers beyond the processors only add memory.
  const unsigned threads = options_.threads != 0 ? options_.threads : base::usable_cores();
  std::optional<base::ThreadPool> pool;
  if (!runs.empty()) {
    pool.emplace(threads);
    for (unsigned t = 0; t < threads; ++t) pool->submit(work);
  }
  // Whatever way this thread leaves, the workers stop after their current file.
  struct Abandon {
    std::atomic<bool>& flag;
    ~Abandon() { flag.store(true); }
  } abandon_on_exit{abandon};

  std::size_t indexed = 0;
  std::size_t last_report = 0;
  std::set<std::string> seen_uris;
  auto slice_start = now();
  for (std::size_t i = 0; i < collected.size(); ++i) {
    if (stopping()) return; // the server is going away: no readiness to report
    if (now() - slice_start > limits.workspace_scan_budget) {
      coordinator.instrumentation().record_early_exit(ScanStopReason::TimeBudget, elapsed_ms(), indexed,
                                                      collected.size());
      options_.between_slices();
      slice_start = now();
    }
    FileRun run;
    {
      std::unique_lock lock(runs_mutex);
      run_done.wait(lock, [&] { return runs[i].outcome != Outcome::Pending; });
      run = std::move(runs[i]);
    }
    const fs::path& path = collected[i];
    if (run.uri) seen_uris.insert(*run.uri);
    if (run.outcome == Outcome::Denied) {
      bool first = false;
      {
        std::lock_guard lock(unreadable_mutex_);
        first = !permission_warning_shown_;
        permission_warning_shown_ = true;
        if (run.uri) unreadable_.insert(*run.uri);
      }
      if (first && callbacks_.permission_warning) callbacks_.permission_warning();
      if (run.uri && callbacks_.publish_unreadable) callbacks_.publish_unreadable(*run.uri, path.string());
      continue;
    }
    if (run.outcome == Outcome::Unreadable) {
      spdlog::debug("Skipping unreadable file during indexing ({}): {}", path.string(), run.error.message());
      continue;
    }
    if (!run.uri) continue;
    clear_if_unreadable(*run.uri);
    if (run.outcome != Outcome::Indexed) continue;
    ++indexed;
    coordinator.record_indexed_progress(indexed);
    if (progress && indexed - last_report >= kReportEvery) {
      if (callbacks_.progress_report) callbacks_.progress_report(indexed, collected.size());
      last_report = indexed;
    }
  }

  bool ready = false;
  if (file_limit_hit) {
    coordinator.instrumentation().record_early_exit(ScanStopReason::FileLimit, stop_elapsed, 0, collected.size());
    coordinator.transition_to_degraded(ResourceLimit{ResourceKind::MaxFiles});
    if (progress && callbacks_.progress_end) callbacks_.progress_end("Indexing stopped early");
  } else {
    const auto counts = index.counts();
    coordinator.transition_to_ready(counts.files, counts.symbols);
    if (progress && callbacks_.progress_end) callbacks_.progress_end("Indexing complete");
    ready = true;
    // A file that was unreadable and is no longer in the workspace keeps no diagnostic.
    std::vector<std::string> gone;
    {
      std::lock_guard lock(unreadable_mutex_);
      for (const auto& u : unreadable_) {
        if (!seen_uris.count(u)) gone.push_back(u);
      }
    }
    for (const auto& u : gone) clear_if_unreadable(u);
  }
  if (callbacks_.index_ready) callbacks_.index_ready(ready);
}

} // namespace vandrel::workspace
