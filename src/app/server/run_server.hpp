// Server start-up up to the runtime: the logging decision and set-up, the
// first start-up phase and the banner on standard error. Main thread only.
#pragma once

#include "app/cli/environment.hpp"
#include "app/cli/launch.hpp"

#include <ostream>
#include <string>
#include <string_view>

namespace vandrel::app {

// "<program> v<version> starting (<mode>, <n> features)".
std::string format_banner(std::string_view program_name, TransportMode transport, FeatureProfile profile);
// Writes the banner line unless VANDREL_QUIET is set (any UTF-8 value).
void write_banner(std::string_view program_name, const LaunchConfig& config, const EnvLookup& env,
                  std::ostream& err);

// Sets up logging when asked, writes the banner, then runs the language
// server; returns the exit status.
int run_server(const std::string& program_name, const LaunchConfig& config, const EnvLookup& env,
               std::ostream& err);

} // namespace vandrel::app
