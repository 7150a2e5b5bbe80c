// `Core`: the protocol-free heart of one server state. It owns the open
// documents and their synchronisation, the notebook store, the syntax-tree
// cache, the workspace index with its coordinator, the open documents'
// symbol index, the pool that runs background index jobs, the configuration
// store and what is built from it (the AI back end, the perltidy profile). Readers take
// snapshots; writers go through its calls and the sync objects; every
// per-document cache registers with it, so one call forgets a document
// everywhere; what the protocol side must hear arrives through callbacks.
// Knows nothing of JSON or the protocol.
// Thread-safety: every call may come from any thread; no lock of it is public.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cancel_token.hpp"
#include "base/idle_release.hpp"
#include "config/perl_env/environment.hpp"
#include "config/settings/settings_section.hpp"
#include "documents/document_snapshot.hpp"
#include "server/features/feature_types.hpp"
#include "server/features/sync.hpp"
#include "server/features/workspace_files.hpp"
#include "server/per_document_cache.hpp"
#include "workspace/symbol_index/symbol_index.hpp"
#include "server/document_semantics.hpp"
#include "ide/diagnostics/diagnostic.hpp"

namespace vandrel::base { class ThreadPool; class QuietWindow; }
namespace vandrel::config { class ConfigStore; struct UserMessage; struct AiCompletionConfig; }
namespace vandrel::ide::inline_completion { class InlineCompletionBackend; struct PreparedInlineCompletionContext; }
namespace vandrel::ide::inline_rules { struct InlineCompletionEnvironment; }
namespace vandrel::documents {
class AstCache;
class DocumentStore;
class NotebookStore;
class NotebookSync;
class TextSync;
} // namespace vandrel::documents
namespace vandrel::workspace {
class IndexCoordinator;
class RefreshController;
class SymbolIndex;
class ThreadDelayedTaskRunner;
class WorkspaceIndexer;
struct IndexingCallbacks;
} // namespace vandrel::workspace
namespace vandrel::ide::reports { struct IndexSummary; }
namespace vandrel::workspace::installed { class InstalledModuleLibrary; }
namespace vandrel::ide::signature { struct SignatureHelp; }
namespace vandrel::ide::perldoc { class PerlDocumentationTarget; struct LocalModuleFile; }

namespace vandrel::ide::diagnostics { class DirectoryListings; }
namespace vandrel::semantic { struct ScopeIssue; }
namespace vandrel::ide::format { struct FormatRange; struct FormatTextEdit; struct FormattingOptions; }
namespace vandrel::ide::tokens { struct EncodedToken; }
namespace vandrel::ide::hints { struct InlayHint; }
namespace vandrel::ide::hover { struct HoverAnalysis; }
namespace vandrel::ide::symbols { struct Outline; struct ResolvedSymbol; }
namespace vandrel::ide::folding { struct FoldingRange; }
namespace vandrel::ide::hierarchy { struct CallItem; struct IncomingCall; struct OutgoingCall; struct TypeItem; struct Moniker; }

namespace vandrel::server {
namespace detail { struct SharedSymbolIndex; struct IndexJobsWaiting; }
class CriticService;
struct DocumentFindings;
struct FindingsRequest;
struct PullQuery;
struct PulledDiagnostics;
struct WorkspaceDocumentFindings;
class FormattingNotices;
class PackageSummaryWarmer;
struct FormatQuery;
class HoverAnalysisCache;
class ModuleResolutionCache;
class PodCache;
struct ReferencesQuery;
struct ReferencesAnswer;
struct PrepareRenameResult;
struct RenameQuery;
struct RenameAnswer;
struct FileRenamePlan;
struct SafeDeleteReport;
struct TypeDefinitionResult;
struct NavigationRequest;
class DeferredSemantics;
struct WorkspaceFolderChange;
struct CompletionAnswer;
struct CodeActionQuery;
struct CodeActionAnswer;
struct PlacedEdit;
struct WorkspaceSymbolAnswer;
struct InlineCompletionQuery;
struct InlineCompletionAnswer;
struct InlineStreamQuery;
class InlineStreamChannel;
enum class InlineStreamEnd : std::uint8_t;
class CompletionAnalysisCache;
class ResolvePodCache;
class SemanticTokensCache;
class DeclaredCallablesCache;
class SymbolAnswersCache;
class DiagnosticsReuseCache;
class NativeFindingsCache;
struct SemanticTokensAnswer;
struct InlayHintsQuery;
}
namespace vandrel::ide::completion { class ModuleCompletionScanCache; struct ModuleCompletionRoots; }
namespace vandrel::perl { struct PodDoc; } // namespace vandrel::server
namespace vandrel::ide::navigation { struct NavigationLink; struct NavigationServices; struct NavigationDocument; class PackageLinesCache; class ExportStatementsCache; }

namespace vandrel::server {

struct CoreOptions {
  std::size_t max_parse_bytes = 0; // larger texts are stored unparsed
  // References: at most this many sites, found within this time.
  std::size_t references_cap = 500;
  std::chrono::milliseconds references_deadline{2000};
  // Completion: at most this many workspace-index names merged in.
  std::size_t completion_workspace_cap = 100;
  // Semantic tokens: a full answer slower than this is logged.
  std::chrono::milliseconds semantic_tokens_deadline{2000};
  // Parsed outcomes carry the symbol re-index and workspace-index job for
  // the caller to run once it has published (see
  // `documents::SyncOptions::follow_up_after_publish`).
  bool follow_up_after_publish = false;
  // The configuration the core keeps for the connection (editor settings,
  // include paths, workspace folders, the root). Built by the caller, which
  // knows how settings are read; the core only holds it, so it is never
  // compiled against the settings' readers.
  std::shared_ptr<config::ConfigStore> config = nullptr;
  // The process environment, read once when the connection starts: every
  // feature that needs a variable (PERL5LIB, PATH) reads this copy.
  config::Environment environment{};
  // The clock a diagnostics run's module lookups measure their budget on;
  // tests stall it to make a lookup run out of time.
  std::chrono::steady_clock::time_point (*module_lookup_clock)() = &std::chrono::steady_clock::now;
};

// What the protocol side hears from the core. Each may be empty.
struct CoreCallbacks {
  // An accepted change of `uri` (as sent) at `version` (none: every version
  // is gone, as on close): work started at older versions is stale.
  std::function<void(const std::string& uri, std::optional<std::int64_t> version)> document_changed;
  // A message for the user (`type` 1 error … 4 log), as a feature decided.
  std::function<void(int type, const std::string& text)> show_message = nullptr;
  // A line for the client's log window.
  std::function<void(const std::string& text)> log_message = nullptr;
};

class Core {
 public:
  explicit Core(CoreOptions options);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // --- reads -----------------------------------------------------------------
  documents::SharedSnapshot snapshot(std::string_view uri) const;
  std::optional<std::uint32_t> document_generation(std::string_view uri) const;
  // The symbol table, imports and type inference of the latest accepted parse of `uri`.
  std::shared_ptr<const DocumentSemantics> document_semantics(const std::string& uri) const;
  // The semantics built for `tree` (the document's snapshot's), waiting up
  // to `wait` while a build of that very tree is queued or running; null
  // when none is coming, so the caller builds what it needs itself.
  std::shared_ptr<const DocumentSemantics> document_semantics_of(const std::string& uri, const parser::Node* tree,
                                                                 std::chrono::milliseconds wait) const;
  // Sends the index jobs still waiting for their document to be quiet (that
  // of `uri` only, when given) to the index pool now, and waits (bounded)
  // until they have run: for a reader of the workspace index that must see
  // the open documents as they are now.
  void settle_index_jobs(const std::string* uri = nullptr) const;
  // Sends every document's index job and semantics build still waiting for
  // its document to be quiet to the pools now, without waiting for them
  // (for tests and benchmarks that then drain the pools).
  void send_waiting_work() const;
  // Runs `read` on the open documents' symbol index under its shared lock,
  // once the names of the documents parsed since the last read are in:
  // `read` must only read, and do nothing long.
  void read_symbol_index(const std::function<void(const workspace::SymbolIndex&)>& read) const;

  // --- document synchronisation (server/features/sync.cpp) ------------------
  // An open or a change: a new parse token for the document (cancelling the
  // parse still running for it), then the store's operation. The outcome
  // says what to publish; a change's is handed back to `settle_change` once
  // its diagnostics are out.
  SyncOutcome did_open(const OpenRequest& request);
  SyncOutcome did_change(const ChangeRequest& request);
  // What is left once the editor has the diagnostics of a change: the
  // document's symbols and index entry follow the new text, the replaced
  // tree is dropped, and the incremental state takes back its own copy of
  // the tree it lent to the stored record.
  void settle_change(const std::string& uri, SyncOutcome&& outcome);
  // Forgets the document everywhere and hands freed memory back; the empty
  // list to publish.
  Publication did_close(const std::string& uri);
  SaveAction did_save(std::string_view uri, bool client_pulls_diagnostics);
  void will_save(const WillSave& save);
  // The native formatter's edits of the open document on save, when
  // formatting is on (`options`: the editor's, when readable).
  std::vector<ide::format::FormatTextEdit> will_save_wait_until(
      std::string_view uri, const std::optional<ide::format::FormattingOptions>& options);
  // A client-sent workspace edit, through the change path; each document's
  // outcome to publish and settle.
  std::vector<std::pair<std::string, SyncOutcome>> apply_workspace_edit(
      const std::map<std::string, std::vector<ClientTextEdit>>& changes);
  // The fast parse-error publication of the open document, or none.
  std::optional<Publication> fast_parse_errors(const std::string& uri);
  NotebookResult notebook_did_open(const NotebookOpen& open);
  NotebookResult notebook_did_change(const NotebookChange& change);
  void notebook_did_save(std::string_view notebook_uri);
  NotebookResult notebook_did_close(std::string_view notebook_uri,
                                    const std::vector<documents::NotebookItem<std::string>>& cells);

  // --- features (server/features/): plain records in, records out ----------
  // The hover card's Markdown at the position, or none.
  FeatureResult<std::optional<std::string>> hover(const PositionQuery& query, const base::CancelToken& cancel);
  // The call around the position.
  FeatureResult<std::optional<ide::signature::SignatureHelp>> signature_help(const SignatureHelpQuery& request);
  // The page of a `perldoc://` URI.
  FeatureResult<std::string> text_document_content(const std::string& uri);

  // Navigation (records in server/features/navigation.hpp). Definition and
  // references answer a cancelled request with `FeatureErrorKind::Cancelled`.
  FeatureResult<std::vector<base::WireLocation>> definition(const PositionQuery& query,
                                                            const base::CancelToken& cancel);
  FeatureResult<std::vector<ide::navigation::NavigationLink>> declaration(const PositionQuery& query);
  FeatureResult<TypeDefinitionResult> type_definition(const PositionQuery& query);
  FeatureResult<std::vector<ide::navigation::NavigationLink>> implementation(const PositionQuery& query);
  FeatureResult<ReferencesAnswer> references(const ReferencesQuery& query, const base::CancelToken& cancel);
  // Rename (records in server/features/rename.hpp): the token to show, and
  // the plan on one snapshot of the document; none when it is not open.
  FeatureResult<std::optional<PrepareRenameResult>> prepare_rename(const PositionQuery& query);
  FeatureResult<std::optional<RenameAnswer>> rename(const RenameQuery& query, const base::CancelToken& cancel);
  // Files about to move (old URI, new URI): their module names rewritten in
  // them and in the files that load them; the user is warned of open
  // documents the plan leaves naming an old module. Plans only; the index
  // follows in `files_renamed`, once the files have moved.
  FileRenamePlan plan_file_renames(const std::vector<std::pair<std::string, std::string>>& renames);
  void files_renamed(const std::vector<std::pair<std::string, std::string>>& renames);
  // Whether the sub at the position may be deleted, and, with `proof`, the
  // delete edit proved reversible; never changes a document.
  SafeDeleteReport safe_delete(const PositionQuery& query, bool proof, const base::CancelToken& cancel);
  // The text-only answers: the module named under the cursor; a whole-word
  // search of the open documents. Never an error.
  std::vector<base::WireLocation> module_under_cursor(const PositionQuery& query);
  std::vector<base::WireLocation> word_in_open_documents(const PositionQuery& query);

  // Completion at the position (records in server/features/completion.hpp);
  // a request cancelled while the items were made answers
  // `FeatureErrorKind::Cancelled`.
  FeatureResult<CompletionAnswer> complete(const PositionQuery& query, const base::CancelToken& cancel);
  // The POD section named `name` in the file that declares a completion
  // item (an open document's per text, an indexed file's through the POD
  // cache); none when it is missing or empty.
  std::optional<std::string> item_documentation(const std::string& file_uri, const std::string& name);

  // Inline completion (server/features/inline_completion.cpp): the AI back
  // end's text when the settings turn it on, else (or as its fallback) the
  // offline rules. Never waits for the index: a keystroke uses what is
  // indexed now.
  InlineCompletionAnswer inline_complete(const InlineCompletionQuery& query);
  // The AI back end's text at the position, streamed on the calling thread
  // through `channel` when the settings turn streaming on: each chunk's
  // whole text so far, then a last value unless the back end sent one or
  // the stream was cancelled. Without a back end, the fallback (`Offline`)
  // or an empty last value.
  InlineStreamEnd inline_stream(const InlineStreamQuery& query, InlineStreamChannel& channel) const;
  // Module names after `use Foo` and the indexed methods of `Class->` for
  // the rules, from the document's include roots and the workspace index.
  ide::inline_rules::InlineCompletionEnvironment inline_completion_environment(
      const std::string& uri, std::string_view text, std::size_t cursor,
      const ide::inline_completion::PreparedInlineCompletionContext& prepared) const;

  // Diagnostics (records in server/features/diagnostics.hpp), on snapshots
  // with no lock held. One open document's findings, as a push or a pull
  // asks for perlcritic's.
  DocumentFindings document_findings(const std::string& uri, documents::SharedSnapshot doc, FindingsRequest request);
  // A document pull: not open, unchanged (the editor's result identifier
  // matches; nothing runs), stale (the document changed meanwhile) or full.
  PulledDiagnostics pull_diagnostics(const PullQuery& query);
  // A workspace pull over every open document with a syntax tree, given the
  // result identifiers the editor holds (by URI); none once `cancel` is set.
  std::vector<WorkspaceDocumentFindings> workspace_diagnostics(
      const std::vector<std::pair<std::string, std::string>>& previous, const base::CancelToken& cancel = {});
  // The URI a document was opened or changed under: what the workspace pull
  // reports it as.
  void remember_client_uri(const std::string& uri);
  // A critic setting changed: the analyzer, its runs and the warnings shown go.
  void critic_settings_changed();
  // The dead-code findings of `doc` as `DocumentFindings::dead_code_key`
  // words them, when the index has settled for it (no workspace run under
  // way, and the index holds this very text); none while it has not.
  std::optional<std::string> settled_dead_code_key(const std::string& uri, const documents::DocumentSnapshot& doc,
                                                   const std::vector<std::pair<std::size_t, std::size_t>>& folds);
  // Called on the index's job thread once an open document's text is in
  // the index (the URI as sent); empty to stop.
  void set_document_indexed_listener(std::function<void(const std::string& uri)> listener);

  // Code actions (records in server/features/code_actions.hpp): this
  // version's diagnostics recomputed and joined with the editor's, and
  // every producer's records over them; none when the document is not open.
  std::optional<CodeActionAnswer> code_actions(const CodeActionQuery& query);
  // The edit inserting the line `pragma` where the pragma fixes put it in
  // the open document `uri`; none when it is not open.
  std::optional<PlacedEdit> pragma_insertion(const std::string& uri, const std::string& pragma);
  // The document's parse errors and native findings, as a push shows them.
  // `scope_issues` receives the scope analysis made on the way; `table` is
  // the document's symbol table for this tree, when the caller holds it.
  // With `keep`, only the findings it accepts are copied out.
  ide::diagnostics::DiagnosticList code_action_diagnostics(
      const std::string& uri, const documents::DocumentSnapshot& doc,
      std::vector<semantic::ScopeIssue>* scope_issues = nullptr, const semantic::SymbolTable* table = nullptr,
      const std::function<bool(const ide::diagnostics::Diagnostic&)>& keep = nullptr);

  // Formatting (records in server/features/formatting.hpp). Whether the
  // settings switch formatting on (an engine set to "off" counts as off).
  bool formatting_enabled() const;
  // The edits of the open document, of one range, or of each range against
  // the text as received (in list order; the first range that cannot be
  // read answers its error once the ones before it are formatted). A
  // document not open is `InvalidRequest`; a version older than the open
  // one `ContentModified`; a formatter that cannot be built or run
  // `Internal`. A refusal of the native engine answers no edits and is told.
  FeatureResult<std::vector<ide::format::FormatTextEdit>> format_document(const FormatQuery& query);
  FeatureResult<std::vector<ide::format::FormatTextEdit>> format_range(const FormatQuery& query,
                                                                       const ide::format::FormatRange& range);
  FeatureResult<std::vector<ide::format::FormatTextEdit>> format_ranges(
      const FormatQuery& query, const std::vector<FeatureResult<ide::format::FormatRange>>& ranges);

  // Semantic tokens (records in server/features/semantic_tokens.hpp), made
  // once per parse of a document. The whole document's with the receipt's
  // facts (a document not open is `InvalidRequest`; one without a tree
  // answers none); those that start in `range` (none when not open).
  FeatureResult<SemanticTokensAnswer> semantic_tokens(const std::string& uri);
  std::vector<ide::tokens::EncodedToken> semantic_tokens_range(const std::string& uri, const base::WireRange& range);

  // Inlay hints (records in server/features/inlay_hints.hpp) under the
  // settings: a document not open is `InvalidRequest`. The declaration of
  // the sub a parameter hint names, for its resolve: where its name is
  // written in the open document `uri`, or none.
  FeatureResult<std::vector<ide::hints::InlayHint>> inlay_hints(const InlayHintsQuery& query);
  std::optional<base::WireRange> inlay_hint_target(const std::string& uri, std::string_view function_name);
  // Symbols and hierarchies (server/features/symbols.cpp, hierarchy.cpp).
  // The outline of the open document; null when it is not open. Both are
  // computed once per parse and shared.
  std::shared_ptr<const ide::symbols::Outline> document_symbols(const std::string& uri);
  // The folds of the open document (the line heuristic alone when
  // `text_only`); empty when it is not open.
  std::shared_ptr<const std::vector<ide::folding::FoldingRange>> folding_ranges(const std::string& uri,
                                                                                bool text_only);
  // The symbols matching `query` (records in server/features/symbols.hpp),
  // at most `cap`: from the index (after the bounded wait for a building
  // one), else from the open documents.
  WorkspaceSymbolAnswer workspace_symbols(std::string_view query, std::size_t cap);
  // Detail, documentation, range and container of the first declaration
  // of `name` in the open document `uri`; none when it is not open, has no
  // tree or does not declare the name.
  std::optional<ide::symbols::ResolvedSymbol> resolve_workspace_symbol(const std::string& uri, const std::string& name);
  // The callable at the position: a declaration by its name, else the call
  // around it; none when there is none or the document is not open.
  FeatureResult<std::optional<ide::hierarchy::CallItem>> prepare_call_hierarchy(const PositionQuery& query);
  // The callers of the item: for a sub declared in an open document, the
  // subs holding its references; else every open document's calls of its
  // name, then the index's references in the files that are not open (a
  // Ready index, the item's package known). By caller (name and URI), in
  // order found.
  std::vector<ide::hierarchy::IncomingCall> incoming_calls(const ide::hierarchy::CallItem& item,
                                                           const base::CancelToken& cancel = {});
  // The calls the item's declaration makes, each resolved to its callee's
  // declaration in that document, another open one, or the index.
  std::vector<ide::hierarchy::OutgoingCall> outgoing_calls(const ide::hierarchy::CallItem& item);
  // The package or class declared at the position (else a `sub`/`package`
  // text there); none when there is none or the document is not open.
  FeatureResult<std::optional<ide::hierarchy::TypeItem>> prepare_type_hierarchy(const PositionQuery& query);
  // The direct parents then roles (`supertypes`), or the direct subclasses
  // in the whole workspace, of package `name`; each at the statement that
  // declares it (an open document's, else the index's), `uri` standing in
  // for one declared nowhere.
  // The monikers of the symbol at the position; empty when there is none or
  // the document is not open or has no tree.
  std::vector<ide::hierarchy::Moniker> monikers(const PositionQuery& query);
  std::vector<ide::hierarchy::TypeItem> type_relatives(const std::string& name, const std::string& uri,
                                                       bool supertypes);

  // The workspace (records in server/features/workspace_files.hpp). The
  // indexing run over the folders, built once with the protocol side's
  // callbacks (the core fills in the folders and open buffers), started
  // again after each folder change, stopped before the protocol side goes.
  void install_workspace_indexer(workspace::IndexingCallbacks callbacks);
  void start_workspace_indexing();
  void wait_workspace_indexing(); // blocks until no run is under way
  void stop_workspace_indexer();
  // The editor's views refreshed after workspace-wide changes, each kind at
  // most once per interval (workspace/refresh/refresh_controller.hpp): built
  // once with the protocol side's sender and the kinds the editor supports,
  // stopped with the indexer. `refresh_views` answers the first send
  // error; nothing is sent before the refresh is installed.
  void install_view_refresh(ViewRefreshSend send, std::function<ViewRefreshSupport()> support);
  std::optional<std::string> refresh_views();
  // Pulled diagnostics alone (`workspace/diagnostic/refresh`), on the same terms.
  std::optional<std::string> refresh_pulled_diagnostics();
  void stop_view_refresh();
  // The index at the `initialized` notification: moved to Ready unless it
  // is empty while folders are open (a run fills it).
  struct StartingIndex {
    bool ready = false;    // it holds symbols
    bool building = false; // left Building: empty, folders open
    std::size_t files = 0, symbols = 0, folders = 0;
  };
  StartingIndex settle_starting_index();
  // The index's state and counts for reports, with `pending_tasks` re-index
  // tasks waiting.
  ide::reports::IndexSummary index_summary(std::size_t pending_tasks) const;
  // Folders added (configured from their location) and removed (their index
  // entries forgotten), then the project files loaded again: their warnings
  // for the user; none for a change that names no folder.
  std::optional<std::vector<config::UserMessage>> change_workspace_folders(const WorkspaceFolderChange& change);
  // A file created, changed or deleted on disk: the index follows it, an
  // open document takes a changed file's text, a deleted one is forgotten.
  void file_created(const std::string& uri);
  void file_changed_on_disk(const std::string& uri);
  void file_deleted(std::string_view uri);
  // What the editor's file watcher reports, in order: a created or changed
  // file read again now unless `defer` takes it for later, a deleted one
  // forgotten.
  void watched_files_changed(const std::vector<FileEvent>& events,
                             const std::function<bool(const std::string&)>& defer);
  // Files the editor's file operations created or deleted: the index
  // follows them, then the editor's views are refreshed.
  void files_created(const std::vector<std::string>& uris);
  void files_deleted(const std::vector<std::string>& uris);
  // Files about to be deleted: the user is warned when other files depend
  // on them (indexed, or open with their unsaved text).
  void files_to_be_deleted(const std::vector<std::string>& uris);

  // Configuration (server/features/configuration.cpp). Every folder's
  // project file loaded again: the warnings for the user.
  std::vector<config::UserMessage> load_project_files();
  // A pushed settings section (none: nothing readable was pushed) applied;
  // the pending configuration requests are forgotten. Whether settings
  // changed (the editor's views and the AI back end follow them).
  bool apply_pushed_settings(const config::SettingsSection* section);
  // The editor's answer to the server's configuration request `request_id`:
  // its items, or none for an error answer (`failed`) or one that is no array.
  void configuration_answered(std::int64_t request_id, std::optional<config::SettingsItems> items, bool failed);

  // The file URI of `module` through the include path of the document `uri`
  // (text `text`) at `offset`; the no-root warning goes to the user once.
  std::optional<std::string> resolve_module_uri(std::string_view module, std::string_view text, std::string_view uri,
                                                std::size_t offset) const;
  // What such a lookup depends on besides the files (the document's
  // include path, the open documents it reaches, the folders), made once
  // for a request that looks up many modules (its `use` lines, a class
  // hierarchy); the same answers as `resolve_module_uri` for each.
  struct ModuleSearch;
  std::shared_ptr<const ModuleSearch> module_search(std::string_view text, std::string_view uri,
                                                    std::size_t offset) const;
  std::optional<std::string> resolve_module_uri(const ModuleSearch& search, std::string_view module) const;
  // PERL5LIB of the environment the connection started with, split.
  std::vector<std::string> perl5lib() const;

  // --- parts (shared with work that outlives a call) ------------------------
  const std::shared_ptr<workspace::IndexCoordinator>& index_coordinator() const { return index_coordinator_; }
  const std::shared_ptr<documents::AstCache>& ast_cache() const { return ast_cache_; }
  const std::shared_ptr<documents::NotebookStore>& notebook_store() const { return notebook_store_; }
  const std::shared_ptr<base::ThreadPool>& index_jobs() const { return index_jobs_; }
  const std::shared_ptr<base::ThreadPool>& semantics_jobs() const { return semantics_jobs_; }
  const std::shared_ptr<config::ConfigStore>& config() const { return config_; }
  const config::Environment& environment() const { return environment_; }
  // The hover analyses and module POD, forgotten with their documents.
  HoverAnalysisCache& hover_analyses() const { return *hover_analyses_; }
  PodCache& pods() const { return *pods_; }
  ResolvePodCache& resolve_pods() const { return *resolve_pods_; }

  // --- configuration-derived state -------------------------------------------
  // The AI completion back end, or none; the caller holds it for its
  // exchange. Replaced whole by whoever rebuilds it from the settings.
  std::shared_ptr<ide::inline_completion::InlineCompletionBackend> ai_backend() const;
  void set_ai_backend(std::shared_ptr<ide::inline_completion::InlineCompletionBackend> backend);
  // Builds the back end from a copy of the settings and the key `env` holds
  // (none when AI completion is off or the key is missing, which is
  // logged) and puts it in the slot (server/features/inline_completion.cpp).
  void rebuild_ai_backend(const config::Environment& env);
  // The perltidy profile found for the workspace root at `initialize`; read
  // when a formatter is built.
  std::optional<std::string> perltidy_profile_path() const;
  void set_perltidy_profile_path(std::optional<std::string> path);

  // --- mutations -------------------------------------------------------------
  // Replaces the names of `uri` (as the client sent it) in the symbol index
  // by those `tree` declares, as of the next read of the index: the tree is
  // walked then, before the index lock is taken; the old names go and the
  // new ones come in one hold of it, so a search never sees the document
  // half replaced. Never fails.
  // The document's symbol table, imports and type inference are rebuilt from the tree too.
  // `version` says which version of the document `tree` is, so that the
  // table's build redoes only what the reparses changed since its last.
  void reindex_document_symbols(const std::string& uri, const std::shared_ptr<const parser::Node>& tree,
                                std::shared_ptr<const std::string> text, const documents::TreeVersion& version = {});
  // A completion asked about `uri`: its next semantics build makes the
  // class models and lexical guards a completion reads, as its first did.
  void note_completion_asked(const std::string& uri);
  // Drops every piece of per-document state kept under any key form of
  // `uri`: each registered cache's (the syntax-tree cache and the symbol
  // index are registered by the core itself), the open document (its generation set to the largest value
  // first, so work in flight sees it is gone) and the parse cancellation
  // flags (set, then forgotten). Never fails.
  void evict_document(std::string_view uri);
  // Whether the index pool and the semantics pool hold work of `uri` (as
  // the client sent it), queued or running: what it frees is freed on that
  // pool's thread, after a close has given the rest back.
  struct PoolsHoldingDocument {
    bool index = false;
    bool semantics = false;
  };
  PoolsHoldingDocument pools_holding(const std::string& uri) const;
  // Freed pages go back to the system on a background thread once no
  // request or change has been in flight for a moment (asks coalesce; with
  // `at_most_every`, asks through that form count once per interval).
  void release_memory_when_idle(std::optional<std::chrono::milliseconds> at_most_every = std::nullopt) const;
  // Held while a request is answered or a change applied: no release of
  // freed memory starts meanwhile.
  [[nodiscard]] base::IdleRelease::Busy request_in_flight() const { return idle_release_->busy(); }
  // `cache` is evicted with every document until it is unregistered; it
  // must stay alive while registered.
  void register_cache(PerDocumentCache* cache);
  void unregister_cache(PerDocumentCache* cache);

  void set_callbacks(CoreCallbacks callbacks);
  // Symbol re-index jobs queued or running (benchmarks wait for none).
  std::size_t pending_reindex_tasks() const;
  // The open documents: how many, and their keys (for reports that name
  // what is open, never its text).
  std::size_t open_document_count() const;
  std::vector<std::string> open_document_keys() const;

 private:
  // Tests reach the document store through `CoreTestAccess`
  // (tests/support/core_fixture.hpp); nothing else does.
  friend struct CoreTestAccess;
  // Withdraws the names of `uri` (as the client sent it) from `index`.
  static void clear_document_symbols(detail::SharedSymbolIndex& index, const std::string& uri);
  CoreCallbacks callbacks() const;
  void show_message(int type, const std::string& text) const;
  // The editor's views refreshed; a send that fails is logged after `failure`.
  void refresh_views_or_log(std::string_view failure);
  std::string module_hover(std::string_view module, std::string_view text, std::string_view uri, std::size_t offset);
  // The card of the sub a `Pkg::name` call at `offset` runs, read from the
  // file its definition lies in; none when it lands on no `sub`.
  std::optional<std::string> qualified_sub_hover(const documents::SharedSnapshot& doc, std::string_view uri,
                                                 std::size_t offset, const base::CancelToken& cancel);
  std::optional<std::string> inherited_method_hover(std::string_view package, std::string_view method,
                                                    std::string_view uri, const base::CancelToken& cancel,
                                                    bool super = false);
  ide::completion::ModuleCompletionRoots module_roots(const std::string& uri, std::string_view text,
                                                    std::size_t cursor) const;
  std::optional<ide::perldoc::LocalModuleFile> perldoc_local_file(const ide::perldoc::PerlDocumentationTarget& target) const;
  FeatureResult<std::optional<NavigationRequest>> open_request(const PositionQuery& query);
  std::shared_ptr<const std::vector<ide::tokens::EncodedToken>> document_tokens(const documents::DocumentSnapshot& doc,
                                                                                std::string_view uri);
  void forget_workspace_folder(std::string_view folder_uri);
  ide::navigation::NavigationServices navigation_services(const NavigationRequest& request, bool stale,
                                                          bool index_usable, base::CancelToken cancel);
  // The services of a lookup that may read the index (a building one waited
  // for); `semantics` is the request's hold on its tree's semantics, taken
  // only when a step reads the receiver types (it keeps them alive).
  ide::navigation::NavigationServices index_backed_services(const NavigationRequest& request, base::CancelToken cancel,
                                                            std::shared_ptr<DeferredSemantics>& semantics);
  // What a definition reads of the file beside its tree: `semantics`' table,
  // imports and class models (built for this very tree), asked for when a
  // step reads them, and the model a hover kept for this text (`kept` holds
  // it); nothing is built here.
  void read_kept_semantics(ide::navigation::NavigationDocument& document,
                           const std::shared_ptr<DeferredSemantics>& semantics, std::uint64_t text_hash,
                           std::shared_ptr<const ide::hover::HoverAnalysis>& kept);

  // In teardown order reversed: the pool drains before the sync objects go,
  // and they before the parts they hold references to.
  std::shared_ptr<documents::DocumentStore> documents_;
  std::shared_ptr<workspace::IndexCoordinator> index_coordinator_;
  std::shared_ptr<documents::AstCache> ast_cache_;
  std::shared_ptr<detail::SharedSymbolIndex> symbol_index_;
  std::shared_ptr<documents::NotebookStore> notebook_store_;
  std::shared_ptr<documents::TextSync> text_sync_;
  std::shared_ptr<documents::NotebookSync> notebook_sync_;
  std::shared_ptr<base::ThreadPool> index_jobs_;
  // The open documents' symbol tables, imports and type inference, built
  // apart from the index jobs: their short-lived allocations then never
  // interleave with the index's long-lived ones in one allocator arena.
  std::shared_ptr<base::ThreadPool> semantics_jobs_;
  // Frees what a change replaced (the previous text, tree and snapshots):
  // freeing a large tree takes as long as a parse, and the mutation thread's
  // next change would wait for it.
  std::shared_ptr<base::ThreadPool> retired_frees_;
  // A document's index job and semantics build wait until it has been quiet
  // for `kQuietWindow` (at most `kLongestWait` in a burst), so a burst of
  // keystrokes pays for them once; a reader that needs them sends them on at
  // once. Shorter than the full diagnostics' debounce, so that run finds
  // both done; longer than the pause between a typist's keystrokes.
  // Destroyed before the pools they hand work to; waiting work is dropped.
  static constexpr std::chrono::milliseconds kQuietWindow{200};
  static constexpr std::chrono::milliseconds kLongestWait{3000};
  // How long a reader waits for the index jobs it sent on.
  static constexpr std::chrono::milliseconds kIndexJobWait{1000};
  std::shared_ptr<detail::IndexJobsWaiting> index_waiting_;
  // Gives freed pages back between requests; shared with the pools' tasks,
  // which ask for it once a closed document's last work is done. The quiet
  // it waits for is longer than the full diagnostics' debounce: a release
  // (100+ ms on a large heap under load) started in the gap between an open
  // and its diagnostics ran on into the requests an editor sends on seeing
  // them.
  static constexpr std::chrono::milliseconds kIdleBeforeRelease{300};
  std::shared_ptr<base::IdleRelease> idle_release_;
  std::unique_ptr<base::QuietWindow> index_window_;
  std::unique_ptr<base::QuietWindow> semantics_window_;
  std::shared_ptr<config::ConfigStore> config_;
  const config::Environment environment_;
  const std::size_t max_parse_bytes_;
  const std::size_t references_cap_;
  std::chrono::steady_clock::time_point (*const module_lookup_clock_)();
  const std::chrono::milliseconds references_deadline_;
  const std::size_t completion_workspace_cap_;
  const std::chrono::milliseconds semantic_tokens_deadline_;
  std::unique_ptr<HoverAnalysisCache> hover_analyses_;
  std::unique_ptr<PodCache> pods_;
  std::unique_ptr<CompletionAnalysisCache> completion_analyses_;
  std::unique_ptr<ResolvePodCache> resolve_pods_;
  std::unique_ptr<FormattingNotices> formatting_notices_;
  // The native-library lint's directory listings, kept for a while.
  std::unique_ptr<ide::diagnostics::DirectoryListings> directory_listings_;
  // Other files' package lines, for references.
  std::unique_ptr<ide::navigation::PackageLinesCache> package_lines_;
  // Installed modules' `@EXPORT` statements, for definition and references.
  std::unique_ptr<ide::navigation::ExportStatementsCache> export_statements_;
  std::unique_ptr<SemanticTokensCache> semantic_tokens_;
  std::unique_ptr<DeclaredCallablesCache> declared_callables_;
  std::unique_ptr<SymbolAnswersCache> symbol_answers_; // outlines and folds
  // The full diagnostics' clean statements, per document.
  std::unique_ptr<DiagnosticsReuseCache> diagnostics_reuse_;
  // The provider's findings of each document's last published or pulled
  // parse, read by code actions at that version.
  std::unique_ptr<NativeFindingsCache> native_findings_;
  std::shared_ptr<ide::completion::ModuleCompletionScanCache> module_scan_cache_;
  // Summaries of installed modules (parsed on demand, bounded), shared by
  // every request's view of the installed classes.
  std::shared_ptr<workspace::installed::InstalledModuleLibrary> installed_modules_;
  // Module names resolved to files, while the files stay as they were.
  std::unique_ptr<ModuleResolutionCache> module_resolutions_;

  mutable std::mutex settings_mu_; // the two below; held only to copy or swap
  std::shared_ptr<ide::inline_completion::InlineCompletionBackend> ai_backend_;
  std::optional<std::string> perltidy_profile_path_;

  mutable std::mutex hooks_mu_;
  CoreCallbacks callbacks_;
  // Shared with the index jobs, which may outlive a call.
  struct IndexedListener {
    std::mutex mutex;
    std::function<void(const std::string&)> listener;
  };
  std::shared_ptr<IndexedListener> indexed_listener_ = std::make_shared<IndexedListener>();
  std::vector<PerDocumentCache*> caches_;
  std::vector<std::unique_ptr<PerDocumentCache>> own_caches_; // the syntax-tree cache's, the symbol index's
  // Started by the indexer when the index is ready; it outlives the indexer.
  std::shared_ptr<PackageSummaryWarmer> summary_warmer_;
  // Before the parts it indexes into; stopped earlier by its owner.
  std::unique_ptr<workspace::WorkspaceIndexer> workspace_indexer_;
  std::shared_ptr<workspace::ThreadDelayedTaskRunner> refresh_timer_;
  std::shared_ptr<workspace::RefreshController> refresh_controller_;
  // Last: it goes first, stopping its perlcritic runs while all else stands.
  std::unique_ptr<CriticService> critic_;
};

} // namespace vandrel::server
