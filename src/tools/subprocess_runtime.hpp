// One blocking operation, `run_command`, behind an interface so a caller
// (the external critic) can be handed another implementation in tests.
// `OsSubprocessRuntime` checks the name and arguments and runs the program
// through `run_child` (no shell) under a deadline of whole seconds.
// Stateless: one instance may be shared by several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel::tools {

struct SubprocessOutput {
  std::string stdout_text;
  std::string stderr_text;
  int status_code = 0; // the exit code, or -1 when a signal ended the program
};

struct SubprocessError {
  enum class Kind : std::uint8_t { Invalid, Start, TimedOut, Cancelled };
  Kind kind = Kind::Invalid;
  std::string message; // the whole user-facing text
};

struct SubprocessRequest {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> stdin_text; // none: the null device
  std::vector<std::pair<std::string, std::string>> env; // the child's whole environment
  std::filesystem::path working_dir;                    // empty: the server's
  const std::atomic<bool>* cancel = nullptr;
};

using SubprocessResult = std::variant<SubprocessOutput, SubprocessError>;

class SubprocessRuntime {
public:
  virtual ~SubprocessRuntime() = default;
  virtual SubprocessResult run_command(const SubprocessRequest& request) const = 0;
};

class OsSubprocessRuntime final : public SubprocessRuntime {
public:
  // `timeout_secs` 0 is refused: "timeout_secs must be greater than zero".
  static std::variant<OsSubprocessRuntime, SubprocessError> with_timeout(std::uint64_t timeout_secs);
  SubprocessResult run_command(const SubprocessRequest& request) const override;
  std::uint64_t timeout_secs() const { return timeout_secs_; }

private:
  explicit OsSubprocessRuntime(std::uint64_t timeout_secs) : timeout_secs_(timeout_secs) {}
  std::uint64_t timeout_secs_;
};

} // namespace vandrel::tools
