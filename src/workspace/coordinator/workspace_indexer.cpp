// The indexing run: discovery with the file limit, sliced indexing, progress
// cadence, unreadable-file diagnostics and the one-more-run rule.
#include "workspace/coordinator/workspace_indexer.hpp"

#include "base/uri.hpp"
#include "workspace/discovery/discovery.hpp"
#include "workspace/discovery/folder_uris.hpp"
#include "workspace/discovery/text_decode.hpp"

#include <spdlog/spdlog.h>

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
    if (stop_) return false;
    if (running_) {
      rerun_requested_ = true;
      spdlog::debug("Workspace indexing already in progress; one more run follows the current one");
      return false;
    }
    if (!coordinator_) return false;
    running_ = true;
  }
  auto folders = current_folders();
  if (folders.empty()) {
    std::lock_guard lock(mutex_);
    running_ = false;
    idle_.notify_all();
    return false;
  }
  if (options_.synchronous) {
    run_loop(std::move(folders));
    return true;
  }
  // The previous run has finished (running_ was false); reap its thread.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread([this, folders = std::move(folders)]() mutable { run_loop(std::move(folders)); });
  } catch (const std::system_error& e) {
    spdlog::warn("Could not start the workspace indexing thread: {}", e.what());
    std::lock_guard lock(mutex_);
    running_ = false;
    idle_.notify_all();
    return false;
  }
  return true;
}

bool WorkspaceIndexer::in_progress() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void WorkspaceIndexer::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return !running_; });
}

void WorkspaceIndexer::run_loop(std::vector<IndexingFolder> folders) {
  for (;;) {
    if (!folders.empty()) run_once(folders);
    {
      std::lock_guard lock(mutex_);
      if (!rerun_requested_ || stop_) {
        running_ = false;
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
  coordinator.transition_to_scanning();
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
  coordinator.transition_to_indexing(collected.size());

  // Indexing, in time slices: a slice that runs out of budget is recorded
  // and the run goes on in the next one, the index staying Building
  // (partial) until every collected file has been processed.
  std::size_t indexed = 0;
  std::size_t last_report = 0;
  std::set<std::string> seen_uris;
  auto slice_start = now();
  for (const auto& path : collected) {
    if (stopping()) return; // the server is going away: no readiness to report
    if (now() - slice_start > limits.workspace_scan_budget) {
      coordinator.instrumentation().record_early_exit(ScanStopReason::TimeBudget, elapsed_ms(), indexed,
                                                      collected.size());
      options_.between_slices();
      slice_start = now();
    }
    const auto uri = base::absolute_path_to_file_url(path);
    if (uri) seen_uris.insert(*uri);
    auto text = options_.read_file(path);
    if (!text) {
      if (text.error() == std::errc::permission_denied) {
        bool first = false;
        {
          std::lock_guard lock(unreadable_mutex_);
          first = !permission_warning_shown_;
          permission_warning_shown_ = true;
          if (uri) unreadable_.insert(*uri);
        }
        if (first && callbacks_.permission_warning) callbacks_.permission_warning();
        if (uri && callbacks_.publish_unreadable) callbacks_.publish_unreadable(*uri, path.string());
      } else {
        spdlog::debug("Skipping unreadable file during indexing ({}): {}", path.string(), text.error().message());
      }
      continue;
    }
    if (!uri) continue;
    clear_if_unreadable(*uri);
    if (!index.index_file_with_generation(*uri, *text, 0)) continue;
    ++indexed;
    coordinator.update_index_progress(indexed);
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
