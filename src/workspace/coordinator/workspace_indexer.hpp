// `WorkspaceIndexer`: the workspace indexing run. Discovers the Perl files
// of the workspace folders, reads and indexes them in time slices until the
// whole workspace is indexed, and reports progress, unreadable files and
// readiness through callbacks (the protocol layer turns them into messages).
// Thread-safe: `start` may be called from any thread; at most one run is
// under way, and a `start` during a run schedules exactly one more run.
#pragma once

#include "base/result.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

#include <filesystem>
#include <system_error>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vandrel::workspace {

// What a run needs of one workspace folder.
struct IndexingFolder {
  std::string uri;
  std::optional<std::string> root_path; // else the path of `uri`
  std::vector<std::string> include_paths;
};

// An open editor buffer: the run indexes it instead of the file on disk.
struct OpenBuffer {
  std::string text;
  std::uint32_t generation = 0;
};

// How a run talks to the outside world. Every member may be left empty.
struct IndexingCallbacks {
  // The editor's buffer when the file is open in it.
  std::function<std::optional<OpenBuffer>(std::string_view uri)> open_buffer;
  // The current folders, read when a run starts.
  std::function<std::vector<IndexingFolder>()> folders;
  // Whether the editor takes work-done progress; read once per run.
  std::function<bool()> progress_supported;
  std::function<std::int32_t()> next_request_id;
  std::function<void(std::int32_t request_id)> progress_create;
  std::function<void()> progress_begin;
  std::function<void(std::size_t indexed, std::size_t collected)> progress_report;
  std::function<void(std::string_view message)> progress_end;
  std::function<void(bool ready)> index_ready;
  // Shown at most once per indexer, on the first file that may not be read.
  std::function<void()> permission_warning;
  // An error diagnostic for a file that may not be read, and its removal once
  // the file is readable again or gone.
  std::function<void(std::string_view uri, std::string_view path)> publish_unreadable;
  std::function<void(std::string_view uri)> clear_unreadable;
};

struct IndexingOptions {
  IndexCoordinator::Now now; // monotonic clock; steady_clock when empty
  // Runs between two time slices of a long run; a short yield when empty.
  std::function<void()> between_slices;
  // Reads one file; read_text_with_encoding_fallback when empty.
  std::function<base::Result<std::string, std::error_code>(const std::filesystem::path&)> read_file;
  // Run on the caller's thread instead of a background thread (tests, benchmarks).
  bool synchronous = false;
  // Threads that read and index files at once; 0: one per core.
  unsigned threads = 0;
};

class WorkspaceIndexer {
public:
  WorkspaceIndexer(std::shared_ptr<IndexCoordinator> coordinator, IndexingCallbacks callbacks,
                   IndexingOptions options = {});
  ~WorkspaceIndexer(); // stops a run between two files and joins its thread
  WorkspaceIndexer(const WorkspaceIndexer&) = delete;
  WorkspaceIndexer& operator=(const WorkspaceIndexer&) = delete;

  // Starts a run over the current folders. During a run, asks for one more
  // run after it (folders added meanwhile are indexed then) and returns false.
  // Returns false as well when there are no folders.
  bool start();
  // The coordinator's `workspace_indexing_active`: the one flag of a run.
  bool in_progress() const;
  // Blocks until no run is under way.
  void wait_idle();

  // The file is gone (deleted or its folder removed): its unreadable-file
  // diagnostic, if one was published, is cleared.
  void file_removed(std::string_view uri);
  // The file was read successfully elsewhere (watched-file change).
  void file_readable(std::string_view uri);

private:
  void run_loop(std::vector<IndexingFolder> folders);
  void run_once(const std::vector<IndexingFolder>& folders);
  std::vector<IndexingFolder> current_folders() const;
  void clear_if_unreadable(std::string_view uri);

  std::shared_ptr<IndexCoordinator> coordinator_;
  IndexingCallbacks callbacks_;
  IndexingOptions options_;

  // Guards the run flag (kept by the coordinator) and the two below.
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  bool rerun_requested_ = false;
  bool stop_ = false;
  std::thread thread_;

  std::mutex unreadable_mutex_;
  std::set<std::string> unreadable_; // URIs with a published diagnostic
  bool permission_warning_shown_ = false;
};

} // namespace vandrel::workspace
