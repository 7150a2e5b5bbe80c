// Process entry for the `vandrel` executable: serves LSP on standard input
// and output (the default, or with --stdio). The full command line comes later.
#include <cstdio>
#include <cstring>

#include "lsp/runtime/serving.hpp"

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && std::strcmp(argv[1], "--stdio") != 0)) {
    std::fprintf(stderr, "vandrel %s: usage: vandrel [--stdio]\n", VANDREL_VERSION);
    return 2;
  }
  return vandrel::lsp::serve_stdio(vandrel::lsp::runtime_tuning_from_env());
}
