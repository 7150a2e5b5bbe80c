// Mode parsing, runtime-mode defaults and the boolean environment readers.
#include "app/cli/tuning.hpp"

#include "base/text.hpp"

#include <limits>

namespace vandrel::app {

// Turns setting texts into typed values, with an empty optional standing for text that names no
// value. The mode and boolean readers trim Unicode white space and lower-case before comparing, so
// " FULL " reads as Normal; the number parser does no trimming. The functions share no state and
// can be called in any order.
std::optional<DiagnosticMode> parse_diagnostic_mode(std::string_view text) {
  const std::string_view trimmed = base::trim(text, base::unicode_white_space);
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = base::ascii_lower(trimmed);
  if (lower == "normal" || lower == "full") return DiagnosticMode::Normal;
  if (lower == "syntax" || lower == "syntax-only" || lower == "syntax_only") return DiagnosticMode::SyntaxOnly;
  return std::nullopt;
}

std::optional<RuntimeMode> parse_runtime_mode(std::string_view text) {
  const std::string_view trimmed = base::trim(text, base::unicode_white_space);
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = base::ascii_lower(trimmed);
  if (lower == "normal" || lower == "default") return RuntimeMode::Normal;
  if (lower == "e2e") return RuntimeMode::E2e;
  return std::nullopt;
}

// Unrecognised text counts as true, so "2" and "disabled" both switch a setting on.
std::optional<bool> tuning_env_truthy(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = base::trim(*value, base::unicode_white_space);
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = base::ascii_lower(trimmed);
  return !(lower == "0" || lower == "no" || lower == "off" || lower == "false");
}

std::optional<bool> launcher_env_truthy(const EnvLookup& env, std::string_view name) {
  const auto value = env_text(env, name);
  if (!value) return std::nullopt;
  const std::string_view trimmed = base::trim(*value, base::unicode_white_space);
  // Blank is false here but absent in tuning_env_truthy, so a caller can tell a variable set to
  // nothing from one that is unset.
  if (trimmed.empty()) return false;
  const std::string lower = base::ascii_lower(trimmed);
  return !(lower == "0" || lower == "no" || lower == "false");
}

std::optional<std::uint64_t> parse_u64_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. With value
    // 1844674407370955161 a next digit 5 gives the maximum and passes, while 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

} // namespace vandrel::app
