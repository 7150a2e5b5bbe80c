// The shared debounce loop: sleep until the earliest deadline or the next
// message; no polling.
#include "lsp/runtime/debounce.hpp"

#include <pthread.h>

#include <thread>
#include <unordered_map>

#include <spdlog/spdlog.h>

namespace vandrel::lsp {

namespace {

using Clock = std::chrono::steady_clock;
using Pending = std::unordered_map<std::string, Clock::time_point>;

// Runs the loop; `expire` handles due URIs, `flush` everything at Shutdown.
template <class Expire, class Flush>
void debounce_loop(base::ChannelReceiver<DebounceMsg>& rx, Clock::duration window, Expire expire, Flush flush) {
  Pending pending;
  for (;;) {
    std::optional<DebounceMsg> msg;
    if (pending.empty()) {
      msg = rx.recv();
      if (!msg) return; // every sender gone: drop what waits
    } else {
      auto earliest = Clock::time_point::max();
      for (const auto& [uri, deadline] : pending) earliest = std::min(earliest, deadline);
      auto status = rx.recv_until(earliest, msg);
      if (status == base::RecvStatus::Closed) return;
      if (status == base::RecvStatus::Timeout) {
        expire(pending);
        continue;
      }
    }
    if (auto* s = std::get_if<DebounceSchedule>(&*msg)) {
      pending[s->uri] = Clock::now() + window;
    } else {
      flush(pending);
      return;
    }
  }
}

std::vector<std::string> take_expired(Pending& pending) {
  auto now = Clock::now();
  std::vector<std::string> due;
  for (const auto& [uri, deadline] : pending)
    if (deadline <= now) due.push_back(uri);
  for (const auto& uri : due) pending.erase(uri);
  return due;
}

template <class Body>
bool spawn_named(const char* name, const char* target, const char* label, Body body) {
  try {
    std::thread t([name, body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), name);
      body();
    });
    t.detach();
    return true;
  } catch (const std::system_error& e) {
    spdlog::error("[{}] {} thread spawn failed error=\"{}\"", target, label, e.what());
    return false;
  }
}

// Caps a window so that now + window stays representable.
Clock::duration clamp_window(std::chrono::milliseconds window) {
  constexpr auto kMax = std::chrono::hours(24 * 365);
  return window > kMax ? Clock::duration(kMax) : Clock::duration(window);
}

} // namespace

namespace {

constexpr const char* kDiagTarget = "vandrel::runtime::diagnostic_debounce";
constexpr const char* kDiagLabel = "diagnostic debounce";
constexpr const char* kFilesTarget = "vandrel::runtime::file_watcher_debounce";
constexpr const char* kFilesLabel = "file watcher debounce";

// Starts one debounce thread and returns the sending end of its channel.
template <class Expire, class Flush>
base::ChannelSender<DebounceMsg> start_thread(const char* name, const char* target, const char* label,
                                              std::chrono::milliseconds window, Expire expire, Flush flush) {
  auto [tx, rx] = base::unbounded_channel<DebounceMsg>();
  spawn_named(name, target, label,
              [rx = std::move(rx), w = clamp_window(window), expire = std::move(expire), flush = std::move(flush)]() mutable {
                debounce_loop(rx, w, expire, flush);
              });
  return std::move(tx);
}

} // namespace

DiagnosticDebouncer DiagnosticDebouncer::with_interval(std::chrono::milliseconds window, Callback callback) {
  auto publish = std::make_shared<Callback>(std::move(callback));
  auto expire = [publish](Pending& pending) {
    for (const auto& uri : take_expired(pending)) (*publish)(uri);
  };
  auto flush = [publish](Pending& pending) {
    Pending all = std::move(pending);
    pending.clear();
    for (const auto& [uri, deadline] : all) (*publish)(uri);
  };
  return DiagnosticDebouncer(start_thread("diag-debounce", kDiagTarget, kDiagLabel, window, expire, flush), kDiagTarget,
                             kDiagLabel);
}

FileWatcherDebouncer FileWatcherDebouncer::with_interval(std::chrono::milliseconds window, BatchCallback callback) {
  auto apply = std::make_shared<BatchCallback>(std::move(callback));
  auto expire = [apply](Pending& pending) {
    auto due = take_expired(pending);
    if (!due.empty()) (*apply)(std::move(due));
  };
  auto flush = [apply](Pending& pending) {
    if (pending.empty()) return;
    std::vector<std::string> all;
    for (const auto& [uri, deadline] : pending) all.push_back(uri);
    pending.clear();
    (*apply)(std::move(all));
  };
  return FileWatcherDebouncer(start_thread("file-watcher-debounce", kFilesTarget, kFilesLabel, window, expire, flush),
                              kFilesTarget, kFilesLabel);
}

DebounceHandle& DebounceHandle::operator=(DebounceHandle&& other) noexcept {
  if (this != &other) {
    shutdown();
    sender_ = std::move(other.sender_);
    target_ = other.target_;
    label_ = other.label_;
  }
  return *this;
}

DebounceHandle::~DebounceHandle() { shutdown(); }

void DebounceHandle::shutdown() {
  if (sender_.is_closed()) { // moved from, or the thread never started
    sender_.reset();
    return;
  }
  if (!sender_.send(DebounceShutdown{})) spdlog::debug("[{}] {}: channel closed on shutdown", target_, label_);
  sender_.reset();
}

void DebounceHandle::schedule(const std::string& uri) {
  if (!sender_.send(DebounceSchedule{uri})) spdlog::debug("[{}] {}: channel closed on schedule", target_, label_);
}

} // namespace vandrel::lsp
