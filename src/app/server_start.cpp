// Placeholder until the server runtime is part of the build.
#include "app/server_start.hpp"

#include <cstdio>

namespace vandrel::app {

int run_language_server(const std::string&, const LaunchConfig&, bool, StartupReport) {
  std::fputs("vandrel: the language server is not part of this build\n", stderr);
  return 1;
}

} // namespace vandrel::app
