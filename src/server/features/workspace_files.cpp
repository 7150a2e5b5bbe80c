// The workspace on the core: folders added and removed, files created,
// changed and deleted on disk, the safe-delete check, and the indexing run
// over the folders. Each call keeps the index, the open documents and the
// configuration in step; none holds a lock while it reads a file.
#include "server/features/workspace_files.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include <spdlog/spdlog.h>

#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "config/folders/workspace_folder_state.hpp"
#include "config/store/config_store.hpp"
#include "documents/document_store.hpp"
#include "ide/completion/roots/module_roots.hpp"
#include "ide/references/safe_delete.hpp"
#include "parser/support/source_file.hpp"
#include "server/caches/module_resolutions.hpp"
#include "server/caches/package_summary_warmer.hpp"
#include "server/core.hpp"
#include "workspace/coordinator/index_coordinator.hpp"
#include "workspace/coordinator/workspace_indexer.hpp"
#include "workspace/refresh/refresh_controller.hpp"
#include "ide/reports/workspace_trust.hpp"
#include "workspace/discovery/perl_script.hpp"
#include "workspace/discovery/text_decode.hpp"

namespace vandrel::server {

namespace workspace_files_detail {

constexpr const char* kLog = "[vandrel::runtime::workspace]";

// A folder may be named by a plain absolute path or by a URI: " /srv/app " gives "/srv/app" as it
// stands, and anything else must convert to a file path. None means the folder is kept without a
// root path.
std::optional<std::string> root_path_of(std::string_view uri) {
  const std::string trimmed(base::trim(uri));
  if (!trimmed.empty() && trimmed.front() == '/') return trimmed;
  if (auto path = base::uri_to_fs_path(trimmed)) return path->string();
  return std::nullopt;
}

// The file's text from disk, or none (logged with `purpose`).
std::optional<std::string> read_from_disk(std::string_view uri, std::string_view purpose) {
  // A URI that names no file path gives none without a log line; only a failed read is logged.
  auto path = base::uri_to_fs_path(uri);
  if (!path) return std::nullopt;
  auto text = workspace::read_text_with_encoding_fallback(*path);
  if (!text) {
    spdlog::debug("{} Failed to read {} ({}): {}", kLog, purpose, path->string(), text.error().message());
    return std::nullopt;
  }
  return std::move(*text);
}

// A file whose name leaves its language open (`bin/myapp`); its content
// decides whether the workspace holds it as Perl.
bool is_script_candidate(std::string_view uri) {
  const auto path = base::uri_to_fs_path(uri);
  return path && workspace::is_script_candidate_path(*path);
}

// Such a file that is Perl by its first line and lies in a workspace folder,
// below no skipped directory, as discovery would have found it.
bool is_workspace_script(const config::ConfigStore& config, std::string_view uri) {
  const auto path = base::uri_to_fs_path(uri);
  // The name is checked before the folder roots are gathered, so other files cost no walk over the
  // folders.
  if (!path || !workspace::is_script_candidate_path(*path)) return false;
  std::vector<std::filesystem::path> roots;
  // A folder without a root path adds no root, so a script cannot be accepted on that folder's
  // account.
  for (const auto& folder : config.folders())
    if (auto root = config::folder_root_path(folder)) roots.push_back(std::move(*root));
  return workspace::is_workspace_perl_script(*path, roots);
}

} // namespace workspace_files_detail

namespace wfd = workspace_files_detail;

void Core::install_workspace_indexer(workspace::IndexingCallbacks callbacks) {
  // Only the first call takes effect: while an indexer is held, the callbacks of a later one are
  // dropped.
  if (workspace_indexer_) return;
  // The folders are read from the configuration at each call, not captured here, so a run sees
  // folders added or removed since the installation. This replaces whatever `folders` the caller
  // passed.
  callbacks.folders = [config = config_] {
    std::vector<workspace::IndexingFolder> out;
    for (const auto& folder : config->folders())
      out.push_back({folder.uri, folder.root_path, folder.workspace_config.include_paths});
    return out;
  };
  // An open document is indexed from its buffer instead of its file, with the buffer's generation,
  // or 0 when the store has none for it. None tells the indexer that the document is not open.
  callbacks.open_buffer = [documents = documents_](std::string_view uri) -> std::optional<workspace::OpenBuffer> {
    auto text = documents->buffer_text(uri);
    if (!text) return std::nullopt;
    return workspace::OpenBuffer{std::move(*text), documents->document_generation(uri).value_or(0)};
  };
  // What a first completion reads (include directories, package summaries)
  // is read ahead once the index is ready.
  if (!summary_warmer_) summary_warmer_ = std::make_shared<PackageSummaryWarmer>();
  // The roots a document at the top of each folder completes from; the
  // core outlives the pass (its warmer goes before the configuration).
  auto roots = [this] {
    // This runs when the warmer asks for the roots, not at installation, so it too reads the
    // folders of that moment.
    std::vector<std::vector<std::filesystem::path>> lists;
    for (const auto& folder : config_->folders()) {
      std::string top = folder.uri;
      if (!top.ends_with('/')) top += '/';
      auto found = module_roots(top + "vandrel-read-ahead.pl", {}, 0);
      lists.push_back(std::move(found.roots));
      // The system roots form a list of their own, so folders with different roots but the same
      // system roots still share that one list once duplicates are dropped.
      if (found.system_roots_enabled) lists.push_back(std::move(found.system_roots));
    }
    // Folders that complete from the same roots are listed once.
    std::sort(lists.begin(), lists.end());
    // `unique` drops only neighbouring duplicates, so it relies on the sort above.
    lists.erase(std::unique(lists.begin(), lists.end()), lists.end());
    return lists;
  };
  // The caller's own `index_ready` is moved into the wrapper before the wrapper takes its place.
  // It is told first, with either result; reading ahead starts only for a ready index.
  callbacks.index_ready = [this, roots = std::move(roots), announce = std::move(callbacks.index_ready)](bool ready) {
    if (announce) announce(ready);
    if (ready && summary_warmer_) summary_warmer_->start(index_coordinator_, module_scan_cache_, roots);
  };
  workspace_indexer_ = std::make_unique<workspace::WorkspaceIndexer>(index_coordinator_, std::move(callbacks));
}

void Core::start_workspace_indexing() {
  if (!workspace_indexer_) return;
  // A run in progress changes only the log: `start` is called either way.
  if (workspace_indexer_->in_progress())
    spdlog::debug("{} Workspace indexing already in progress; one more run follows it", wfd::kLog);
  workspace_indexer_->start();
}

void Core::wait_workspace_indexing() {
  if (workspace_indexer_) workspace_indexer_->wait_idle();
}

// Without an indexer, starting and waiting do nothing, and `install_workspace_indexer` may install
// a new one.
void Core::stop_workspace_indexer() { workspace_indexer_.reset(); }

void Core::install_view_refresh(ViewRefreshSend send, std::function<ViewRefreshSupport()> support) {
  if (refresh_controller_) return;
  // The controller works with refresh kinds, while the caller's `send` takes the method name; this
  // adapter turns one into the other.
  auto send_kind = [send = std::move(send)](workspace::RefreshKind kind) { return send(workspace::refresh_method(kind)); };
  // The core keeps its own pointer to the timer beside the controller's, so that
  // `stop_view_refresh` can stop it directly.
  refresh_timer_ = std::make_shared<workspace::ThreadDelayedTaskRunner>();
  refresh_controller_ = std::make_shared<workspace::RefreshController>(send_kind, std::move(support), refresh_timer_);
}

// A returned string is an error text. None means that no error was reported, or that no controller
// is installed.
std::optional<std::string> Core::refresh_views() {
  if (!refresh_controller_) return std::nullopt;
  return refresh_controller_->refresh_all();
}

std::optional<std::string> Core::refresh_pulled_diagnostics() {
  if (!refresh_controller_) return std::nullopt;
  return refresh_controller_->refresh(workspace::RefreshKind::Diagnostic);
}

void Core::stop_view_refresh() {
  // The timer is stopped while the controller still exists, and only then are both released. Later
  // refreshes return none, and a new pair may be installed.
  if (refresh_timer_) refresh_timer_->stop();
  refresh_controller_.reset();
  refresh_timer_.reset();
}

// Decides from the index's counts whether the server starts with a usable index. With 0 symbols
// and 2 folders it reports building and leaves the coordinator's state alone; with 500 symbols it
// reports ready and moves the coordinator to ready.
Core::StartingIndex Core::settle_starting_index() {
  StartingIndex out;
  const auto counts = index_coordinator_->index().counts();
  out.files = counts.files;
  out.symbols = counts.symbols;
  out.ready = counts.symbols != 0;
  out.folders = config_->workspace_folder_uris().size();
  out.building = counts.symbols == 0 && out.folders > 0;
  // With no symbols and no folders there is nothing to build, so the coordinator becomes ready
  // with an empty index although `out.ready` stays false.
  if (!out.building) index_coordinator_->transition_to_ready(counts.files, counts.symbols);
  return out;
}

ide::reports::IndexSummary Core::index_summary(std::size_t pending_tasks) const {
  const auto counts = index_coordinator_->index().counts();
  return ide::reports::index_summary(index_coordinator_->state(), counts.files, counts.symbols, pending_tasks,
                                     index_coordinator_->workspace_indexing_active());
}

// None means the change was empty and nothing was reloaded; a list, even an empty one, means the
// project files were loaded again. Additions are applied before removals, so a URI named in both
// ends up removed.
std::optional<std::vector<config::UserMessage>> Core::change_workspace_folders(const WorkspaceFolderChange& change) {
  if (change.added.empty() && change.removed.empty()) {
    spdlog::debug("{} Ignoring empty workspace folder change notification", wfd::kLog);
    return std::nullopt;
  }
  if (!change.added.empty()) {
    config_->with_folders([&](std::vector<config::WorkspaceFolderState>& folders) {
      for (const auto& uri : change.added) {
        spdlog::debug("{} Added workspace folder uri={}", wfd::kLog, uri);
        folders.push_back(config::WorkspaceFolderState::make(uri, wfd::root_path_of(uri)));
      }
    });
  }
  if (!change.removed.empty()) {
    const std::set<std::string> removed(change.removed.begin(), change.removed.end());
    for (const auto& uri : change.removed) {
      spdlog::debug("{} Removed workspace folder uri={}", wfd::kLog, uri);
      forget_workspace_folder(uri);
    }
    config_->with_folders([&](std::vector<config::WorkspaceFolderState>& folders) {
      std::erase_if(folders, [&](const config::WorkspaceFolderState& f) { return removed.contains(f.uri); });
    });
  }
  // From here on the folder list is final: the project files and the index's folder list must both
  // follow the edits above, or they would reflect the old set.
  config_->clear_pending_configuration_requests();
  auto warnings = load_project_files();
  index_coordinator_->index().set_workspace_folders(config_->workspace_folder_uris());
  return warnings;
}

void Core::forget_workspace_folder(std::string_view folder_uri) {
  auto& index = index_coordinator_->index();
  // Index entries attributed to the folder, and any other entry below it by
  // whole path components. Open documents stay: the editor still shows them.
  std::vector<std::string> keys;
  // Keys are gathered for each spelling of the folder's URI and removed in a second pass, so the
  // index does not change while it is being listed.
  for (const auto& form : base::uri_key_variants(folder_uri))
    for (auto& key : index.files_in_folder(form)) keys.push_back(std::move(key));
  for (const auto& key : keys) {
    spdlog::debug("{} Removing index entry of removed workspace folder uri={}", wfd::kLog, key);
    index.remove_file(key);
    if (workspace_indexer_) workspace_indexer_->file_removed(key);
  }
}

void Core::file_created(const std::string& uri) {
  spdlog::debug("{} File created: {}", wfd::kLog, uri);
  // A file that is Perl neither by name nor by content leaves here, before the coordinator hears
  // of any change.
  if (!parser::is_perl_source_uri(uri) && !wfd::is_workspace_script(*config_, uri)) return;
  auto path = base::uri_to_fs_path(uri);
  if (!path) return;
  auto text = workspace::read_text_with_encoding_fallback(*path);
  if (!text) {
    spdlog::debug("{} Failed to read new file for indexing ({}): {}", wfd::kLog, path->string(), text.error().message());
    return;
  }
  // Announced only once the text is in hand, because each `notify_change` is matched by the
  // `notify_parse_complete` at the end; the early returns above would otherwise leave it open.
  index_coordinator_->notify_change();
  // Text read from disk carries generation 0. A failure is only logged, so the completion below is
  // still announced.
  auto indexed = index_coordinator_->index().index_file_with_generation(uri, *text, 0);
  if (indexed) spdlog::debug("{} Indexed new file: {}", wfd::kLog, uri);
  else spdlog::warn("{} Failed to index new file {}: {}", wfd::kLog, uri, indexed.error());
  index_coordinator_->notify_parse_complete();
}

// Brings both the index and an open document up to the file on disk. Unlike `file_created`, it
// announces the change first and therefore has no early return: a failed read still reaches the
// completion at the end.
void Core::file_changed_on_disk(const std::string& uri) {
  index_coordinator_->notify_change();
  std::optional<std::string> text;
  const bool by_name = parser::is_perl_source_uri(uri);
  const bool candidate = !by_name && wfd::is_script_candidate(uri);
  // A file that is Perl by name skips the content check; only a candidate script is examined
  // further.
  if (by_name || (candidate && wfd::is_workspace_script(*config_, uri))) {
    text = wfd::read_from_disk(uri, "file for re-indexing");
    if (text) {
      auto& index = index_coordinator_->index();
      // The old entry goes only after the new text was read, so a file that cannot be read keeps
      // its entry.
      index.remove_file(uri);
      auto indexed = index.index_file_with_generation(uri, *text, 0);
      if (indexed) spdlog::debug("{} Re-indexed file: {}", wfd::kLog, uri);
      else spdlog::warn("{} Failed to re-index file {}: {}", wfd::kLog, uri, indexed.error());
      // Reported even when indexing failed: it says that the file could be read, not that it was
      // indexed.
      if (workspace_indexer_) workspace_indexer_->file_readable(uri);
    }
  } else if (candidate && !documents_->is_open(uri)) {
    // A script that no longer starts as Perl leaves the index; an open one
    // stays, as the editor's language for it says.
    for (const auto& key : base::uri_key_variants(uri)) index_coordinator_->index().remove_file(key);
  }
  if (documents_->is_open(uri)) {
    // The text read for the index is reused. A read happens here when the file was not one to
    // index, or when the first read failed.
    if (!text) text = wfd::read_from_disk(uri, "file for document store update");
    // The text is moved away, so this has to come after indexing. If neither read succeeded, the
    // open document keeps its text.
    if (text) documents_->replace_text_from_disk(uri, std::move(*text));
  }
  index_coordinator_->notify_parse_complete();
  spdlog::debug("{} Processed file watcher change: {}", wfd::kLog, uri);
}

// Removes the file from the index under each spelling of its URI, then tells the indexer and
// evicts the document, all between the change and completion notices.
void Core::file_deleted(std::string_view uri) {
  index_coordinator_->notify_change();
  for (const auto& key : base::uri_key_variants(uri)) index_coordinator_->index().remove_file(key);
  if (workspace_indexer_) workspace_indexer_->file_removed(uri);
  evict_document(uri);
  index_coordinator_->notify_parse_complete();
}

void Core::watched_files_changed(const std::vector<FileEvent>& events,
                                 const std::function<bool(const std::string&)>& defer) {
  // Created, changed or deleted files can alter which file a module name leads to, so remembered
  // resolutions are dropped once, before any event is handled and even if `defer` takes them all.
  if (!events.empty()) module_resolutions_->forget_all();
  for (const auto& event : events) {
    spdlog::debug("{} File change detected uri={} change_type={}", wfd::kLog, event.uri, event.type);
    // The type arrives as a plain integer; a value that matches no known change is logged above
    // and otherwise ignored.
    const auto is = [&event](FileChange change) { return event.type == static_cast<std::int64_t>(change); };
    if (is(FileChange::Created) || is(FileChange::Changed)) {
      // Creation and change share one path here, so a created file that is already open also gets
      // its text replaced. When `defer` returns true, the event is not processed here.
      if (!defer(event.uri)) file_changed_on_disk(event.uri);
    } else if (is(FileChange::Deleted)) {
      // Deletions are not offered to `defer`; they take effect at once, in the order of the
      // events.
      file_deleted(event.uri);
      spdlog::debug("{} Removed deleted file from index uri={}", wfd::kLog, event.uri);
    }
  }
}

void Core::files_created(const std::vector<std::string>& uris) {
  module_resolutions_->forget_all();
  // The views are refreshed once after the whole batch, not once per file.
  for (const auto& uri : uris) file_created(uri);
  refresh_views_or_log("Failed to refresh client after file creations");
}

void Core::files_deleted(const std::vector<std::string>& uris) {
  module_resolutions_->forget_all();
  for (const auto& uri : uris) {
    spdlog::debug("{} File deleted uri={}", wfd::kLog, uri);
    file_deleted(uri);
  }
  refresh_views_or_log("Failed to refresh client after file deletions");
}

void Core::refresh_views_or_log(std::string_view failure) {
  if (auto error = refresh_views()) spdlog::warn("{} {} error=\"{}\"", wfd::kLog, failure, *error);
}

// Only warns, before the deletion happens: neither the index nor the store is changed. The open
// documents' texts are passed along with the index, so unsaved edits count in the check, and no
// message is shown when the engine has none to give.
void Core::files_to_be_deleted(const std::vector<std::string>& uris) {
  std::vector<std::pair<std::string, std::string>> open_documents;
  for (const auto& [key, doc] : documents_->snapshots()) open_documents.emplace_back(key, doc->text);
  const auto warnings = ide::references::find_delete_warnings(index_coordinator_->index(), uris, open_documents);
  if (auto message = ide::references::delete_warning_message(warnings)) show_message(2, *message);
}

} // namespace vandrel::server
