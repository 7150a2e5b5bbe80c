// The timed runner over `run_child`.
#include "tools/command_timeout.hpp"

#include <chrono>

#include "tools/child_lane.hpp"

namespace vandrel::tools {

base::Result<CommandOutput, std::string> run_command_with_timeout(ChildCommand command, std::uint64_t timeout_secs) {
  // A read slot never waits on a child (the commands that run one have
  // runners of their own).
  if (on_read_slot()) return base::Err(std::string("command failed to start: not on a command runner"));
  // The server's standard input may be the protocol stream.
  command.stdin_text.reset();
  command.own_group = true;
  using std::chrono::milliseconds;
  // No deadline: ten years, which the runner's nanosecond clock still counts.
  constexpr std::uint64_t kMaxSecs = 10ull * 365 * 24 * 3600;
  const milliseconds timeout(static_cast<milliseconds::rep>(timeout_secs == 0 || timeout_secs > kMaxSecs
                                                                ? kMaxSecs * 1000
                                                                : timeout_secs * 1000));
  ChildRunResult run = run_child(command, timeout);
  switch (run.status) {
    case ChildRunResult::Status::SpawnFailed:
      return base::Err("command failed to start: " + run.error);
    case ChildRunResult::Status::TimedOut:
      return base::Err("command timed out after " + std::to_string(timeout_secs) + " seconds");
    case ChildRunResult::Status::Signaled:
      if (run.cancelled) return base::Err(std::string("command cancelled"));
      break;
    case ChildRunResult::Status::Exited:
      break;
  }
  if (!run.error.empty()) return base::Err("failed waiting for command: " + run.error);
  return CommandOutput{run.status == ChildRunResult::Status::Exited ? run.exit_code : 0,
                       run.status == ChildRunResult::Status::Signaled ? (run.signal == 0 ? -1 : run.signal) : 0,
                       std::move(run.stdout_text), std::move(run.stderr_text)};
}

} // namespace vandrel::tools
