// The --help and --version texts, tailored to the command name.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace vandrel::app {

// The environment variable that holds a log filter, besides VANDREL_LOG.
inline constexpr std::string_view kGenericLogFilterVar = "SPDLOG_LEVEL";

// The help text, ending with a line feed.
std::string render_help_text(std::string_view program_name);
// Writes the three version lines.
void print_version(std::string_view program_name, std::ostream& out);

} // namespace vandrel::app
