// `Session`: the protocol state of one connection, and nothing of the
// documents: the outbound channel and its writer, the cancellation
// registry, the client's capabilities, the lifecycle flags, the feature
// switches, the debouncers, the streamed inline completions and the table of
// the server's requests awaiting the client's answer. The documents, caches,
// indexes and configuration live in the core (`server::Core`).
// No lock of it is public: the objects shared with background threads are
// thread-safe themselves; the plain values are read and written through
// accessors, each behind its own private lock.
// Teardown closes the outbound channel and waits for the writer, so queued
// answers are written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/cancel_token.hpp"
#include "base/result.hpp"
#include "lsp/inline/stream_session.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/protocol/lifecycle/client_capabilities.hpp"
#include "lsp/runtime/cancellation.hpp"
#include "lsp/runtime/debounce.hpp"
#include "lsp/runtime/outgoing_requests.hpp"
#include "lsp/server/runtime_tuning.hpp"
#include "lsp/transport/outbound.hpp"

namespace vandrel::lsp {

// A value behind its own lock, copied out whole and replaced whole.
template <class T>
class LockedValue {
 public:
  explicit LockedValue(T value = T()) : value_(std::move(value)) {}
  T get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }
  // `read` runs under the lock: it must only read, and do nothing long.
  template <class Read>
  auto read(Read read) const {
    std::lock_guard lock(mu_);
    return read(value_);
  }

 private:
  mutable std::mutex mu_;
  T value_;
};

class Session {
 public:
  // Starts nothing: the caller owns the writer thread it hands over.
  Session(RuntimeTuning tuning, OutboundSender outbound, std::optional<std::thread> writer_thread);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // --- thread-safe parts, shared with background work ------------------------
  OutboundSender outbound;
  // The requests in flight, their cancels and the cancellation-aware tokens.
  CancellationRegistry cancellation;
  // The server's requests awaiting the client's answer, with who gets it.
  std::shared_ptr<OutgoingRequests> outgoing_requests = std::make_shared<OutgoingRequests>();
  std::shared_ptr<std::atomic<std::int32_t>> next_request_id = std::make_shared<std::atomic<std::int32_t>>(1);
  // Set by `initialize` for clients that pull diagnostics; never cleared.
  std::shared_ptr<std::atomic<bool>> suppress_push_diagnostics = std::make_shared<std::atomic<bool>>(false);
  // Streamed inline completions; document changes and eviction cancel them.
  StreamSessionManager stream_sessions;

  // --- lifecycle flags -------------------------------------------------------
  const RuntimeTuning tuning;
  std::atomic<bool> initialize_received{false};
  std::atomic<bool> initialized{false};
  std::atomic<bool> shutdown_requested{false};
  // Set when `initialize` has finished (not when it starts): a read racing
  // the handler must not complete the initialization half-way through it.
  std::atomic<bool> initialize_completed{false};
  bool inline_values_enabled = true;

  // --- plain values, each behind its own private lock ------------------------
  lifecycle::ClientCapabilities client_capabilities() const { return client_capabilities_.get(); }
  void set_client_capabilities(lifecycle::ClientCapabilities c) { client_capabilities_.set(std::move(c)); }
  std::string trace_level() const { return trace_level_.get(); } // "off", "messages" or "verbose"
  void set_trace_level(std::string level) { trace_level_.set(std::move(level)); }
  EnabledFeatures enabled_features() const { return enabled_features_.get(); }
  void set_enabled_features(EnabledFeatures features) { enabled_features_.set(features); }
  bool feature_enabled(FeatureFlag flag) const;

  // --- the server's own requests ---------------------------------------------
  // The id of the next server-to-client request: 1, 2, ..., wrapping to 1.
  std::int32_t next_server_request_id();
  // Sends a request to the client under the next id, awaiting its answer
  // for `on_answer` (registered before the request leaves, so no answer can
  // come first); the id, or why it could not be sent.
  base::Result<std::int32_t, std::string> send_server_request(std::string method, JsonBox params,
                                                              ClientAnswerHandler on_answer);
  base::Result<std::int32_t, std::string> send_server_request(std::string method, const nlohmann::json& params,
                                                              ClientAnswerHandler on_answer) {
    return send_server_request(std::move(method), JsonBox(params), std::move(on_answer));
  }
  // The same under an id the caller already took from next_server_request_id.
  base::Result<bool, std::string> send_server_request_with_id(std::int32_t id, std::string method, JsonBox params,
                                                              ClientAnswerHandler on_answer);
  // Hands the client's answer to the code that sent the request; an answer
  // to no awaited request is logged and dropped.
  void route_client_answer(const ClientAnswer& answer);

  // --- debouncers and the hooks they call ------------------------------------
  // The debouncers of full diagnostics and watched-file changes: installed
  // by the serving loop, taken back (and so flushed) when it ends.
  void install_debouncers(DiagnosticDebouncer diagnostics, FileWatcherDebouncer files);
  void release_debouncers();
  // Hands `uri` to the watched-file debouncer; false when none is running.
  bool schedule_watched_file(const std::string& uri);
  // Full diagnostics of a document: at once when the window is 0 or no
  // debouncer is installed, else after the debounce window.
  void publish_diagnostics_debounced(const std::string& uri);
  void publish_diagnostics(const std::string& uri);
  // The publisher of full diagnostics; installed by the diagnostics subsystem.
  void set_diagnostics_publisher(std::function<void(const std::string& uri)> publisher);
  // Watched-file batches from the debouncer; each URI goes to the applier the
  // workspace subsystem installs.
  void handle_watched_file_batch(std::vector<std::string> uris);
  void set_watched_file_applier(std::function<void(const std::string& uri)> applier);

  // Generation of an open document, looked up by the document store once it
  // installs its lookup; absent for a closed document (or no store). Read
  // by the scheduler on the serving loop: never waits for a document lock.
  std::optional<std::uint32_t> document_generation(std::string_view uri) const;
  void set_generation_lookup(std::function<std::optional<std::uint32_t>(std::string_view)> lookup);

  // --- exit ------------------------------------------------------------------
  // Set by `exit`: the process status (0 after `shutdown`, else 1).
  std::optional<int> exit_status() const;
  void request_exit(int status);
  // Called once on `exit`, to stop taking input (installed by the serving loop).
  void set_exit_hook(std::function<void()> hook);

 protected:
  // Closes the outbound channel and waits for the writer (idempotent): the
  // owner calls it once its background senders are stopped.
  void close_outbound();

 private:
  std::optional<std::thread> writer_thread_;
  LockedValue<lifecycle::ClientCapabilities> client_capabilities_;
  mutable std::mutex diagnostic_debouncer_mu_;
  std::optional<DiagnosticDebouncer> diagnostic_debouncer_;
  mutable std::mutex file_watcher_debouncer_mu_;
  std::optional<FileWatcherDebouncer> file_watcher_debouncer_;
  LockedValue<std::string> trace_level_{"off"};
  LockedValue<EnabledFeatures> enabled_features_;
  mutable std::mutex hooks_mu_;
  std::function<void(const std::string&)> diagnostics_publisher_;
  std::function<std::optional<std::uint32_t>(std::string_view)> generation_lookup_;
  std::function<void(const std::string&)> watched_file_applier_;
  std::function<void()> exit_hook_;
  std::optional<int> exit_status_;
};

} // namespace vandrel::lsp
