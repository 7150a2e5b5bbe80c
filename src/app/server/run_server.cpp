// Start-up sequence of server mode.
#include "app/server/run_server.hpp"

#include "app/logging/logging.hpp"
#include "app/server_start.hpp"

#include <fmt/format.h>

namespace vandrel::app {

std::string format_banner(std::string_view program_name, TransportMode transport, FeatureProfile profile) {
  return fmt::format("{} v{} starting ({}, {} features)", program_name, VANDREL_VERSION, transport_name(transport),
                     catalog_advertised_feature_ids(profile).size());
}

void write_banner(std::string_view program_name, const LaunchConfig& config, const EnvLookup& env,
                  std::ostream& err) {
  if (env_text(env, "VANDREL_QUIET")) return;
  err << format_banner(program_name, config.transport, config.feature_profile) << '\n';
  err.flush();
}

int run_server(const std::string& program_name, const LaunchConfig& config, const EnvLookup& env,
               std::ostream& err) {
  StartupReport report;
  const LoggingDecision logging = decide_logging(config.log, env);
  if (logging.enabled) init_logging(logging.filter_text, env);
  report.mark("logging_init");
  write_banner(program_name, config, env, err);
  const int status = run_language_server(program_name, config, logging.enabled, std::move(report));
  // The last lines (the shutdown, the settings just applied) are still in
  // the file writer's queue; the process must not end before they are out.
  flush_logs();
  return status;
}

} // namespace vandrel::app
