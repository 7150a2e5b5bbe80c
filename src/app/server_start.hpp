// The one call through which the front end hands over to the language
// server runtime, after logging, the banner and the first start-up phase.
#pragma once

#include "app/cli/launch.hpp"
#include "app/logging/startup_report.hpp"

#include <string>

namespace vandrel::app {

// Serves on stdio or the socket as `config` says; returns the exit status.
// `logging_enabled` tells the serving code whether to write its start-up
// and connection events; `report` holds the phases so far ("logging_init").
int run_language_server(const std::string& program_name, const LaunchConfig& config, bool logging_enabled,
                        StartupReport report);

} // namespace vandrel::app
