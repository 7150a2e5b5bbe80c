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

struct Started {
  base::ChannelSender<DebounceMsg> sender;
  std::shared_ptr<DebounceThreadExit> exit;
};

// Starts one debounce thread: the sending end of its channel, and what the
// thread sets when it is done.
template <class Expire, class Flush>
Started start_thread(const char* name, const char* target, const char* label, std::chrono::milliseconds window,
                     Expire expire, Flush flush) {
  auto [tx, rx] = base::unbounded_channel<DebounceMsg>();
  auto exit = std::make_shared<DebounceThreadExit>();
  // The thread holds `exit` weakly until it runs: the start function lives
  // in `exit` itself.
  std::weak_ptr<DebounceThreadExit> weak_exit = exit;
  auto body = [rx = std::move(rx), w = clamp_window(window), expire = std::move(expire), flush = std::move(flush),
               weak_exit]() mutable {
    const auto exit = weak_exit.lock();
    if (!exit) return;
    {
      std::lock_guard lock(exit->mu);
      exit->id = std::this_thread::get_id();
    }
    // The callbacks (and what they hold) go before the thread says it
    // is done.
    debounce_loop(rx, w, std::move(expire), std::move(flush));
    {
      std::lock_guard lock(exit->mu);
      exit->done = true;
    }
    exit->cv.notify_all();
  };
  exit->start = [name, target, label, weak_exit,
                 body = std::make_shared<decltype(body)>(std::move(body))]() mutable {
    if (spawn_named(name, target, label, [body]() mutable { (*body)(); })) return;
    if (const auto exit = weak_exit.lock()) {
      std::lock_guard lock(exit->mu);
      exit->done = true;
    }
  };
  return Started{std::move(tx), std::move(exit)};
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
  auto started = start_thread("diag-debounce", kDiagTarget, kDiagLabel, window, expire, flush);
  return DiagnosticDebouncer(std::move(started.sender), std::move(started.exit), kDiagTarget, kDiagLabel);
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
  auto started = start_thread("file-watcher-debounce", kFilesTarget, kFilesLabel, window, expire, flush);
  return FileWatcherDebouncer(std::move(started.sender), std::move(started.exit), kFilesTarget, kFilesLabel);
}

DebounceHandle& DebounceHandle::operator=(DebounceHandle&& other) noexcept {
  if (this != &other) {
    shutdown();
    sender_ = std::move(other.sender_);
    exit_ = std::move(other.exit_);
    target_ = other.target_;
    label_ = other.label_;
  }
  return *this;
}

DebounceHandle::~DebounceHandle() { shutdown(); }

void DebounceHandle::shutdown() {
  if (exit_) {
    // Never scheduled: no thread, nothing to flush. The start function goes
    // with the channel end and callbacks it holds.
    std::function<void()> unused;
    {
      std::lock_guard lock(exit_->start_mu);
      unused = std::move(exit_->start);
      exit_->start = nullptr;
    }
    if (unused) {
      sender_.reset();
      exit_.reset();
      return;
    }
  }
  if (sender_.is_closed()) { // moved from, or the thread never started
    sender_.reset();
    await_exit();
    return;
  }
  if (!sender_.send(DebounceShutdown{})) spdlog::debug("[{}] {}: channel closed on shutdown", target_, label_);
  sender_.reset();
  await_exit();
}

// Waits for the thread's flush, unless this is that thread (its callback
// dropped the last reference to the server) or the flush hangs.
void DebounceHandle::await_exit() {
  auto exit = std::move(exit_);
  if (!exit) return;
  std::unique_lock lock(exit->mu);
  if (exit->id == std::this_thread::get_id()) return;
  if (!exit->cv.wait_for(lock, std::chrono::seconds(10), [&] { return exit->done; }))
    spdlog::warn("[{}] {}: still flushing after 10 s; not waiting", target_, label_);
}

void DebounceHandle::schedule(const std::string& uri) {
  if (exit_) {
    std::lock_guard lock(exit_->start_mu);
    if (exit_->start) {
      auto start = std::move(exit_->start);
      exit_->start = nullptr;
      start();
    }
  }
  if (!sender_.send(DebounceSchedule{uri})) spdlog::debug("[{}] {}: channel closed on schedule", target_, label_);
}

} // namespace vandrel::lsp
