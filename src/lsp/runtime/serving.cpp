// Serving loop, stdio serving and socket mode.
#include "lsp/runtime/serving.hpp"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "lsp/protocol/lifecycle/lifecycle_messages.hpp"
#include "lsp/protocol/oversized_frame.hpp"
#include "lsp/runtime/message_class.hpp"
#include "lsp/runtime/scheduler.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/transport/framing.hpp"
#include "lsp/transport/reader_thread.hpp"
#include "lsp/transport/shared_writer.hpp"

namespace vandrel::lsp {

namespace {

// Debounce callbacks hold the server weakly: the server owns the debouncers,
// so a strong reference would keep both alive forever.
void start_debouncers(const std::shared_ptr<LspServer>& server) {
  std::weak_ptr<LspServer> weak = server;
  auto diag = DiagnosticDebouncer::with_interval(std::chrono::milliseconds(server->tuning.diagnostic_debounce_ms),
                                                 [weak](const std::string& uri) {
                                                   auto s = weak.lock();
                                                   if (!s) return;
                                                   {
                                                     // The editor waits for this set: no release of
                                                     // freed memory starts beside it.
                                                     const auto busy = s->core->request_in_flight();
                                                     s->publish_diagnostics(uri);
                                                   }
                                                   // A document has been quiet for the window: the
                                                   // analyses its edits built and dropped are free.
                                                   // Rarely: the pages given back are faulted in again
                                                   // by the next edits, a cost each release pays. Once
                                                   // idle, off this thread: the request an editor sends
                                                   // on seeing the set must not wait for it.
                                                   s->core->release_memory_when_idle(std::chrono::seconds(30));
                                                 });
  auto files = FileWatcherDebouncer::with_interval(std::chrono::milliseconds(500), [weak](std::vector<std::string> uris) {
    if (auto s = weak.lock()) s->handle_watched_file_batch(std::move(uris));
  });
  server->install_debouncers(std::move(diag), std::move(files));
}

// Logging never goes to standard output: in stdio mode that is the protocol.
void use_stderr_logging() {
  if (!spdlog::default_logger() || spdlog::default_logger()->name().empty()) {
    auto logger = spdlog::stderr_logger_mt("vandrel");
    logger->set_level(spdlog::level::warn);
    spdlog::set_default_logger(logger);
  }
}

void report_spawn_failure(const std::system_error& e) {
  std::fprintf(stderr, "failed to spawn thread: %s\n", e.code().message().c_str());
  std::fflush(stderr);
}

// Builds one server state whose writer `start_writer` starts, serves it over
// `input` and lets it go (the teardown writes what is queued); gives the
// status `exit` asked for, if it came. Throws std::system_error when a
// thread cannot be started.
template <class StartWriter>
std::optional<int> run_connection(const RuntimeTuning& tuning, StartWriter start_writer,
                                  std::unique_ptr<ByteSource> input, const ConnectionEvents& events) {
  auto [out_tx, out_rx] = base::unbounded_channel<OutboundMessage>();
  std::thread writer = start_writer(std::move(out_rx));
  auto server = std::make_shared<LspServer>(tuning, OutboundSender(std::move(out_tx)), std::move(writer));
  if (events.constructed) events.constructed();
  auto [in_tx, in_rx] = base::bounded_channel<JsonRpcRequest>(kInboundCapacity);
  // Never joined: after `exit` it may still be blocked in a read.
  spawn_reader_thread(std::move(input), std::move(in_tx)).detach();
  if (events.started) events.started();
  serve_async(server, std::move(in_rx));
  const std::optional<int> status = server->exit_status();
  server.reset(); // teardown: the writer writes what is queued and is joined
  return status;
}

void release_debouncers(LspServer& server) { server.release_debouncers(); }

// One warning per message dropped for its size, so the user learns why a
// file has no diagnostics.
void tell_oversized_frame(LspServer& server, const JsonRpcRequest& notice) {
  const auto bytes = protocol::oversized_frame_bytes(notice);
  if (!bytes) return;
  const auto sent =
      server.outbound.send_notification("window/showMessage", lifecycle::show_message(2, oversized_frame_message(*bytes)));
  if (!sent) spdlog::debug("[vandrel::runtime::serving] Failed to send showMessage error=\"{}\"", sent.error());
}

} // namespace

void serve_async(std::shared_ptr<LspServer> server, base::ChannelReceiver<JsonRpcRequest> inbound) {
  server->set_exit_hook(inbound.closer());
  {
    Scheduler scheduler(server);
    start_debouncers(server);
    while (auto message = inbound.recv()) {
      spdlog::trace("[vandrel::runtime::serving] Received request method={}", message->method);
      if (message->method == kOversizedFrameMethod) {
        tell_oversized_frame(*server, *message);
        continue;
      }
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

int serve_stdio(const RuntimeTuning& tuning, const ConnectionEvents& events) {
  // A write to a closed pipe must fail, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  use_stderr_logging();
  try {
    auto start_writer = [](base::ChannelReceiver<OutboundMessage> rx) {
      return spawn_writer(std::move(rx), std::make_unique<FdSink>(STDOUT_FILENO));
    };
    return run_connection(tuning, start_writer, std::make_unique<FdSource>(STDIN_FILENO), events).value_or(0);
  } catch (const std::system_error& e) {
    report_spawn_failure(e);
    return 1;
  }
}

void serve_connection(std::shared_ptr<SocketHandle> socket, const RuntimeTuning& tuning, const SocketEvents& events) {
  auto copy = socket->duplicate();
  if (!copy) {
    if (events.connection_error) events.connection_error("failed to clone socket stream", copy.error());
    socket->shutdown_both();
    return;
  }
  const ConnectionEvents connection = events.begin_connection ? events.begin_connection() : ConnectionEvents{};
  // The writer writes through the copy, the reader reads the original.
  auto sink = std::make_shared<SharedSink>(std::make_unique<SocketSink>(std::move(copy).value()));
  try {
    auto start_writer = [&sink](base::ChannelReceiver<OutboundMessage> rx) {
      return spawn_writer_shared(std::move(rx), std::move(sink));
    };
    // `exit` ends this connection only: its status is not the process's.
    (void)run_connection(tuning, start_writer, std::make_unique<SocketSource>(socket), connection);
  } catch (const std::system_error& e) {
    report_spawn_failure(e);
    std::_Exit(1);
  }
  // Queued answers are written by now; closing both directions also wakes
  // the reader if it still waits (after `exit`).
  socket->shutdown_both();
}

void serve_socket(TcpListener listener, const RuntimeTuning& tuning, SocketEvents events) {
  std::signal(SIGPIPE, SIG_IGN);
  use_stderr_logging();
  if (events.listening) events.listening(listener.local_address());
  auto shared_events = std::make_shared<const SocketEvents>(std::move(events));
  for (;;) {
    auto accepted = listener.accept();
    if (!accepted) {
      if (shared_events->accept_error) shared_events->accept_error(accepted.error());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (shared_events->accepted) shared_events->accepted(accepted.value().peer);
    try {
      std::thread([socket = std::move(accepted).value().socket, tuning, shared_events] {
        serve_connection(socket, tuning, *shared_events);
      }).detach();
    } catch (const std::system_error& e) {
      report_spawn_failure(e);
      std::_Exit(1);
    }
  }
}

} // namespace vandrel::lsp
