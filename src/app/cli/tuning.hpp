// Runtime tuning as the front end reads it: the texts of the runtime and
// diagnostic modes and the two readers of boolean environment values. The
// modes and the tuning record are the server layer's own. Pure.
#pragma once

#include "app/cli/environment.hpp"
#include "lsp/server/runtime_tuning.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vandrel::app {

using lsp::DiagnosticMode;
using lsp::RuntimeMode;
using lsp::RuntimeTuning;
using lsp::runtime_tuning_defaults;

// "normal"/"full" or "syntax"/"syntax-only"/"syntax_only", trimmed and
// ASCII case-insensitive; anything else gives nothing.
std::optional<DiagnosticMode> parse_diagnostic_mode(std::string_view text);
// "normal"/"default" or "e2e", trimmed and case-insensitive.
std::optional<RuntimeMode> parse_runtime_mode(std::string_view text);

// Tuning reading of a value already taken from the environment: none when
// absent or blank; false for "0", "no", "off", "false"; true otherwise.
std::optional<bool> tuning_env_truthy(std::optional<std::string_view> value);
// Launcher reading of a variable (colour variables): none when unset or not
// UTF-8; false when blank or "0", "no", "false"; true otherwise ("off" too).
std::optional<bool> launcher_env_truthy(const EnvLookup& env, std::string_view name);

// Optional "+", then decimal digits only, within 64 bits.
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text);

} // namespace vandrel::app
