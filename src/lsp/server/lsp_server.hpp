// The per-connection server state: the protocol-free core (documents,
// caches, indexes) and the protocol state of the connection. No lock of it
// is public: protocol state is read and written through its accessors, each
// part behind its own lock; parts that background threads keep beyond one
// call are shared pointers. Teardown closes the outbound channel and waits
// for the writer, so queued answers are written.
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

#include "base/cancel_token.hpp"
#include "config/store/config_store.hpp"
#include "documents/ast_cache.hpp"
#include "documents/document_store.hpp"
#include "documents/notebook_store.hpp"
#include "lsp/inline/stream_session.hpp"
#include "lsp/protocol/lifecycle/client_capabilities.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/runtime/cancellation.hpp"
#include "lsp/runtime/debounce.hpp"
#include "lsp/runtime/outgoing_requests.hpp"
#include "lsp/server/runtime_tuning.hpp"
#include "lsp/transport/outbound.hpp"
#include "server/core.hpp"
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

class HoverCaches;
std::shared_ptr<HoverCaches> make_hover_caches(std::shared_ptr<server::Core> core); // lsp/hover/hover_caches.hpp
class CriticService;

// Ids the client cancelled, kept only while their request is in flight: an id
// is forgotten once its request is answered, and a cancel for an id not in
// flight is ignored, so the set stays bounded and a reused id runs normally.
class CancelledRequests {
 public:
  void begin(const JsonRpcId& id);          // the request was accepted for running
  bool cancel(const JsonRpcId& id);         // false when the id is not in flight
  bool contains(const JsonRpcId& id) const;
  void clear_cancel(const JsonRpcId& id);   // forget the cancel, keep in flight
  // What the request's engine polls: cancelled with the id, fresh after
  // clear_cancel; never cancelled for an id not in flight.
  base::CancelToken token(const JsonRpcId& id) const;
  void finish(const JsonRpcId& id);         // answered (or dropped)
  void clear();                             // forget every cancel
  std::size_t cancelled_count() const;
  std::size_t in_flight_count() const;

 private:
  mutable std::mutex mu_;
  std::unordered_set<JsonRpcId> cancelled_;
  struct InFlight {
    std::uint32_t count = 0;
    base::CancelToken token = base::CancelToken::create();
  };
  std::unordered_map<JsonRpcId, InFlight> in_flight_;
};

using DocumentSemantics = server::DocumentSemantics;
using SharedSymbolIndex = server::SharedSymbolIndex;

class LspServer : public std::enable_shared_from_this<LspServer> {
 public:
  // Starts nothing: the caller owns the writer thread it hands over.
  LspServer(RuntimeTuning tuning, OutboundSender outbound, std::optional<std::thread> writer_thread);
  ~LspServer();
  LspServer(const LspServer&) = delete;
  LspServer& operator=(const LspServer&) = delete;

  // --- parts, in teardown order ------------------------------------------
  // The protocol-free core owns the documents, caches and indexes; the
  // members below that name its parts share them, for the handlers that
  // still reach parts directly.
  const std::shared_ptr<server::Core> core;
  const std::shared_ptr<documents::DocumentStore> documents = core->documents();
  const std::shared_ptr<workspace::IndexCoordinator> index_coordinator = core->index_coordinator();
  const std::shared_ptr<documents::AstCache> ast_cache = core->ast_cache();
  const std::shared_ptr<SharedSymbolIndex> symbol_index = core->symbol_index();
  // Editor settings, include-path settings, workspace folders, the root path
  // and the pending configuration requests, with their own locks.
  std::shared_ptr<config::ConfigStore> config = std::make_shared<config::ConfigStore>();
  OutboundSender outbound;
  std::optional<std::thread> writer_thread;
  std::shared_ptr<CancelledRequests> cancelled_requests = std::make_shared<CancelledRequests>();
  // Set by `initialize` for clients that pull diagnostics; never cleared.
  std::shared_ptr<std::atomic<bool>> suppress_push_diagnostics = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::int32_t>> next_request_id = std::make_shared<std::atomic<std::int32_t>>(1);
  // The server's requests awaiting the client's answer, with who gets it.
  std::shared_ptr<OutgoingRequests> outgoing_requests = std::make_shared<OutgoingRequests>();
  const std::shared_ptr<documents::NotebookStore> notebook_store = core->notebook_store();
  // Document synchronisation over `documents`, `ast_cache` and
  // `notebook_store` (the core's; lsp/documents/document_sync.hpp connects
  // it to this connection); the pool runs background index jobs.
  const std::shared_ptr<documents::TextSync> text_sync = core->text_sync();
  const std::shared_ptr<documents::NotebookSync> notebook_sync = core->notebook_sync();
  const std::shared_ptr<base::ThreadPool> index_jobs = core->index_jobs();
  // (the feature caches and analyzers of later subsystems follow)
  // The hover analyses and module POD, registered with the core.
  const std::shared_ptr<HoverCaches> hover_caches = make_hover_caches(core);
  // The critic analyzer, its perlcritic runs and warnings shown (lsp/diagnostics).
  std::shared_ptr<CriticService> critic_state;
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
  bool inline_values_enabled = true;

  // --- protocol state, each part behind its own private lock ---------------
  lifecycle::ClientCapabilities client_capabilities() const;
  void set_client_capabilities(lifecycle::ClientCapabilities capabilities);
  // The perltidy profile found for the workspace root at `initialize`; read
  // when a formatter is built.
  std::optional<std::string> perltidy_profile_path() const;
  void set_perltidy_profile_path(std::optional<std::string> path);
  std::string trace_level() const; // "off", "messages" or "verbose"
  void set_trace_level(std::string level);
  EnabledFeatures enabled_features() const;
  void set_enabled_features(EnabledFeatures features);
  // The debouncers of full diagnostics and watched-file changes: installed
  // by the serving loop, taken back (and so flushed) when it ends.
  void install_debouncers(DiagnosticDebouncer diagnostics, FileWatcherDebouncer files);
  void release_debouncers();
  // Hands `uri` to the watched-file debouncer; false when none is running.
  bool schedule_watched_file(const std::string& uri);

  // --- operations ------------------------------------------------------------
  // The id of the next server-to-client request: 1, 2, ..., wrapping to 1.
  std::int32_t next_server_request_id();
  bool feature_enabled(FeatureFlag flag);
  // Sends a request to the client under the next id, awaiting its answer
  // for `on_answer` (registered before the request leaves, so no answer can
  // come first); the id, or why it could not be sent.
  base::Result<std::int32_t, std::string> send_server_request(std::string method, const nlohmann::json& params,
                                                              ClientAnswerHandler on_answer);
  // The same under an id the caller already took from next_server_request_id.
  base::Result<bool, std::string> send_server_request_with_id(std::int32_t id, std::string method,
                                                              const nlohmann::json& params,
                                                              ClientAnswerHandler on_answer);
  // Hands the client's answer to the code that sent the request; an answer
  // to no awaited request is logged and dropped.
  void route_client_answer(const ClientAnswer& answer);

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
  static void clear_document_symbols(SharedSymbolIndex& index, const std::string& uri) {
    server::Core::clear_document_symbols(index, uri);
  }

  // Drops every piece of per-document state kept under any key form of
  // `uri` (`server::Core::evict_document`): its streamed inline completions
  // (cancelled; registered with the core as a per-document cache), the names
  // in the symbol index, the syntax-tree cache entry, the open document (its
  // generation set to the largest value first, so work in flight sees it is
  // gone) and the parse cancellation flags (set, then forgotten). Never fails.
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
  std::unique_ptr<server::PerDocumentCache> stream_session_eviction_;
  mutable std::mutex client_capabilities_mu_;
  lifecycle::ClientCapabilities client_capabilities_;
  // Taken after the editor settings' lock, never before it.
  mutable std::mutex perltidy_profile_path_mu_;
  std::optional<std::string> perltidy_profile_path_;
  mutable std::mutex diagnostic_debouncer_mu_;
  std::optional<DiagnosticDebouncer> diagnostic_debouncer_;
  mutable std::mutex file_watcher_debouncer_mu_;
  std::optional<FileWatcherDebouncer> file_watcher_debouncer_;
  mutable std::mutex trace_level_mu_;
  std::string trace_level_ = "off";
  mutable std::mutex enabled_features_mu_;
  EnabledFeatures enabled_features_;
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
