// Debounce threads: the diagnostic debouncer publishes a document's full
// diagnostics once it has been quiet for a window; the file-watcher debouncer
// hands settled watched-file URIs to a batch callback. Each runs one detached
// named thread, started by the first schedule(), that owns its pending
// map; schedule() never blocks, and
// releasing the handle sends Shutdown, which flushes what waits, and waits
// for the thread to finish: a flush still running when the process exits
// would log through a logger already destroyed.
// Thread-safe: schedule() may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"

namespace vandrel::lsp {

struct DebounceSchedule {
  std::string uri;
};
struct DebounceShutdown {};
using DebounceMsg = std::variant<DebounceSchedule, DebounceShutdown>;

// Set by a debounce thread once its loop and callbacks are done. Until the
// first schedule() the thread is not started: `start` holds what starts it
// (and the loop's channel end and callbacks).
struct DebounceThreadExit {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::thread::id id;
  std::mutex start_mu;
  std::function<void()> start;
};

// The sending handle both debouncers share: schedule() never blocks, and
// releasing the handle sends Shutdown.
class DebounceHandle {
 public:
  DebounceHandle(DebounceHandle&&) noexcept = default;
  DebounceHandle& operator=(DebounceHandle&& other) noexcept;
  ~DebounceHandle();

  void schedule(const std::string& uri);

 protected:
  // `target` and `label` name the debouncer in its log events.
  DebounceHandle(base::ChannelSender<DebounceMsg> sender, std::shared_ptr<DebounceThreadExit> exit, const char* target,
                 const char* label)
      : sender_(std::move(sender)), exit_(std::move(exit)), target_(target), label_(label) {}

 private:
  void shutdown();
  void await_exit();
  base::ChannelSender<DebounceMsg> sender_;
  std::shared_ptr<DebounceThreadExit> exit_;
  const char* target_;
  const char* label_;
};

class DiagnosticDebouncer : public DebounceHandle {
 public:
  using Callback = std::function<void(const std::string& uri)>;
  static DiagnosticDebouncer with_interval(std::chrono::milliseconds window, Callback callback);

 private:
  using DebounceHandle::DebounceHandle;
};

class FileWatcherDebouncer : public DebounceHandle {
 public:
  using BatchCallback = std::function<void(std::vector<std::string> uris)>;
  static FileWatcherDebouncer with_interval(std::chrono::milliseconds window, BatchCallback callback);

 private:
  using DebounceHandle::DebounceHandle;
};

} // namespace vandrel::lsp
