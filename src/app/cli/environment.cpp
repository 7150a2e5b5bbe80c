// Process and fixed-map environment lookups.
#include "app/cli/environment.hpp"

#include "base/utf8.hpp"

#include <cstdlib>
#include <utility>

namespace vandrel::app {

// Puts two sources of variables, the process environment and an owned map, behind one lookup type
// that env_text can filter for valid UTF-8.
EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a view does not promise.
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

EnvLookup fixed_environment(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    // The transparent comparator allows searching by view without building a string.
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

std::optional<std::string> env_text(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || !base::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

} // namespace vandrel::app
