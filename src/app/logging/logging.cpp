// spdlog wiring: a synchronous logger for standard error and an asynchronous
// one (one writer thread, bounded queue, oldest lines dropped when full) for
// the file. The installed state is published once through an atomic pointer
// and never replaced, so readers need no lock.
#include "app/logging/logging.hpp"

#include "app/batch/help_text.hpp"
#include "app/logging/colour.hpp"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace vandrel::app {
namespace {

// Sends events that pass one filter to standard error and, when configured, to a daily file.
// Installation builds the filter, loggers and sink, publishes them through one pointer and then
// routes spdlog's default logger back into log_event, so both ways of logging share the same
// filter and outputs. Before installation, events are dropped. File lines pass through a queue to
// a writer thread, so flush_logs must run before exit to give them time to be written.
struct LoggingState {
  LogFilter filter;
  std::shared_ptr<spdlog::logger> console;
  std::shared_ptr<spdlog::details::thread_pool> file_pool; // the file writer's guard; kept to the end
  std::shared_ptr<DailyFileSink> file_sink;
  std::shared_ptr<spdlog::logger> file;
};

std::atomic<LoggingState*> g_state{nullptr};
std::once_flag g_logging_init;

// The literal Z is true only because the formatter below uses UTC; %^ and %$ bound the coloured
// part, here the level.
constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %v";

std::unique_ptr<spdlog::formatter> utc_formatter() {
  return std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc);
}

// Critical has no level of its own here and folds into Error; anything unlisted becomes Off, which
// the filter refuses.
LogLevel from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
  case spdlog::level::trace: return LogLevel::Trace;
  case spdlog::level::debug: return LogLevel::Debug;
  case spdlog::level::info: return LogLevel::Info;
  case spdlog::level::warn: return LogLevel::Warn;
  case spdlog::level::err:
  case spdlog::level::critical: return LogLevel::Error;
  default: return LogLevel::Off;
  }
}

// Records logged straight through spdlog (by layers below this one, which do
// not know this library) are passed through the filter like our own events,
// with the logger's name as their target.
class ForwardingSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  // log_event writes to the installed loggers and not to spdlog's default logger, so forwarding
  // cannot loop. The null mutex is enough because this method changes no state of the sink, and
  // the sinks behind log_event lock for themselves.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
    log_event(target.empty() ? "vandrel" : target, from_spdlog(msg.level),
              std::string_view(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}
};

spdlog::level::level_enum to_spdlog(LogLevel level) {
  switch (level) {
  case LogLevel::Error: return spdlog::level::err;
  case LogLevel::Warn: return spdlog::level::warn;
  case LogLevel::Info: return spdlog::level::info;
  case LogLevel::Debug: return spdlog::level::debug;
  case LogLevel::Trace: return spdlog::level::trace;
  case LogLevel::Off: break;
  }
  return spdlog::level::off;
}

void install(std::string_view filter_text, const EnvLookup& env, LogClock clock) {
  auto state = std::make_unique<LoggingState>(LoggingState{resolve_log_filter(filter_text, env), {}, {}, {}, {}});
  const bool colour = should_use_ansi(::isatty(STDERR_FILENO) == 1, env);
  std::shared_ptr<spdlog::sinks::sink> stderr_sink;
  if (colour) {
    // The colour decision was made above; automatic mode would test the terminal again and could
    // undo a forced colour.
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::always);
    stderr_sink = sink;
  } else {
    stderr_sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  }
  stderr_sink->set_formatter(utc_formatter());
  state->console = std::make_shared<spdlog::logger>("vandrel", stderr_sink);
  // Lets everything pass, since log_event has already applied the filter; spdlog's default level
  // of info would drop debug and trace lines.
  state->console->set_level(spdlog::level::trace);

  if (auto value = env_text(env, "VANDREL_LOG_FILE")) {
    try {
      if (!clock) clock = [] { return std::chrono::system_clock::now(); };
      auto file_sink = std::make_shared<DailyFileSink>(derive_log_file_settings(*value), std::move(clock));
      file_sink->set_formatter(utc_formatter());
      // The asynchronous logger keeps only a weak reference to its pool, so the state must own the
      // pool for file lines to be written. The 1 is the number of writer threads, which keeps
      // lines in queue order.
      state->file_pool = std::make_shared<spdlog::details::thread_pool>(kLogFileQueueLines, 1);
      state->file = std::make_shared<spdlog::async_logger>("vandrel-file", file_sink, state->file_pool,
                                                           spdlog::async_overflow_policy::overrun_oldest);
      state->file->set_level(spdlog::level::trace);
      state->file_sink = std::move(file_sink);
    } catch (const std::exception&) {
      // No log file: standard error only, silently.
      state->file.reset();
      // Cleared together with the logger, since flush_logs tests only file before it uses
      // file_sink.
      state->file_sink.reset();
      state->file_pool.reset();
    }
  }
  const LogLevel max_level = state->filter.max_level();
  // The release store pairs with the acquire loads in the readers, so a thread that sees the
  // pointer also sees the finished state. It comes before the default logger is switched, or early
  // forwarded records would be dropped.
  g_state.store(state.release(), std::memory_order_release);

  auto forward = std::make_shared<spdlog::logger>("vandrel", std::make_shared<ForwardingSink>());
  // A cheap first cut: spdlog discards records more verbose than any directive allows, and
  // ForwardingSink then applies the exact rule for the target.
  forward->set_level(to_spdlog(max_level));
  spdlog::set_default_logger(std::move(forward));
}

} // namespace

LoggingDecision decide_logging(bool log_flag, const EnvLookup& env) {
  const auto own = env_text(env, "VANDREL_LOG");
  const auto generic = env_text(env, kGenericLogFilterVar);
  LoggingDecision decision;
  decision.enabled = log_flag || own.has_value() || generic.has_value();
  if (!decision.enabled) return decision;
  // VANDREL_LOG is preferred for the text, but resolve_log_filter later consults the generic
  // variable first, so this text takes effect only when that one is unset or does not parse.
  if (own) decision.filter_text = *own;
  else if (generic) decision.filter_text = *generic;
  else decision.filter_text = std::string(kDefaultLogFilter);
  return decision;
}

void init_logging(std::string_view filter_text, const EnvLookup& env, LogClock clock) {
  // A later call leaves the first filter and clock in force. If install throws, the flag stays
  // unset and the next call tries again.
  std::call_once(g_logging_init, [&] { install(filter_text, env, std::move(clock)); });
}

bool logging_active() { return g_state.load(std::memory_order_acquire) != nullptr; }

bool log_enabled(std::string_view target, LogLevel level) {
  const LoggingState* state = g_state.load(std::memory_order_acquire);
  return state != nullptr && state->filter.enabled(target, level);
}

void log_event(std::string_view target, LogLevel level, std::string_view message,
               std::initializer_list<LogField> fields) {
  const LoggingState* state = g_state.load(std::memory_order_acquire);
  // Filtering comes before any text is built, so a refused event costs only the scan of the
  // directives.
  if (state == nullptr || !state->filter.enabled(target, level)) return;
  std::string line;
  line.reserve(target.size() + message.size() + 64);
  line.append(target).append(": ").append(message);
  // Fields follow unquoted in the given order, for example "vandrel: ready port=80".
  for (const auto& [name, value] : fields) line.append(" ").append(name).append("=").append(value);
  const auto spd_level = to_spdlog(level);
  state->console->log(spd_level, line);
  if (state->file) state->file->log(spd_level, line);
}

void flush_logs() {
  const LoggingState* state = g_state.load(std::memory_order_acquire);
  if (state == nullptr) return;
  state->console->flush();
  if (!state->file) return;
  // The writer thread is never joined (the state lives to the end of the
  // process), and the asynchronous flush only queues a request: wait, for a
  // bounded time, until the writer has reached it, so the lines logged
  // before it are on disk when the process exits.
  const std::uint64_t before = state->file_sink->flush_count();
  // The count was read before this request; read afterwards, it could already include this flush
  // and the loop would wait out the full time.
  state->file->flush();
  const auto deadline = std::chrono::steady_clock::now() + kLogFileDrainWait;
  while (state->file_sink->flush_count() == before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void log_server_startup(std::string_view server, TransportMode transport, std::uint16_t port,
                        FeatureProfile profile, const StartupReport& report) {
  const std::string name(server);
  log_event(kLauncherTarget, LogLevel::Info, "server starting",
            {{"server", name}, {"version", VANDREL_VERSION}, {"transport", std::string(transport_name(transport))}});
  if (transport == TransportMode::Socket) {
    log_event(kLauncherTarget, LogLevel::Info, "listening port configured", {{"server", name}, {"port", std::to_string(port)}});
  }
  // log_event would filter this anyway; testing first avoids computing the advertised ids for
  // nothing.
  if (log_enabled(kLauncherTarget, LogLevel::Info)) {
    log_event(kLauncherTarget, LogLevel::Info, "feature profile active",
              {{"server", name},
               {"feature_profile", std::string(feature_profile_name(profile))},
               {"features", std::to_string(catalog_advertised_feature_ids(profile).size())}});
  }
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  if (log_enabled(kLauncherTimingTarget, LogLevel::Debug)) {
    for (const auto& phase : report.phases()) {
      // duration_cast truncates to whole milliseconds, so a phase of 1.9 ms is written as 1.
      log_event(kLauncherTimingTarget, LogLevel::Debug, "startup phase completed",
                {{"startup_phase", phase.name},
                 {"elapsed_ms", std::to_string(duration_cast<milliseconds>(phase.elapsed).count())}});
    }
  }
  log_event(kLauncherTimingTarget, LogLevel::Info, "server startup complete",
            {{"startup_total_ms", std::to_string(duration_cast<milliseconds>(report.total()).count())},
             {"phase_count", std::to_string(report.phases().size())}});
}

} // namespace vandrel::app
