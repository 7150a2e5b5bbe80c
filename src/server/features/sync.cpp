// Document synchronisation on the core: each open or change gets a new parse
// token (which cancels the parse still running for the document), closing a
// document hands freed memory back, and saving formats with the native engine
// only, so a save never waits on perltidy.
#include "server/features/sync.hpp"

#include <atomic>
#include <chrono>

#include "base/memory_release.hpp"
#include "base/quiet_window.hpp"
#include "base/thread_pool.hpp"
#include "config/store/config_store.hpp"
#include "ide/diagnostics/messages.hpp"
#include "ide/format/code_formatter.hpp"
#include "parser/syntax/node_arena.hpp"
#include "server/core.hpp"
#include "server/features/diagnostics.hpp"

namespace vandrel::server {

namespace {

// A closed document of this size gives its pages back at once; a smaller
// one only when no small one did within the interval. Trimming walks every
// arena's free pages: after each close it took a third of a session that
// opens and closes a file per request, and a small file's memory is mostly
// handed back by the allocator's own trimming of a heap's top.
constexpr std::size_t kTrimAtOnceBytes = 128 * 1024;
constexpr std::chrono::seconds kSmallCloseTrimInterval{1};

// Whether a close of a small document trims: decided once per close, so
// that the trims after its pools' last jobs go with the first.
bool small_close_trims() {
  // Its own clock, not the idle trim's: a close right after a quiet
  // document's trim still gives the closed one's pages back.
  static base::ClockStamp last{0};
  return base::once_per_interval(last, kSmallCloseTrimInterval);
}

// A closed document's tree, text and incremental state are freed by now;
// the allocator keeps freed pages unless asked, so a long session's memory
// would never come back down after its documents close. The node arena's
// frees are this thread's to settle; the pages go back off every request's
// path, once the server is idle.
void release_freed_memory(bool trim, base::IdleRelease& idle) {
  parser::node_arena::trim();
  if (trim) idle.request();
}

// The editor's options on save when the request carries none it can read:
// indentation 4 with blanks, trailing blanks cut, exactly one final line feed.
const ide::format::FormattingOptions kWillSaveOptions = {4, true, true, true, true};

} // namespace

SyncOutcome Core::did_open(const OpenRequest& request) {
  return text_sync_->did_open(request, documents_->new_parse_token(request.uri));
}

SyncOutcome Core::did_change(const ChangeRequest& request) {
  return text_sync_->did_change(request, documents_->new_parse_token(request.uri));
}

void Core::settle_change(const std::string& uri, SyncOutcome&& outcome) {
  const bool parsed = outcome.status == SyncStatus::Parsed;
  outcome.follow_up.run();
  // The replaced tree is brought up to the edit for the incremental state
  // rather than copied, once no reader holds it; the rest of the record is
  // freed in the background meanwhile.
  auto previous = parsed ? text_sync_->take_replaced_tree(uri, outcome.retired) : std::nullopt;
  if (retired_frees_ && (outcome.retired.record || !outcome.retired.snapshots.empty() || outcome.retired.tree)) {
    auto retired = std::make_shared<documents::RetiredDocument>(std::move(outcome.retired));
    retired_frees_->submit([retired = std::move(retired)]() mutable { retired.reset(); });
  }
  outcome = {};
  if (parsed) text_sync_->restore_incremental_tree(uri, std::move(previous));
}

Publication Core::did_close(const std::string& uri) {
  const documents::SharedSnapshot closing = documents_->snapshot(uri);
  const bool trim = (closing && closing->text.size() >= kTrimAtOnceBytes) || small_close_trims();
  // Asked before the close drops the work still waiting for a window.
  const PoolsHoldingDocument held = pools_holding(uri);
  Publication cleared = text_sync_->did_close(uri);
  release_freed_memory(trim, *idle_release_);
  // The document's last index and symbol jobs may still run on the pools
  // and free its trees, tables and texts in their threads' arenas: a release
  // is asked again once each pool's queued work for it (ahead in its queue)
  // is done. A pool with none has nothing of it to give back.
  for (const auto& [pool, holds] : {std::pair{&index_jobs_, held.index}, std::pair{&semantics_jobs_, held.semantics}}) {
    if (*pool) (*pool)->submit([trim = trim && holds, idle = idle_release_] { release_freed_memory(trim, *idle); });
  }
  return cleared;
}

SaveAction Core::did_save(std::string_view uri, bool client_pulls_diagnostics) {
  // A save ends a burst: the work waiting for the document to be quiet goes now.
  const std::string key(uri);
  index_window_->fire_now(key);
  semantics_window_->fire_now(key);
  return text_sync_->did_save(uri, client_pulls_diagnostics);
}

void Core::will_save(const WillSave& save) { text_sync_->will_save(save.uri, save.reason); }

std::vector<ide::format::FormatTextEdit> Core::will_save_wait_until(
    std::string_view uri, const std::optional<ide::format::FormattingOptions>& options) {
  // The settings are read first and the text is copied out of the store, so
  // no lock is held while formatting.
  auto text = text_sync_->will_save_wait_until_text(uri, formatting_enabled());
  if (!text) return {};
  const auto formatter = ide::format::CodeFormatter::without_config(config::FormatterMode::Native, 10);
  auto edits = formatter.format_document(*text, options.value_or(kWillSaveOptions));
  if (!edits) return {};
  return std::move(edits.value());
}

std::vector<std::pair<std::string, SyncOutcome>> Core::apply_workspace_edit(
    const std::map<std::string, std::vector<ClientTextEdit>>& changes) {
  return text_sync_->apply_workspace_edit(changes);
}

std::optional<Publication> Core::fast_parse_errors(const std::string& uri) {
  return text_sync_->fast_parse_errors(uri, false, &parse_error_hint);
}

NotebookResult Core::notebook_did_open(const NotebookOpen& open) { return notebook_sync_->did_open(open); }

NotebookResult Core::notebook_did_change(const NotebookChange& change) { return notebook_sync_->did_change(change); }

void Core::notebook_did_save(std::string_view notebook_uri) { notebook_sync_->did_save(notebook_uri); }

NotebookResult Core::notebook_did_close(std::string_view notebook_uri,
                                        const std::vector<documents::NotebookItem<std::string>>& cells) {
  return notebook_sync_->did_close(notebook_uri, cells);
}

} // namespace vandrel::server
