// Debounce threads: the diagnostic debouncer publishes a document's full
// diagnostics once it has been quiet for a window; the file-watcher debouncer
// hands settled watched-file URIs to a batch callback. Each runs one detached
// named thread that owns its pending map; schedule() never blocks, and
// releasing the handle sends Shutdown, which flushes what waits.
// Thread-safe: schedule() may be called from any thread.
#pragma once

#include <chrono>
#include <functional>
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
  DebounceHandle(base::ChannelSender<DebounceMsg> sender, const char* target, const char* label)
      : sender_(std::move(sender)), target_(target), label_(label) {}

 private:
  void shutdown();
  base::ChannelSender<DebounceMsg> sender_;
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
