// Health and info texts.
#include "app/cli/print_outputs.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <system_error>

namespace vandrel::app {

// Builds the health and info texts as strings and leaves the printing to the caller. Escape codes
// are added only when `colour` is set, and each styled part is reset right after it. The
// executable path shown in the info text comes from a separate function that reads it from Linux's
// /proc.
std::string format_health_output(bool colour) {
  if (!colour) return fmt::format("ok {}", VANDREL_VERSION);
  return fmt::format("\x1b[32;1mok\x1b[0m \x1b[1m{}\x1b[0m", VANDREL_VERSION);
}

std::string format_info_output(std::string_view executable, FeatureProfile profile, bool colour) {
  const auto advertised = catalog_advertised_feature_ids(profile).size();
  const auto candidates = catalog_candidate_feature_ids(profile).size();
  // The two ratios have different denominators, candidate features and trackable features, so
  // their percentages need not agree.
  const auto figures = coverage_figures(profile);
  std::string out = colour ? fmt::format("\x1b[1mvandrel\x1b[0m {}\n", VANDREL_VERSION)
                           : fmt::format("vandrel {}\n", VANDREL_VERSION);
  out += fmt::format("Git tag:          v{}\n", VANDREL_VERSION);
  out += "Parser:           vandrel (recursive descent)\n";
  out += fmt::format("Profile:          {}\n", feature_profile_name(profile));
  // Served out of the capability features the profile could advertise.
  const double active = candidates == 0 ? 0.0 : 100.0 * static_cast<double>(advertised) / static_cast<double>(candidates);
  // `std::round` takes halves away from zero before formatting: 1 of 8 is 12.5 and prints as 13%,
  // where the format alone would give 12%.
  out += fmt::format("Features:         {}/{} active ({:.0f}%)\n", advertised, candidates, std::round(active));
  // The coverage line shows the count its percentage is computed from.
  out += fmt::format("LSP protocol coverage: {}/{} ({:.0f}%)\n", figures.advertised_trackable, figures.trackable,
                     static_cast<double>(figures.compliance_percent));
  out += fmt::format("Executable:       {}\n", executable);
  out += "\nTip: run with --log or set VANDREL_LOG=1 for diagnostics\n";
  return out;
}

std::string current_executable_text() {
  std::error_code ec;
  // The error-code overload reports failure without throwing, so an unreadable link yields the
  // placeholder.
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return "<unknown>";
  return base::lossy_utf8(path.string());
}

} // namespace vandrel::app
