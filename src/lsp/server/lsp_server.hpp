// The per-connection server state. One lock per part, nothing locks the
// server as a whole; parts that background threads keep beyond one call are
// shared pointers. Handlers reach parts directly. Teardown closes the
// outbound channel and waits for the writer, so queued answers are written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/config_store.hpp"
#include "documents/ast_cache.hpp"
#include "documents/document_store.hpp"
#include "documents/notebook_store.hpp"
#include "lsp/inline/stream_session.hpp"
#include "lsp/lifecycle/client_capabilities.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/runtime/cancellation.hpp"
#include "lsp/runtime/debounce.hpp"
#include "lsp/server/runtime_tuning.hpp"
#include "lsp/transport/outbound.hpp"
#include "semantic/declaration/declaration_provider.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "workspace/refresh/delayed_task_runner.hpp"
#include "workspace/coordinator/index_coordinator.hpp"
#include "workspace/refresh/refresh_controller.hpp"
#include "workspace/symbol_index/symbol_index.hpp"
#include "workspace/coordinator/workspace_indexer.hpp"

namespace vandrel::base { class ThreadPool; }
namespace vandrel::documents { class TextSync; class NotebookSync; }
namespace vandrel::ide::inline_completion { class InlineCompletionBackend; }
namespace vandrel::parser { class Node; }

namespace vandrel::lsp {

// Ids the client cancelled, kept only while their request is in flight: an id
// is forgotten once its request is answered, and a cancel for an id not in
// flight is ignored, so the set stays bounded and a reused id runs normally.
class CancelledRequests {
 public:
  void begin(const JsonRpcId& id);          // the request was accepted for running
  bool cancel(const JsonRpcId& id);         // false when the id is not in flight
  bool contains(const JsonRpcId& id) const;
  void clear_cancel(const JsonRpcId& id);   // forget the cancel, keep in flight
  void finish(const JsonRpcId& id);         // answered (or dropped)
  void clear();                             // forget every cancel
  std::size_t cancelled_count() const;
  std::size_t in_flight_count() const;

 private:
  mutable std::mutex mu_;
  std::unordered_set<JsonRpcId> cancelled_;
  std::unordered_map<JsonRpcId, std::uint32_t> in_flight_;
};

// One open document's symbol table and parent map, for the tree they were
// built from (the parent map is keyed by that tree's node addresses).
struct DocumentSemantics {
  std::shared_ptr<const parser::Node> tree;
  semantic::SymbolTable table;
  semantic::ParentMap parents;
};

// The names declared in the open documents, behind their own lock: searches
// share it, re-indexing and eviction hold it alone. No other lock is taken
// while it is held.
struct SharedSymbolIndex {
  std::shared_mutex mu;
  workspace::SymbolIndex index;
  // What each document's last extraction left for its next one, by URI as
  // sent. Its own lock, never held together with `mu`.
  std::mutex memo_mu;
  std::unordered_map<std::string, semantic::DeclaredNamesMemo> memos;
  // The symbol table and parent map of each document's latest accepted
  // parse, by URI as sent; under `memo_mu`, replaced whole, never edited.
  // They are built on the index-job thread: a build stores its result only
  // when its ticket is still the document's latest.
  std::unordered_map<std::string, std::shared_ptr<const DocumentSemantics>> semantics;
  std::unordered_map<std::string, std::uint64_t> semantics_tickets;
  // The inputs of each document's queued semantics build, under `memo_mu`:
  // a newer parse replaces them, so a pool that lags behind the typing holds
  // one waiting tree per document, not one per keystroke.
  struct PendingBuild {
    std::shared_ptr<const parser::Node> tree;
    std::string source;
    std::uint64_t ticket = 0;
  };
  std::unordered_map<std::string, PendingBuild> pending_builds;
};

class LspServer : public std::enable_shared_from_this<LspServer> {
 public:
  // Starts nothing: the caller owns the writer thread it hands over.
  LspServer(RuntimeTuning tuning, OutboundSender outbound, std::optional<std::thread> writer_thread);
  ~LspServer();
  LspServer(const LspServer&) = delete;
  LspServer& operator=(const LspServer&) = delete;

  // --- parts, in teardown order ------------------------------------------
  std::shared_ptr<documents::DocumentStore> documents = std::make_shared<documents::DocumentStore>();
  std::shared_ptr<workspace::IndexCoordinator> index_coordinator = std::make_shared<workspace::IndexCoordinator>();
  std::shared_ptr<documents::AstCache> ast_cache = std::make_shared<documents::AstCache>();
  std::shared_ptr<SharedSymbolIndex> symbol_index = std::make_shared<SharedSymbolIndex>();
  // Editor settings, include-path settings, workspace folders, the root path
  // and the pending configuration requests, with their own locks.
  std::shared_ptr<config::ConfigStore> config = std::make_shared<config::ConfigStore>();
  OutboundSender outbound;
  std::optional<std::thread> writer_thread;
  std::mutex client_capabilities_mu;
  lifecycle::ClientCapabilities client_capabilities;
  std::shared_ptr<CancelledRequests> cancelled_requests = std::make_shared<CancelledRequests>();
  // The perltidy profile found for the workspace root at `initialize`; read
  // when a formatter is built. Taken after the editor settings' lock, never
  // before it.
  std::mutex perltidy_profile_path_mu;
  std::optional<std::string> perltidy_profile_path;
  // Set by `initialize` for clients that pull diagnostics; never cleared.
  std::shared_ptr<std::atomic<bool>> suppress_push_diagnostics = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::int32_t>> next_request_id = std::make_shared<std::atomic<std::int32_t>>(1);
  // (pending configuration requests, progress tokens, refresh controller)
  std::mutex diagnostic_debouncer_mu;
  std::optional<DiagnosticDebouncer> diagnostic_debouncer;
  std::mutex file_watcher_debouncer_mu;
  std::optional<FileWatcherDebouncer> file_watcher_debouncer;
  std::shared_ptr<documents::NotebookStore> notebook_store = std::make_shared<documents::NotebookStore>();
  // Document synchronisation over `documents`, `ast_cache` and
  // `notebook_store` (installed by lsp/documents/document_sync.hpp); the
  // pool runs background index jobs and drains them before the parts above go.
  std::shared_ptr<documents::TextSync> text_sync;
  std::shared_ptr<documents::NotebookSync> notebook_sync;
  std::shared_ptr<base::ThreadPool> index_jobs;
  std::mutex trace_level_mu;
  std::string trace_level = "off";
  // (the feature caches and analyzers of later subsystems follow)
  // Streamed inline completions; document changes and eviction cancel them.
  StreamSessionManager stream_sessions;
  CancellationRegistry cancellation;
  // Lifecycle and workspace services, built by `initialize` (on the mutation
  // queue, before any handler that uses them) and stopped first at teardown.
  std::shared_ptr<workspace::ThreadDelayedTaskRunner> refresh_timer;
  std::shared_ptr<workspace::RefreshController> refresh_controller;
  std::unique_ptr<workspace::WorkspaceIndexer> workspace_indexer;
  // Set when `initialize` has finished (not when it starts): a read racing
  // the handler must not complete the initialization half-way through it.
  std::atomic<bool> initialize_completed{false};

  // --- plain values --------------------------------------------------------
  const RuntimeTuning tuning;
  std::atomic<bool> initialize_received{false};
  std::atomic<bool> initialized{false};
  std::atomic<bool> shutdown_requested{false};
  std::mutex enabled_features_mu;
  EnabledFeatures enabled_features;
  bool inline_values_enabled = true;

  // --- operations ------------------------------------------------------------
  // The id of the next server-to-client request: 1, 2, ..., wrapping to 1.
  std::int32_t next_server_request_id();
  bool feature_enabled(FeatureFlag flag);

  // Routes one message; absent for notifications and unanswered messages.
  std::optional<JsonRpcResponse> handle_request(JsonRpcRequest request);

  // Full diagnostics of a document: at once when the window is 0 or no
  // debouncer is installed, else after the debounce window.
  void publish_diagnostics_debounced(const std::string& uri);
  void publish_diagnostics(const std::string& uri);
  // The publisher of full diagnostics; installed by the diagnostics subsystem.
  void set_diagnostics_publisher(std::function<void(const std::string& uri)> publisher);

  // Generation of an open document, looked up by the document store once it
  // installs its lookup; absent for a closed document (or no store).
  std::optional<std::uint32_t> document_generation(std::string_view uri) const;
  void set_generation_lookup(std::function<std::optional<std::uint32_t>(std::string_view)> lookup);

  // Watched-file batches from the debouncer; each URI goes to the applier the
  // workspace subsystem installs.
  void handle_watched_file_batch(std::vector<std::string> uris);
  void set_watched_file_applier(std::function<void(const std::string& uri)> applier);

  // Replaces the names of `uri` (as the client sent it) in the symbol index
  // by those `tree` declares. The tree is walked before the index lock is
  // taken; the old names go and the new ones come in one hold of it, so a
  // search never sees the document half replaced. Never fails.
  // The document's symbol table and parent map are rebuilt from the tree too.
  void reindex_document_symbols(const std::string& uri, const std::shared_ptr<const parser::Node>& tree,
                                std::string_view text);
  // The symbol table and parent map of the latest accepted parse of `uri`.
  std::shared_ptr<const DocumentSemantics> document_semantics(const std::string& uri) const;
  // Withdraws the names of `uri` (as the client sent it) from `index`.
  static void clear_document_symbols(SharedSymbolIndex& index, const std::string& uri);

  // Drops every piece of per-document state kept under any key form of
  // `uri`: its streamed inline completions (cancelled), the names in the
  // symbol index, the syntax-tree cache entry, the open document (its generation
  // set to the largest value first, so work in flight sees it is gone) and
  // the parse cancellation flags (set, then forgotten). Never fails.
  void evict_open_document_session_state(std::string_view uri);

  // Rebuilds the AI completion back end from a copy of the AI settings and
  // the API-key variables (of the process, or `env`): none when completion
  // is off or no key is set (a warning). Never fails.
  void refresh_ai_backend();
  void refresh_ai_backend(const config::Environment& env);
  // The current back end, or none; the caller holds it for its exchange.
  std::shared_ptr<ide::inline_completion::InlineCompletionBackend> ai_backend() const;

  // Set by `exit`: the process status (0 after `shutdown`, else 1).
  std::optional<int> exit_status() const;
  void request_exit(int status);
  // Called once on `exit`, to stop taking input (installed by the serving loop).
  void set_exit_hook(std::function<void()> hook);

 private:
  mutable std::mutex hooks_mu_;
  std::function<void(const std::string&)> diagnostics_publisher_;
  std::function<std::optional<std::uint32_t>(std::string_view)> generation_lookup_;
  std::function<void(const std::string&)> watched_file_applier_;
  std::function<void()> exit_hook_;
  std::optional<int> exit_status_;
  // Written by refresh_ai_backend alone.
  mutable std::mutex ai_backend_mu_;
  std::shared_ptr<ide::inline_completion::InlineCompletionBackend> ai_backend_;
};

} // namespace vandrel::lsp
