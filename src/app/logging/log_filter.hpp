// Log filter directives: "level" or "target[=level]" separated by commas;
// levels trace/debug/info/warn/error/off (any case) or 0-5. The most specific
// (longest) matching target wins. Immutable once parsed; safe to share.
#pragma once

#include "app/cli/environment.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::app {

// Ordered by verbosity: an event passes when its level <= the allowed one.
enum class LogLevel { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

class LogFilter {
 public:
  // Nothing when any directive does not parse. "" is a filter that lets
  // nothing through.
  static std::optional<LogFilter> parse(std::string_view text);

  bool enabled(std::string_view target, LogLevel level) const;
  // The most verbose level any directive allows (for a cheap first test).
  LogLevel max_level() const;

 private:
  struct Directive {
    std::string target; // empty: every target
    LogLevel level;
  };
  std::vector<Directive> directives_;
};

std::optional<LogLevel> parse_log_level(std::string_view text);

// The filter in force: the generic filter variable when it parses, else
// `filter_text`, else "info".
LogFilter resolve_log_filter(std::string_view filter_text, const EnvLookup& env);

} // namespace vandrel::app
