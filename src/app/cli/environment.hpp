// Environment access for the front end: a lookup function so tests can hand
// in a fixed map instead of the process environment. Reads only; the process
// environment is read once per lookup and never written.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::app {

// The raw bytes of one variable, or nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Looks variables up in the process environment.
EnvLookup process_environment();
// Looks variables up in a fixed map (tests, embedding).
EnvLookup fixed_environment(std::map<std::string, std::string, std::less<>> vars);

// The variable's value when it is set and valid UTF-8; an invalid value
// counts as unset.
std::optional<std::string> env_text(const EnvLookup& env, std::string_view name);

} // namespace vandrel::app
