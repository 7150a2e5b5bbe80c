// Serving loop and stdio start-up.
#include "lsp/runtime/serving.hpp"

#include <unistd.h>

#include <csignal>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "lsp/runtime/message_class.hpp"
#include "lsp/runtime/scheduler.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/transport/reader_thread.hpp"

namespace vandrel::lsp {

namespace {

// Debounce callbacks hold the server weakly: the server owns the debouncers,
// so a strong reference would keep both alive forever.
void start_debouncers(const std::shared_ptr<LspServer>& server) {
  std::weak_ptr<LspServer> weak = server;
  auto diag = DiagnosticDebouncer::with_interval(std::chrono::milliseconds(server->tuning.diagnostic_debounce_ms),
                                                 [weak](const std::string& uri) {
                                                   if (auto s = weak.lock()) s->publish_diagnostics(uri);
                                                 });
  {
    std::lock_guard lock(server->diagnostic_debouncer_mu);
    server->diagnostic_debouncer.reset();
    server->diagnostic_debouncer.emplace(std::move(diag));
  }
  auto files = FileWatcherDebouncer::with_interval(std::chrono::milliseconds(500), [weak](std::vector<std::string> uris) {
    if (auto s = weak.lock()) s->handle_watched_file_batch(std::move(uris));
  });
  std::lock_guard lock(server->file_watcher_debouncer_mu);
  server->file_watcher_debouncer.reset();
  server->file_watcher_debouncer.emplace(std::move(files));
}

void release_debouncers(LspServer& server) {
  std::optional<DiagnosticDebouncer> diag;
  std::optional<FileWatcherDebouncer> files;
  {
    std::lock_guard lock(server.diagnostic_debouncer_mu);
    diag = std::move(server.diagnostic_debouncer);
    server.diagnostic_debouncer.reset();
  }
  {
    std::lock_guard lock(server.file_watcher_debouncer_mu);
    files = std::move(server.file_watcher_debouncer);
    server.file_watcher_debouncer.reset();
  }
  // Leaving scope sends Shutdown to both threads, which flush what waits.
}

} // namespace

void serve_async(std::shared_ptr<LspServer> server, base::ChannelReceiver<JsonRpcRequest> inbound) {
  server->set_exit_hook(inbound.closer());
  {
    Scheduler scheduler(server);
    start_debouncers(server);
    while (auto message = inbound.recv()) {
      spdlog::trace("[vandrel::runtime::serving] Received request method={}", message->method);
      switch (classify_method(message->method)) {
        case MessageClass::Immediate: server->handle_request(std::move(*message)); continue;
        case MessageClass::Mutation:
          if (!scheduler.send_mutation(std::move(*message))) break;
          continue;
        case MessageClass::Read:
          if (!scheduler.send_read(std::move(*message))) break;
          continue;
      }
      break;
    }
    scheduler.shutdown();
  }
  release_debouncers(*server);
  server->set_exit_hook({});
}

int serve_stdio(const RuntimeTuning& tuning) {
  // A write to a closed pipe must fail, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Logging never goes to standard output: that is the protocol channel.
  if (!spdlog::default_logger() || spdlog::default_logger()->name().empty()) {
    auto logger = spdlog::stderr_logger_mt("vandrel");
    logger->set_level(spdlog::level::warn);
    spdlog::set_default_logger(logger);
  }
  auto [out_tx, out_rx] = base::unbounded_channel<OutboundMessage>();
  std::thread writer = spawn_writer(std::move(out_rx), std::make_unique<FdSink>(STDOUT_FILENO));
  auto server = std::make_shared<LspServer>(tuning, OutboundSender(std::move(out_tx)), std::move(writer));
  auto [in_tx, in_rx] = base::bounded_channel<JsonRpcRequest>(kInboundCapacity);
  // Never joined: after `exit` it may still be blocked in a read.
  spawn_reader_thread(std::make_unique<FdSource>(STDIN_FILENO), std::move(in_tx)).detach();
  serve_async(server, std::move(in_rx));
  int status = server->exit_status().value_or(0);
  server.reset(); // teardown: the writer writes what is queued and is joined
  return status;
}

} // namespace vandrel::lsp
