// Directive parsing and matching.
#include "app/logging/log_filter.hpp"

#include "app/batch/help_text.hpp"
#include "base/text.hpp"

namespace vandrel::app {

// Parses comma-separated directives into a list and decides whether an event passes by picking the
// directive that fits its target best. Levels are compared as integers, so a larger number lets
// more through. Parsing is all or nothing, which lets the resolver fall back from the generic
// variable to the given text and then to "info".
std::optional<LogLevel> parse_log_level(std::string_view text) {
  const std::string lower = base::ascii_lower(text);
  if (lower == "off" || lower == "0") return LogLevel::Off;
  if (lower == "error" || lower == "1") return LogLevel::Error;
  if (lower == "warn" || lower == "2") return LogLevel::Warn;
  if (lower == "info" || lower == "3") return LogLevel::Info;
  if (lower == "debug" || lower == "4") return LogLevel::Debug;
  if (lower == "trace" || lower == "5") return LogLevel::Trace;
  return std::nullopt;
}

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  LogFilter filter;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    // Without another comma the position moves one past the end, which stops the loop.
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    // Empty parts are skipped, so "info," equals "info" and "" yields no directives.
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_log_level(part)) {
        filter.directives_.push_back({{}, *level});
      } else {
        if (part.find_first_of(" \t[]{}") != std::string_view::npos) return std::nullopt;
        // A bare word that is no level is a target, allowed at the most verbose level.
        filter.directives_.push_back({std::string(part), LogLevel::Trace});
      }
      continue;
    }
    const std::string_view target = part.substr(0, eq);
    const auto level = parse_log_level(part.substr(eq + 1));
    if (target.empty() || !level || target.find_first_of(" \t[]{}=") != std::string_view::npos) return std::nullopt;
    filter.directives_.push_back({std::string(target), *level});
  }
  return filter;
}

bool LogFilter::enabled(std::string_view target, LogLevel level) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    // A plain prefix test: "lsp" also matches "lspx".
    if (!target.starts_with(d.target)) continue;
    // Using >= lets the later of two equally long targets win, so "info,debug" allows debug.
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  // An event that no directive matches is dropped.
  return best != nullptr && level != LogLevel::Off && static_cast<int>(level) <= static_cast<int>(best->level);
}

LogLevel LogFilter::max_level() const {
  LogLevel max = LogLevel::Off;
  for (const auto& d : directives_) {
    if (static_cast<int>(d.level) > static_cast<int>(max)) max = d.level;
  }
  return max;
}

LogFilter resolve_log_filter(std::string_view filter_text, const EnvLookup& env) {
  if (auto generic = env_text(env, kGenericLogFilterVar)) {
    if (auto filter = LogFilter::parse(*generic)) return *filter;
  }
  if (auto filter = LogFilter::parse(filter_text)) return *filter;
  return *LogFilter::parse("info");
}

} // namespace vandrel::app
