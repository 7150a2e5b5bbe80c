// Process logging: installed at most once by `init_logging` (server mode
// only), then usable from any thread. Events carry a target, a level, a
// message and named fields, and go to standard error and, with
// VANDREL_LOG_FILE, to the daily log file through a bounded background queue.
// Before `init_logging` every event is discarded.
#pragma once

#include "app/cli/environment.hpp"
#include "app/cli/launch.hpp"
#include "app/logging/daily_file_sink.hpp"
#include "app/logging/log_filter.hpp"
#include "app/logging/startup_report.hpp"

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vandrel::app {

inline constexpr std::string_view kLauncherTarget = "vandrel_rs_core::runtime::launcher";
inline constexpr std::string_view kLauncherTimingTarget = "vandrel_rs_core::runtime::launcher::timing";
// Used when only --log switched logging on.
inline constexpr std::string_view kDefaultLogFilter = "vandrel=info,vandrel_rs_core=info,info";
// Lines waiting for the file writer; more are dropped.
inline constexpr std::size_t kLogFileQueueLines = 128000;
// How long an exit waits for the file writer to catch up.
inline constexpr std::chrono::seconds kLogFileDrainWait{5};

using LogField = std::pair<std::string_view, std::string>;

// Whether logging is switched on and with which filter text: VANDREL_LOG,
// then the generic filter variable, then the --log default.
struct LoggingDecision {
  bool enabled = false;
  std::string filter_text;
};
LoggingDecision decide_logging(bool log_flag, const EnvLookup& env);

// Installs logging once per process (later calls do nothing); never fails.
// `clock` dates the log file (tests inject one). Also makes spdlog's default
// logger forward into the same filter and outputs, so layers below this one
// can log with `spdlog::info(...)` (target "vandrel", or a named logger's name).
void init_logging(std::string_view filter_text, const EnvLookup& env, LogClock clock = {});

bool logging_active();
bool log_enabled(std::string_view target, LogLevel level);
// Writes one event when the filter lets it through; fields are formatted as
// name=value after the message.
void log_event(std::string_view target, LogLevel level, std::string_view message,
               std::initializer_list<LogField> fields = {});
// Flushes the standard-error and file outputs and waits (at most
// kLogFileDrainWait) until every line logged before the call is written.
// Called when the process exits.
void flush_logs();

// The start-up events of one served connection.
void log_server_startup(std::string_view server, TransportMode transport, std::uint16_t port,
                        FeatureProfile profile, const StartupReport& report);

} // namespace vandrel::app
