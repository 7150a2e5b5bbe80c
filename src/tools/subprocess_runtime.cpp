// The operating-system runtime over `run_child`.
#include "tools/subprocess_runtime.hpp"

#include "tools/child_lane.hpp"
#include "tools/child_process.hpp"

#include <algorithm>
#include <cctype>

namespace vandrel::tools {

namespace {

// True for an empty string as well, since `all_of` holds on an empty range. The characters are
// taken as unsigned because `isspace` is undefined for negative values.
bool runtime_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

} // namespace

// The constructor is private, so a runtime is first made here and its deadline is at least one
// second.
std::variant<OsSubprocessRuntime, SubprocessError> OsSubprocessRuntime::with_timeout(std::uint64_t timeout_secs) {
  if (timeout_secs == 0) return SubprocessError{SubprocessError::Kind::Invalid, "timeout_secs must be greater than zero"};
  return OsSubprocessRuntime(timeout_secs);
}

SubprocessResult OsSubprocessRuntime::run_command(const SubprocessRequest& request) const {
  using K = SubprocessError::Kind;
  // A read slot never waits on a child; its callers keep to their
  // child-free path there, this refusal is only the last guard.
  if (on_read_slot()) return SubprocessError{K::Start, "Failed to start " + request.program + ": not on a tool runner"};
  if (runtime_blank(request.program)) return SubprocessError{K::Invalid, "program name must not be empty"};
  // Programs receive their name and arguments as C strings, which end at the first NUL: the rest
  // would be cut off silently.
  if (request.program.find('\0') != std::string::npos)
    return SubprocessError{K::Invalid, "program name must not contain NUL bytes"};
  for (const auto& arg : request.args)
    if (arg.find('\0') != std::string::npos) return SubprocessError{K::Invalid, "arguments must not contain NUL bytes"};

  // Filled by position, so the values must follow the field order of `ChildCommand`. `own_group`
  // is not given and stays false.
  ChildCommand command{request.program, request.args, request.env, request.working_dir, request.stdin_text,
                       request.cancel};
  const ChildRunResult run = run_child(command, std::chrono::seconds(timeout_secs_));
  // Must come before the switch: a cancelled run has the status Signaled and would otherwise be
  // returned as ordinary output with code -1.
  if (run.cancelled) return SubprocessError{K::Cancelled, "subprocess cancelled"};
  switch (run.status) {
  case ChildRunResult::Status::SpawnFailed:
    return SubprocessError{K::Start, "Failed to start " + request.program + ": " + run.error};
  case ChildRunResult::Status::TimedOut:
    return SubprocessError{K::TimedOut, "subprocess timed out after " + std::to_string(timeout_secs_) + " seconds"};
  case ChildRunResult::Status::Exited: return SubprocessOutput{run.stdout_text, run.stderr_text, run.exit_code};
  // What the program wrote before the signal is still handed back.
  case ChildRunResult::Status::Signaled: return SubprocessOutput{run.stdout_text, run.stderr_text, -1};
  }
  return SubprocessError{K::Start, "Failed to start " + request.program};
}

} // namespace vandrel::tools
