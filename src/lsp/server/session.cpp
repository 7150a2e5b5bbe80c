// Protocol state of a connection: construction and teardown of the
// outbound side, the accessors, the server's own
// requests and the hooks the debouncers call.
#include "lsp/server/session.hpp"

#include <spdlog/spdlog.h>

namespace vandrel::lsp {

Session::Session(RuntimeTuning tuning_in, OutboundSender outbound_in, std::optional<std::thread> writer)
    : outbound(std::move(outbound_in)), tuning(std::move(tuning_in)), writer_thread_(std::move(writer)) {}

Session::~Session() { close_outbound(); }

void Session::close_outbound() {
  // Release our sender so the writer sees the channel close once every other
  // sender is gone, writes what is queued and ends; then wait for it.
  outbound = closed_outbound_sender();
  // join() throws on a thread that is not joinable, and destroying one still joinable ends the
  // process, so both checks come before the reset.
  if (writer_thread_ && writer_thread_->joinable()) writer_thread_->join();
  // A second call, such as the destructor's after the owner's own, finds no thread and skips the
  // join.
  writer_thread_.reset();
}

// Claims an id without a lock: a failed exchange reloads `current`, so `next` is worked out again
// and two racing threads get different ids. From the starting 1 it stores 2 and returns 1; at
// INT32_MAX it stores 1 and returns INT32_MAX, which avoids signed overflow.
std::int32_t Session::next_server_request_id() {
  std::int32_t current = next_request_id->load();
  std::int32_t next = 0;
  do {
    next = current == INT32_MAX ? 1 : current + 1;
  } while (!next_request_id->compare_exchange_weak(current, next));
  return current < 2 ? 1 : current;
}

// `flag` is a pointer to member, such as &EnabledFeatures::hover, so one accessor serves every
// switch; just that bool is copied out, not the whole struct.
bool Session::feature_enabled(FeatureFlag flag) const {
  return enabled_features_.read([flag](const EnabledFeatures& features) { return features.*flag; });
}

void Session::install_debouncers(DiagnosticDebouncer diagnostics, FileWatcherDebouncer files) {
  {
    std::lock_guard lock(diagnostic_debouncer_mu_);
    diagnostic_debouncer_.reset();
    diagnostic_debouncer_.emplace(std::move(diagnostics));
  }
  std::lock_guard lock(file_watcher_debouncer_mu_);
  file_watcher_debouncer_.reset();
  file_watcher_debouncer_.emplace(std::move(files));
}

// Both debouncers are moved into locals and destroyed after the locks are released, so a flush
// that calls back into the session meets no lock held here. `files` is destroyed first, being
// declared last; diagnostics requested during its flush find no debouncer and are published at
// once.
void Session::release_debouncers() {
  std::optional<DiagnosticDebouncer> diag;
  std::optional<FileWatcherDebouncer> files;
  {
    std::lock_guard lock(diagnostic_debouncer_mu_);
    diag = std::move(diagnostic_debouncer_);
    // A moved-from optional still counts as holding a value, so without this reset
    // publish_diagnostics_debounced would schedule on the emptied debouncer.
    diagnostic_debouncer_.reset();
  }
  {
    std::lock_guard lock(file_watcher_debouncer_mu_);
    files = std::move(file_watcher_debouncer_);
    file_watcher_debouncer_.reset();
  }
  // Leaving scope sends Shutdown to both threads, which flush what waits.
}

bool Session::schedule_watched_file(const std::string& uri) {
  std::lock_guard lock(file_watcher_debouncer_mu_);
  if (!file_watcher_debouncer_) return false;
  file_watcher_debouncer_->schedule(uri);
  return true;
}

void Session::publish_diagnostics_debounced(const std::string& uri) {
  if (tuning.diagnostic_debounce_ms == 0) {
    publish_diagnostics(uri);
    return;
  }
  {
    std::lock_guard lock(diagnostic_debouncer_mu_);
    if (diagnostic_debouncer_) {
      diagnostic_debouncer_->schedule(uri);
      return;
    }
  }
  // Reached when no debouncer is installed; the scope above has ended, so the publisher does not
  // run under the debouncer lock.
  publish_diagnostics(uri);
}

// The hook is copied under hooks_mu_ and called after its release, so it may itself use accessors
// that take this non-recursive lock. Replacing the publisher does not disturb a call in progress;
// with none set, nothing happens.
void Session::publish_diagnostics(const std::string& uri) {
  std::function<void(const std::string&)> publisher;
  {
    std::lock_guard lock(hooks_mu_);
    publisher = diagnostics_publisher_;
  }
  if (publisher) publisher(uri);
}

void Session::set_diagnostics_publisher(std::function<void(const std::string&)> publisher) {
  std::lock_guard lock(hooks_mu_);
  diagnostics_publisher_ = std::move(publisher);
}

std::optional<std::uint32_t> Session::document_generation(std::string_view uri) const {
  std::function<std::optional<std::uint32_t>(std::string_view)> lookup;
  {
    std::lock_guard lock(hooks_mu_);
    lookup = generation_lookup_;
  }
  return lookup ? lookup(uri) : std::nullopt;
}

void Session::set_generation_lookup(std::function<std::optional<std::uint32_t>(std::string_view)> lookup) {
  std::lock_guard lock(hooks_mu_);
  generation_lookup_ = std::move(lookup);
}

// One applier is copied for the whole batch, so replacing it midway affects later batches only.
// URIs are applied in the order given, repeats included; without an applier the batch is dropped.
void Session::handle_watched_file_batch(std::vector<std::string> uris) {
  spdlog::debug("[vandrel::runtime::workspace] Processing debounced file watcher batch: {} URIs", uris.size());
  std::function<void(const std::string&)> applier;
  {
    std::lock_guard lock(hooks_mu_);
    applier = watched_file_applier_;
  }
  if (!applier) return;
  for (const auto& uri : uris) applier(uri);
}

void Session::set_watched_file_applier(std::function<void(const std::string&)> applier) {
  std::lock_guard lock(hooks_mu_);
  watched_file_applier_ = std::move(applier);
}

std::optional<int> Session::exit_status() const {
  std::lock_guard lock(hooks_mu_);
  return exit_status_;
}

// The first status wins: after request_exit(0), a later request_exit(1) returns early, neither
// changing the status nor running the hook again. The hook runs outside the lock, so it can read
// exit_status().
void Session::request_exit(int status) {
  std::function<void()> hook;
  {
    std::lock_guard lock(hooks_mu_);
    if (exit_status_) return;
    exit_status_ = status;
    hook = exit_hook_;
  }
  if (hook) hook();
}

void Session::set_exit_hook(std::function<void()> hook) {
  std::lock_guard lock(hooks_mu_);
  exit_hook_ = std::move(hook);
}

base::Result<bool, std::string> Session::send_server_request_with_id(std::int32_t id, std::string method, JsonBox params,
                                                                    ClientAnswerHandler on_answer) {
  outgoing_requests->expect(id, method, std::move(on_answer));
  auto sent = outbound.send_request(id, std::move(method), std::move(params));
  // A request that never left gets no answer, so the entry registered above is withdrawn with its
  // handler.
  if (!sent) outgoing_requests->forget(id);
  return sent;
}

base::Result<std::int32_t, std::string> Session::send_server_request(std::string method, JsonBox params,
                                                                     ClientAnswerHandler on_answer) {
  const std::int32_t id = next_server_request_id();
  auto sent = send_server_request_with_id(id, std::move(method), std::move(params), std::move(on_answer));
  if (!sent) return base::Err(sent.error());
  return id;
}

void Session::route_client_answer(const ClientAnswer& answer) {
  auto awaited = outgoing_requests->take(answer.id);
  if (!awaited) {
    spdlog::warn("[vandrel::runtime::client_answers] Dropping answer to no awaited request request_id={}", answer.id);
    return;
  }
  // The handler may be empty, for a request whose answer needs no action.
  if (awaited->on_answer) awaited->on_answer(answer);
}

} // namespace vandrel::lsp
