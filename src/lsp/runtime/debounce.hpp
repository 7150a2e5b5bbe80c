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

class DiagnosticDebouncer {
 public:
  using Callback = std::function<void(const std::string& uri)>;
  static DiagnosticDebouncer with_interval(std::chrono::milliseconds window, Callback callback);

  DiagnosticDebouncer(DiagnosticDebouncer&&) noexcept = default;
  DiagnosticDebouncer& operator=(DiagnosticDebouncer&&) noexcept;
  ~DiagnosticDebouncer();

  void schedule(const std::string& uri);

 private:
  DiagnosticDebouncer() = default;
  void shutdown();
  base::ChannelSender<DebounceMsg> sender_;
};

class FileWatcherDebouncer {
 public:
  using BatchCallback = std::function<void(std::vector<std::string> uris)>;
  static FileWatcherDebouncer with_interval(std::chrono::milliseconds window, BatchCallback callback);

  FileWatcherDebouncer(FileWatcherDebouncer&&) noexcept = default;
  FileWatcherDebouncer& operator=(FileWatcherDebouncer&&) noexcept;
  ~FileWatcherDebouncer();

  void schedule(const std::string& uri);

 private:
  FileWatcherDebouncer() = default;
  void shutdown();
  base::ChannelSender<DebounceMsg> sender_;
};

} // namespace vandrel::lsp
