// The points where the document store reaches the parts of the server built
// around it: logging, the index coordinator and its background index jobs,
// the symbol index, cached analyses and critic results, streamed inline
// completions, and the per-document state other parts keep. Every hook is
// optional; an empty one means that part is absent. Hooks run on the thread
// of the operation that calls them, never under the store's map lock but
// inside the writer's turn: a hook must not call TextSync's writing
// operations (open, change, reparse, close, client edits) itself.
#pragma once

#include "documents/document_state.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::documents {

enum class LogLevel : std::uint8_t { Error, Warn, Info, Debug, Trace };

// Which version of its document a stored tree is: the document's counter,
// the generation its change took the counter to, and the steps of the recent
// changes (a reader that last worked on generation `g` redoes only what
// `statements_kept(reuse_log, counter, g, generation_at)` leaves).
struct TreeVersion {
  GenerationCounter counter;
  std::uint32_t generation_at = 0;
  StatementReuseLog reuse_log;
};

// Targets of the store's log events.
inline constexpr std::string_view kTextSyncTarget = "vandrel::runtime::text_sync";
inline constexpr std::string_view kLifecycleTarget = "vandrel::runtime::text_sync::lifecycle";
inline constexpr std::string_view kWorkspaceTarget = "vandrel::runtime::workspace";
inline constexpr std::string_view kNotebookTarget = "vandrel::runtime::notebook";

// Indexing one stored text into the workspace index, off the mutation
// thread. The runner indexes `text` under `expected_generation` only while
// `still_current()`, then calls `finished` exactly once. `finished` counts
// down the store's `pending_reindex_tasks`: the store outlives its jobs.
struct BackgroundIndexJob {
  std::string uri;
  // Shared with the symbol reindex of the same parse: one copy per change.
  std::shared_ptr<const std::string> text;
  // The stored parse of all of `text`, when it read all of it (no data
  // section cut off): the runner walks it instead of parsing again.
  SharedTree tree;
  GenerationCounter generation;
  std::uint32_t expected_generation = 0;
  // What each recent change's tree kept of the one before: a runner that
  // indexed generation `g` of `generation` redoes only the statements
  // outside `statements_kept(reuse_log, generation, g, expected_generation)`.
  StatementReuseLog reuse_log;
  std::function<void()> finished; // lowers the store's job count, tells the coordinator

  bool still_current() const { return generation->load() == expected_generation; }
};

struct SyncHooks {
  std::function<void(LogLevel, std::string_view target, const std::string& message)> log;

  // Streamed inline completions of the URI (every key form): with a version,
  // those started at a lower document version; without, all of them.
  std::function<void(const std::string& uri, std::optional<std::int64_t> version)> cancel_stream_sessions;
  // Cached semantic analyses and critic results of the document.
  std::function<void(const std::string& uri)> drop_cached_results;

  // The document's names in the symbol index (URI as the client sent it).
  std::function<void(const std::string& uri, const SharedTree& ast, const std::shared_ptr<const std::string>& text,
                     const TreeVersion& version)>
      reindex_symbols;
  std::function<void(const std::string& uri)> clear_symbols;

  // The workspace index coordinator; a server without one leaves them empty.
  std::function<void()> notify_change;
  std::function<void()> notify_parse_complete;
  std::function<void(BackgroundIndexJob job)> start_background_index;
  // Runs work off the calling thread (on a pool, possibly once the server
  // has been quiet for a moment); absent, work that could wait is not done
  // at all.
  std::function<void(std::function<void()> work)> run_in_background;

  // Closing: every other piece of per-document state under each key form
  // (symbol index, semantic cache, streamed sessions, POD and critic caches),
  // then the workspace index entry when the file is gone from disk.
  std::function<void(const std::string& uri, const std::vector<std::string>& key_forms)> evict_session_state;
  std::function<void(const std::string& uri, const std::vector<std::string>& key_forms)> remove_from_workspace_index;
};

} // namespace vandrel::documents
