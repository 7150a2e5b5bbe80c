// Hands the launch over to the server runtime: stdio serving, or the
// loopback listener in socket mode, with the start-up and connection events
// logged when logging is on.
#include "app/server_start.hpp"

#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "app/logging/logging.hpp"
#include "lsp/runtime/serving.hpp"

namespace vandrel::app {

namespace {

// Target of the socket events logged directly below; the start-up summary goes through
// log_server_startup instead.
constexpr std::string_view kCliTarget = "vandrel::cli";

// `report` is taken by value and lives in this frame, and the callbacks refer to it and to the
// parameters by reference, so they may run only while serve_stdio has not returned.
int serve_on_stdio(const std::string& program_name, const LaunchConfig& config, bool logging_enabled,
                   StartupReport report) {
  // A phase runs from the previous mark, so after "logging_init" this one also covers writing the
  // banner.
  report.mark("runtime_setup");
  lsp::ConnectionEvents events;
  // Set even with logging off. `started` reads the same report, so "server_construction" shows up
  // in the start-up events only if this callback ran first.
  events.constructed = [&report] { report.mark("server_construction"); };
  if (logging_enabled) {
    events.started = [&] {
      log_server_startup(program_name, config.transport, config.port, config.feature_profile, report);
    };
  }
  return lsp::serve_stdio(config.runtime_tuning(), events);
}

int serve_on_socket(const std::string& program_name, const LaunchConfig& config, bool logging_enabled) {
  auto listener = lsp::TcpListener::bind_loopback(config.port);
  if (!listener) {
    const lsp::ListenError& error = listener.error();
    std::string text;
    switch (error.kind) {
      case lsp::ListenErrorKind::AddressInUse: {
        text = port_in_use_message(config.port);
        // Only the first line names this program; the commands keep the product's.
        const std::string product = "Another instance of vandrel may be running.";
        // Must match the wording of port_in_use_message exactly; if the two drift apart, nothing
        // is found and the text keeps the product's name.
        if (const auto at = text.find(product); at != std::string::npos) {
          text.replace(at, product.size(), fmt::format("Another instance of {} may be running.", program_name));
        }
        break;
      }
      case lsp::ListenErrorKind::Other:
        text = fmt::format(
            "Vandrel could not listen on {}: {}. Try a different port with --port or check firewall settings.",
            lsp::loopback_address_text(config.port), error.message);
        break;
      case lsp::ListenErrorKind::LocalAddress:
        text = fmt::format("Vandrel started but could not determine its listening address: {}.", error.message);
        break;
    }
    // Printed straight to standard error, so the reason for exit status 1 shows even when logging
    // is off.
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return 1;
  }

  lsp::SocketEvents events;
  const std::string server = program_name;
  if (logging_enabled) {
    events.listening = [server](const std::string& address) {
      log_event(kCliTarget, LogLevel::Info, "server listening", {{"server", server}, {"address", address}});
    };
    events.accepted = [server](const std::string& peer) {
      log_event(kCliTarget, LogLevel::Info, "accepted connection", {{"server", server}, {"peer", peer}});
    };
  }
  // Installed whether or not logging is on: log_event discards the event when logging was never
  // set up.
  events.accept_error = [server](const std::string& error) {
    log_event(kCliTarget, LogLevel::Error, "socket accept error", {{"server", server}, {"error", error}});
  };
  events.connection_error = [](std::string_view message, const std::string& error) {
    log_event(kCliTarget, LogLevel::Error, message, {{"error", error}});
  };
  // Each connection reports its own start: only "server_construction".
  events.begin_connection = [server, config, logging_enabled] {
    // Created per connection, so its clock starts here and not at process start. Both callbacks
    // share ownership, which keeps the report alive after this function returns and lets `started`
    // see the phase that `constructed` added.
    auto report = std::make_shared<StartupReport>();
    lsp::ConnectionEvents connection;
    connection.constructed = [report] { report->mark("server_construction"); };
    if (logging_enabled) {
      connection.started = [server, config, report] {
        log_server_startup(server, config.transport, config.port, config.feature_profile, *report);
      };
    }
    return connection;
  };
  // No return statement follows, so this function relies on the call never coming back.
  lsp::serve_socket(std::move(listener).value(), config.runtime_tuning(), std::move(events));
}

} // namespace

std::string port_in_use_message(std::uint16_t port) {
  // The sum is computed as unsigned and cut to 16 bits: port 65530 suggests 65531 and then 4, as
  // 65540 - 65536 = 4.
  const auto plus = [port](unsigned n) { return static_cast<std::uint16_t>(port + n); };
  return fmt::format(
      "Port {} is already in use. Another instance of vandrel may be running.\n"
      "Try a different port:\n"
      "\n"
      "  vandrel --socket --port {}\n"
      "  vandrel --socket --port {}\n"
      "\n"
      "Or stop the existing process using port {}.",
      port, plus(1), plus(10), port);
}

int run_language_server(const std::string& program_name, const LaunchConfig& config, bool logging_enabled,
                        StartupReport report) {
  // The phases gathered so far are dropped here, since each socket connection starts a report of
  // its own.
  if (config.transport == TransportMode::Socket) return serve_on_socket(program_name, config, logging_enabled);
  return serve_on_stdio(program_name, config, logging_enabled, std::move(report));
}

} // namespace vandrel::app
