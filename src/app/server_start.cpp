// Hands the launch over to the server runtime: stdio serving, or the
// loopback listener in socket mode.
#include "app/server_start.hpp"

#include <cstdio>

#include "lsp/runtime/serving.hpp"

namespace vandrel::app {

namespace {

lsp::RuntimeTuning tuning_from(const LaunchConfig& config) {
  lsp::RuntimeTuning tuning;
  tuning.diagnostic_debounce_ms = config.diagnostic_debounce_ms;
  tuning.runtime_mode = config.runtime_mode == RuntimeMode::E2e ? "e2e" : "normal";
  tuning.diagnostic_mode = config.diagnostic_mode == DiagnosticMode::SyntaxOnly ? lsp::DiagnosticMode::SyntaxOnly
                                                                                 : lsp::DiagnosticMode::Normal;
  tuning.eager_workspace_indexing = config.eager_workspace_indexing;
  tuning.file_watchers = config.file_watchers;
  return tuning;
}

} // namespace

int run_language_server(const std::string&, const LaunchConfig& config, bool, StartupReport) {
  if (config.transport == TransportMode::Socket) {
    std::fputs("vandrel: socket mode is not available in this build\n", stderr);
    return 1;
  }
  return lsp::serve_stdio(tuning_from(config));
}

} // namespace vandrel::app
