// Log events go to spdlog's default logger, which the start-up code points
// at standard error or the log file; fields are written as key=value.
#include "config/reporting/log.hpp"

#include <spdlog/spdlog.h>

namespace vandrel::config {

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields) {
  spdlog::level::level_enum lvl = spdlog::level::info;
  switch (level) {
  case LogLevel::Trace: lvl = spdlog::level::trace; break;
  case LogLevel::Debug: lvl = spdlog::level::debug; break;
  case LogLevel::Info: lvl = spdlog::level::info; break;
  case LogLevel::Warn: lvl = spdlog::level::warn; break;
  case LogLevel::Error: lvl = spdlog::level::err; break;
  }
  auto* logger = spdlog::default_logger_raw();
  if (logger == nullptr || !logger->should_log(lvl)) return;
  std::string line;
  line.append(target).append(": ").append(message);
  for (const auto& [key, value] : fields) {
    line.append(" ").append(key).append("=").append(value);
  }
  logger->log(lvl, "{}", line);
}

} // namespace vandrel::config
