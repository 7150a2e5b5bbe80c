// The command-line front end: program name, launch plan, the error path and
// the dispatch of the chosen action. Runs once on the main thread.
#pragma once

#include "app/cli/environment.hpp"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::app {

// The file stem of argument 0, or "vandrel".
std::string program_name_from(const std::vector<std::string>& args);

// Runs the whole front end over `args` (argument 0 first); returns the exit
// status. Print-only outputs and results go to `out`, errors to `err`.
int run_cli(const std::vector<std::string>& args, const EnvLookup& env, std::ostream& out, std::ostream& err);

// `run_cli` over the real argument vector, environment and standard streams
// (call after `ensure_standard_descriptors` and `ignore_sigpipe`).
int run(int argc, char** argv);

// Reopens each of descriptors 0, 1 and 2 that is closed on /dev/null;
// aborts when that fails.
void ensure_standard_descriptors();
// Writes to a closed pipe or socket then fail with EPIPE instead of killing
// the process.
void ignore_sigpipe();

} // namespace vandrel::app
