// Running one child program with exactly the environment it is given (the
// server's own is never inherited), standard input from /dev/null or from a
// given text, output captured through pipes and a hard time limit after which
// it is killed.
// Stateless: any thread may run children at the same time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace vandrel::tools {

struct ChildCommand {
  std::string program; // a path, or a bare name looked up on the child's PATH
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env; // the child's whole environment, in order
  std::filesystem::path working_dir;
  // Fed to the child's standard input, which is then closed; none: the
  // child reads /dev/null. A child that stops reading early (closes its end)
  // only ends the feeding: its exit status tells what happened.
  std::optional<std::string> stdin_text;
  // Set by another thread to stop the child early (a newer run supersedes
  // it): it is killed and reaped at the next look, and the result says so.
  const std::atomic<bool>* cancel = nullptr;
  // Starts the child as the leader of a process group of its own, and ends
  // the whole group when the child ends or is killed: a test's forked
  // helpers never outlive its run.
  bool own_group = false;
};

struct ChildRunResult {
  enum class Status : std::uint8_t { Exited, Signaled, TimedOut, SpawnFailed };
  Status status = Status::SpawnFailed;
  int exit_code = 0;   // when Exited
  int signal = 0;      // when Signaled
  std::string stdout_text;
  std::string stderr_text;
  std::string error;   // when SpawnFailed: why
  bool cancelled = false; // killed because `cancel` was set (status Signaled)
  bool success() const { return status == Status::Exited && exit_code == 0; }
};

// Starts the command and waits, looking every 20 ms, until it exits,
// `timeout` has passed since the start or `cancel` is set; then it is
// killed (SIGKILL) and reaped. At most `output_limit` bytes of each stream are kept. The input
// text is written in the same loop that drains the output, so a child that
// writes before it has read everything can never deadlock against us.
ChildRunResult run_child(const ChildCommand& command, std::chrono::milliseconds timeout,
                         std::size_t output_limit = 16u << 20);

// The executable `name` on a PATH value (absolute directories, and "~" for
// the home directory; relative entries are skipped: a child never runs a
// program a checkout provides); empty when none is found.
std::filesystem::path find_on_path(std::string_view name, std::string_view path_value);

// True when `name` names an executable program: looked up on the process's
// PATH ("~" is the home directory, a relative entry counts from the current
// directory), or looked at directly when it holds a `/`.
bool command_exists(std::string_view name);

} // namespace vandrel::tools
