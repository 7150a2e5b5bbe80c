// The print-only outputs: --health and --info texts. Pure functions.
#pragma once

#include "app/features/feature_catalog.hpp"

#include <string>
#include <string_view>

namespace vandrel::app {

// "ok <version>", without a line end.
std::string format_health_output(bool colour);
// The --info report; every line ends with a line end.
std::string format_info_output(std::string_view executable, FeatureProfile profile, bool colour);
// The running executable's path (lossy UTF-8), or "<unknown>".
std::string current_executable_text();

} // namespace vandrel::app
