// Runs the built `vandrel` executable with given arguments, environment and
// standard input, and collects its exit status and both output streams.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/test_paths.hpp"

namespace vandrel::app::test {

struct BinaryRun {
  int status = -1;
  std::string out;
  std::string err;
};

struct BinaryOptions {
  std::string argv0 = "vandrel";
  std::map<std::string, std::string> env;  // the whole environment of the child
  std::string cwd;                         // empty: inherit
  std::string stdin_path;                  // empty: /dev/null
  bool close_stdin = false;
  bool close_stdout = false;
  bool close_stderr = false;
  bool stdout_reader_gone = false;         // stdout is a pipe nobody reads: writes raise SIGPIPE
};

// Options with only the environment set.
inline BinaryOptions with_env(std::map<std::string, std::string> env) {
  BinaryOptions options;
  options.env = std::move(env);
  return options;
}
// Options with only argument 0 set.
inline BinaryOptions named(std::string argv0) {
  BinaryOptions options;
  options.argv0 = std::move(argv0);
  return options;
}

BinaryRun run_vandrel(const std::vector<std::string>& args, const BinaryOptions& options = {});

} // namespace vandrel::app::test
