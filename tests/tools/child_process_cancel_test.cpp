// A child stopped by its caller's cancel flag, and PATH entries that name
// the home directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/temp_dir.hpp"
#include "tools/child_process.hpp"
#include "tools/subprocess_runtime.hpp"

namespace vandrel::tools {
namespace {

// The flag goes up 100 ms into a 30-second sleep, under a 20-second time limit. The 10-second
// bound lies below both, so neither the child's own end nor the time limit could pass for the
// cancellation.
TEST(ChildProcessCancel, ASetFlagKillsTheChildSoon) {
  std::atomic<bool> cancel{false};
  // The command holds only the flag's address, so `cancel` has to outlive both the run and the
  // thread that sets it.
  ChildCommand command{"/bin/sh", {"-c", "sleep 30"}, {{"PATH", "/usr/bin:/bin"}}, {}, std::nullopt, &cancel};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  const auto r = run_child(command, std::chrono::seconds(20));
  stopper.join();
  EXPECT_TRUE(r.cancelled);
  // A cancelled child reports the signal that ended it, not TimedOut; the separate `cancelled`
  // field gives the reason.
  EXPECT_EQ(r.status, ChildRunResult::Status::Signaled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(SubprocessRuntime, RefusalsAndTheirWords) {
  const auto zero = OsSubprocessRuntime::with_timeout(0);
  ASSERT_TRUE(std::holds_alternative<SubprocessError>(zero));
  EXPECT_EQ(std::get<SubprocessError>(zero).message, "timeout_secs must be greater than zero");
  const auto runtime = std::get<OsSubprocessRuntime>(OsSubprocessRuntime::with_timeout(5));
  struct Row {
    SubprocessRequest request;
    std::string message;
  };
  // A name of blanks alone counts as empty. The strings with a NUL are built with their lengths, 5
  // and 3 bytes, because construction from a plain literal would stop at the NUL and leave nothing
  // to refuse.
  const Row rows[] = {
      {{" \t", {}, std::nullopt, {}, {}, nullptr}, "program name must not be empty"},
      {{std::string(" a\0b ", 5), {}, std::nullopt, {}, {}, nullptr}, "program name must not contain NUL bytes"},
      {{"sh", {"-c", std::string("x\0y", 3)}, std::nullopt, {}, {}, nullptr}, "arguments must not contain NUL bytes"},
  };
  for (const auto& row : rows) {
    const auto r = runtime.run_command(row.request);
    ASSERT_TRUE(std::holds_alternative<SubprocessError>(r)) << row.message;
    EXPECT_EQ(std::get<SubprocessError>(r).message, row.message);
  }
  const auto missing = runtime.run_command({"vandrel-no-such-program-x7", {}, std::nullopt, {{"PATH", "/usr/bin"}}, {}, nullptr});
  ASSERT_TRUE(std::holds_alternative<SubprocessError>(missing));
  EXPECT_TRUE(std::get<SubprocessError>(missing).message.starts_with("Failed to start vandrel-no-such-program-x7: "));
  // A non-zero exit is no SubprocessError: the program did start, so its code and output come
  // back.
  const auto exited = runtime.run_command({"/bin/sh", {"-c", "echo out; exit 3"}, std::nullopt, {}, {}, nullptr});
  ASSERT_TRUE(std::holds_alternative<SubprocessOutput>(exited));
  EXPECT_EQ(std::get<SubprocessOutput>(exited).status_code, 3);
  EXPECT_EQ(std::get<SubprocessOutput>(exited).stdout_text, "out\n");
}

TEST(CommandExists, HomeEntriesOnThePath) {
  test_support::TempDir home("vandrel-home");
  const auto program = home.script("bin/vandrel-home-tool-x7", "exit 0\n");
  const char* old_home = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", home.str().c_str(), 1);
  EXPECT_EQ(find_on_path("vandrel-home-tool-x7", "/nonexistent:~/bin"), program);
  EXPECT_TRUE(find_on_path("vandrel-home-tool-x7", "bin").empty()) << "a child never runs from a relative entry";
  // The checks above are EXPECT, not ASSERT, so a failure still reaches this restore. A HOME that
  // was unset is unset again, not left empty.
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
  else ::unsetenv("HOME");
}

} // namespace
} // namespace vandrel::tools
