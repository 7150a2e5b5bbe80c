// Process entry for the `vandrel` executable. The command-line front end and
// the server come later; for now it identifies itself and exits.
#include <cstdio>

int main() {
  std::printf("vandrel %s\n", VANDREL_VERSION);
  return 0;
}
