// `TextSync`: the text-document synchronisation operations on plain records
// (open, change, reparse, close, save, will-save, client-sent workspace
// edits). Each stores what the client sent into the `DocumentStore`, parses
// it (syntax-tree cache, incremental reparse, full cancellable parse), and
// returns what the protocol layer must publish or schedule.
//
// Thread-safety: every operation may be called from any thread. Writers are
// serialised by the store's writer mutex for their whole run (so a client
// edit never interleaves with a change); the map's own lock is held only to
// read and to store a record, so readers never wait for a parse.
#pragma once

#include "documents/ast_cache.hpp"
#include "documents/content_changes.hpp"
#include "documents/document_store.hpp"
#include "documents/parse_error_diagnostics.hpp"
#include "documents/publication.hpp"
#include "documents/sync_hooks.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vandrel::documents {

struct SyncOptions {
  std::size_t max_parse_bytes = 1048576; // larger texts are stored unparsed
  // Documents that keep incremental-parsing state between changes. The state
  // costs about 40 bytes per byte of text, so only the most recently changed
  // documents keep it; it is built at a document's first change, not at open.
  std::size_t incremental_documents = 8;
  // Parsed outcomes carry the work that follows a parse (the document's
  // symbol re-index and workspace-index job, `SyncOutcome::follow_up`)
  // instead of running it before they are returned, so the protocol layer
  // can publish the fast diagnostics first.
  bool follow_up_after_publish = false;
};

struct OpenRequest {
  std::string uri; // as the client sent it
  std::string text;
  std::int32_t version = 0;
  std::string language_id;
};

struct ChangeRequest {
  std::string uri;
  std::optional<std::int64_t> version; // the JSON integer, when it fits 64 bits
  // None when the params have no "contentChanges" array.
  std::optional<std::vector<ContentChange>> content_changes;
};

// One text edit of a client-sent `workspace/applyEdit` (`changes` only).
struct ClientTextEdit {
  LspRange range;
  std::string new_text;
};

enum class SyncStatus : std::uint8_t {
  // Stored with a parse: publish `fast_parse_errors` now, then the full set
  // as `full_diagnostics_route` says.
  Parsed,
  // Template-like, too large or binary: stored without a tree; `publish_now`
  // holds the empty list or the NUL-byte diagnostic.
  StoredUnparsed,
  // The text is stored but its parse was cancelled: call `reparse` (a newer
  // open or change of the URI does it too).
  ParseDeferred,
  // Nothing stored: no changes, a version not newer, a ranged change of a
  // document that is not open, or a stale result.
  Ignored,
};

// Work left for after a parse's diagnostics are out; runs once, by `run` or
// when dropped.
class FollowUpWork {
 public:
  FollowUpWork() = default;
  explicit FollowUpWork(std::function<void()> work) : work_(std::move(work)) {}
  FollowUpWork(FollowUpWork&& other) noexcept : work_(std::exchange(other.work_, nullptr)) {}
  FollowUpWork& operator=(FollowUpWork&& other) noexcept {
    if (this != &other) {
      run();
      work_ = std::exchange(other.work_, nullptr);
    }
    return *this;
  }
  FollowUpWork(const FollowUpWork&) = delete;
  FollowUpWork& operator=(const FollowUpWork&) = delete;
  ~FollowUpWork() { run(); }

  void run() {
    if (auto work = std::exchange(work_, nullptr)) work();
  }

 private:
  std::function<void()> work_;
};

// What storing a record let go of: the record it replaced (text, tree and
// all) and the snapshots readers shared of it.
struct RetiredDocument {
  std::optional<DocumentState> record;
  std::vector<SharedSnapshot> snapshots;
  // An older version's tree the change had kept and no longer needs.
  SharedTree tree;
};

// A retired record's tree, with the text it was parsed from and its
// recorded errors (see `TextSync::take_replaced_tree`); readers may still
// hold the tree.
struct ReplacedTree {
  SharedTree ast;
  SharedText text; // the record's
  std::vector<parser::ParseError> errors;
};

struct SyncOutcome {
  SyncStatus status = SyncStatus::Ignored;
  std::optional<Publication> publish_now;
  // The replaced record and snapshots, when this outcome holds their last
  // references: freeing a large text or tree takes a while, so the caller
  // drops the outcome after it has published, off the path to the editor.
  RetiredDocument retired;
  // With `SyncOptions::follow_up_after_publish`, what a parse leaves to do.
  FollowUpWork follow_up;
};

enum class SaveAction : std::uint8_t {
  None,                   // not open, no tree, or a pull client: publish nothing
  PublishFullDiagnostics, // publish the normal full set at once
};

class TextSync {
 public:
  TextSync(DocumentStore& store, AstCache& cache, SyncOptions options = {}, SyncHooks hooks = {});

  // didOpen: stores the text (replacing an open record and its counter),
  // parses it unless template-like (and not declared Perl), larger than the
  // limit, or with a NUL byte in its first 4,096 bytes.
  SyncOutcome did_open(const OpenRequest& request, ParseCancelFlag flag = nullptr);

  // didChange: drops versions not newer than the stored one, advances the
  // generation, applies the changes in order and reparses: through the
  // incremental state when the changes are byte edits it can take, else
  // from the syntax-tree cache (a revert or reload to the last fully parsed
  // text), else by a full parse bound to `flag`. An accepted change's text
  // is always stored, also when its parse is cancelled.
  SyncOutcome did_change(const ChangeRequest& request, ParseCancelFlag flag = nullptr);

  // Parses the stored text of a document left `ParseDeferred`; Ignored when
  // the document is gone or already parsed.
  SyncOutcome reparse(std::string_view uri, ParseCancelFlag flag = nullptr);

  // didClose: forgets the document under every key form (its generation set
  // to the maximum first), its cache entries and parse flags; returns the
  // empty publication that clears the editor's diagnostics.
  Publication did_close(const std::string& uri);

  // didSave: whether to publish the full set now. Nothing for a document not
  // open or without a tree, and nothing pushed to a client that pulls.
  SaveAction did_save(std::string_view uri, bool client_pulls_diagnostics);

  // willSave: logs only.
  void will_save(std::string_view uri, std::int64_t reason);

  // willSaveWaitUntil: the text to format (with the editor's options) when
  // formatting is enabled and the document is open; none answers `[]`.
  std::optional<std::string> will_save_wait_until_text(std::string_view uri, bool formatting_enabled);

  // A client-sent `workspace/applyEdit`: for each open document named (in
  // ascending byte order of the URIs), its edits sorted by start line,
  // largest first (stable), go through the change path as one batch. The
  // document keeps the client's version; its generation advances. Edits for
  // documents that are not open are ignored.
  std::vector<std::pair<std::string, SyncOutcome>> apply_workspace_edit(
      const std::map<std::string, std::vector<ClientTextEdit>>& changes);

  // After an incremental reparse the stored tree is the incremental state's
  // own, lent rather than copied, and the state's token list and checkpoints
  // still describe the previous text, so that the diagnostics come sooner;
  // this gives the state its tree back and brings it up to date: `previous`
  // (from `take_replaced_tree`) brought up to the edit where no reader holds
  // it any more, else a copy of the lent tree. While readers still hold
  // `previous` (the previous version's analyses, index job and semantics),
  // nothing is done: the document's next change takes it back then if they
  // have let go, and copies the lent tree only if they have not. Call it
  // once the change's diagnostics are out: the next change of the document
  // does it itself otherwise.
  void restore_incremental_tree(std::string_view uri, std::optional<ReplacedTree> previous = std::nullopt);

  // The tree of the text a change replaced, out of its retired record
  // (`SyncOutcome::retired`), when the document's pending edit can be redone
  // on it (a small window or a move of the tree): `restore_incremental_tree`
  // then updates it, once no reader holds it, rather than copy the whole
  // lent tree. The rest of the record is left to be freed.
  std::optional<ReplacedTree> take_replaced_tree(std::string_view uri, RetiredDocument& replaced);

  // The fast parse-error publication of the open document, or none (not
  // open, no errors, or a client that pulls diagnostics).
  std::optional<Publication> fast_parse_errors(const std::string& uri, bool client_pulls_diagnostics,
                                               const ParseErrorHint& hint = {});

  DocumentStore& store() { return store_; }
  // Through the hooks' log sink (nothing without one).
  void log(LogLevel level, std::string_view target, std::string message) const;
  AstCache& cache() { return cache_; }

 private:
  struct Parse;
  enum class VersionRule : std::uint8_t { FromClient, KeepStored };

  SyncOutcome change_locked(const std::string& uri, VersionRule rule, std::optional<std::int64_t> version,
                            const std::vector<ContentChange>& changes, const ParseCancelFlag& flag);
  // `no_data_marker`: the caller knows `text` holds no data-section marker.
  Parse parse_text(const std::string& uri, const std::string& text, std::shared_ptr<perl::IncrementalState> inc,
                   const std::optional<IncrementalEditSet>& edits, const ParseCancelFlag& flag, bool keep_incremental,
                   bool no_data_marker = false);
  // Marks the document as the most recently changed one with incremental
  // state, dropping the state of the least recent beyond the limit.
  void touch_incremental(const std::string& key);
  struct FollowUp;
  static void adopt_parse(DocumentState& record, Parse&& parse);
  SyncOutcome defer_parse(const std::string& uri, DocumentState record);
  // `key`: `uri_key(uri)` when the caller has it (empty: worked out here).
  SyncOutcome parsed(const std::string& uri, FollowUp&& follow, RetiredDocument replaced, const std::string& key = {});
  // Stores the record under the URI's key; returns the record it replaced,
  // to be destroyed outside the map's lock.
  RetiredDocument store_record(const std::string& uri, DocumentState record);
  FollowUp follow_up_of(const DocumentState& record, bool parse_read_whole_text) const;
  void after_parse(const std::string& uri, FollowUp&& follow);
  // Builds an opened document's incremental state in the background, so that
  // its first change is reparsed incrementally rather than in full; the state
  // is kept only while the text is unchanged and a state slot is free.
  void prepare_incremental(const std::string& uri, const FollowUp& follow);
  void start_index_job(const std::string& uri, FollowUp&& follow);

  DocumentStore& store_;
  AstCache& cache_;
  SyncOptions options_;
  SyncHooks hooks_;
  std::deque<std::string> incremental_lru_; // keys, most recent first; writers only
  // By key: the replaced tree `restore_incremental_tree` left for the
  // document's next change, readers holding it then; writers only.
  std::unordered_map<std::string, ReplacedTree> held_previous_;
  // By key: a private copy of a large opened document's tree, made with its
  // incremental state in the background, for its first change to bring up
  // to date while the opened version's readers still hold theirs; writers
  // only.
  std::unordered_map<std::string, ReplacedTree> spare_trees_;
};

// True when one of the first 4,096 bytes of `text` is NUL.
bool has_nul_near_start(std::string_view text);

} // namespace vandrel::documents
