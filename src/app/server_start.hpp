// The one call through which the front end hands over to the language
// server runtime, after logging, the banner and the first start-up phase.
// Main thread only.
#pragma once

#include "app/cli/launch.hpp"
#include "app/logging/startup_report.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace vandrel::app {

// The seven-line text for a port another process holds (no final line
// break); the suggestions are the port plus 1 and plus 10, wrapping at 65535.
std::string port_in_use_message(std::uint16_t port);

// Serves on stdio or the socket as `config` says; returns the exit status.
// `logging_enabled` tells the serving code whether to write its start-up
// and connection events; `report` holds the phases so far ("logging_init").
// In socket mode it returns only when the port cannot be listened on.
int run_language_server(const std::string& program_name, const LaunchConfig& config, bool logging_enabled,
                        StartupReport report);

} // namespace vandrel::app
