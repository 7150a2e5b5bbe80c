// Process entry of the `vandrel` executable: the descriptor and SIGPIPE
// guarantees first, then the command-line front end.
#include "app/cli/run_cli.hpp"

int main(int argc, char** argv) {
  vandrel::app::ensure_standard_descriptors();
  vandrel::app::ignore_sigpipe();
  return vandrel::app::run(argc, argv);
}
