// Runtime tuning: the runtime and diagnostic modes, the defaults each runtime
// mode selects, and the two readers of boolean environment values. Pure.
#pragma once

#include "app/cli/environment.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vandrel::app {

enum class RuntimeMode { Normal, E2e };
enum class DiagnosticMode { Normal, SyntaxOnly };

// "normal"/"full" or "syntax"/"syntax-only"/"syntax_only", trimmed and
// ASCII case-insensitive; anything else gives nothing.
std::optional<DiagnosticMode> parse_diagnostic_mode(std::string_view text);
// "normal"/"default" or "e2e", trimmed and case-insensitive.
std::optional<RuntimeMode> parse_runtime_mode(std::string_view text);

// The four tuning values a runtime mode sets by default.
struct RuntimeTuning {
  std::uint64_t diagnostic_debounce_ms = 250;
  DiagnosticMode diagnostic_mode = DiagnosticMode::Normal;
  bool eager_workspace_indexing = true;
  bool file_watchers = true;
};
RuntimeTuning runtime_tuning_defaults(RuntimeMode mode);

// Tuning reading of a value already taken from the environment: none when
// absent or blank; false for "0", "no", "off", "false"; true otherwise.
std::optional<bool> tuning_env_truthy(std::optional<std::string_view> value);
// Launcher reading of a variable (colour variables): none when unset or not
// UTF-8; false when blank or "0", "no", "false"; true otherwise ("off" too).
std::optional<bool> launcher_env_truthy(const EnvLookup& env, std::string_view name);

// Optional "+", then decimal digits only, within 64 bits.
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text);

} // namespace vandrel::app
