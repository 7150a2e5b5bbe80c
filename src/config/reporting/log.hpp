// Structured log events of the configuration layer: a target (the emitting
// module's path), a message and named fields, handed to the process logger.
// Safe from any thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vandrel::config {

enum class LogLevel { Trace, Debug, Info, Warn, Error };

using LogField = std::pair<std::string_view, std::string>;

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {});

} // namespace vandrel::config
