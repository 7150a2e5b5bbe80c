// `run_command_with_timeout`: runs a fully prepared command (program,
// arguments, environment, working directory) under a deadline of whole
// seconds (0: none) and hands back what it wrote, or one line of error text
// ("command failed to start: ...", "command timed out after N seconds",
// "command cancelled"). The child reads the null device, its pipes are
// drained while it runs (a chatty child never stalls), and it runs in a
// process group of its own that ends with it, so nothing it forked
// outlives the call. A non-zero exit is the caller's to judge.
// Stateless; blocks the calling thread; any thread may call it.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "tools/child_process.hpp"

namespace vandrel::tools {

struct CommandOutput {
  int exit_code = 0; // when the child exited
  int signal = 0;    // when a signal ended it (then never successful)
  std::string stdout_text;
  std::string stderr_text;
  bool success() const { return signal == 0 && exit_code == 0; }
};

// `command.stdin_text` is ignored: the child always reads the null device.
base::Result<CommandOutput, std::string> run_command_with_timeout(ChildCommand command, std::uint64_t timeout_secs);

} // namespace vandrel::tools
