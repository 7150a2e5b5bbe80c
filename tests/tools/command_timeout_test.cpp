// The timed command runner: what a child's end, a deadline, a missing
// program and hostile children (a reader of standard input, a flood of
// output, a forked helper that stays behind) come back as.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"
#include "tools/command_timeout.hpp"

namespace vandrel::tools {
namespace {

ChildCommand shell(std::string script) {
  return ChildCommand{"/bin/sh", {"-c", std::move(script)}, {{"PATH", "/usr/bin:/bin"}}, {}, std::nullopt, nullptr};
}

TEST(RunCommandWithTimeout, OutcomesAndTheirTexts) {
  auto exited = run_command_with_timeout(shell("echo out; echo err >&2; exit 3"), 30);
  ASSERT_TRUE(exited);
  EXPECT_FALSE(exited.value().success());
  EXPECT_EQ(exited.value().exit_code, 3);
  EXPECT_EQ(exited.value().stdout_text, "out\n");
  EXPECT_EQ(exited.value().stderr_text, "err\n");

  auto killed = run_command_with_timeout(shell("sleep 10"), 1);
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error(), "command timed out after 1 seconds");

  // No deadline: the child runs to its end.
  auto unbounded = run_command_with_timeout(shell("sleep 1; echo done"), 0);
  ASSERT_TRUE(unbounded);
  EXPECT_TRUE(unbounded.value().success());
  EXPECT_EQ(unbounded.value().stdout_text, "done\n");

  auto missing = run_command_with_timeout(ChildCommand{"/nonexistent/program", {}, {}, {}, std::nullopt, nullptr}, 5);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("command failed to start: No such file or directory", 0), 0u) << missing.error();

  auto signalled = run_command_with_timeout(shell("kill -9 $$"), 5);
  ASSERT_TRUE(signalled);
  EXPECT_FALSE(signalled.value().success());
  EXPECT_EQ(signalled.value().signal, SIGKILL);
}

TEST(RunCommandWithTimeout, HostileChildren) {
  // Standard input is the null device even when the caller set a text.
  auto in = shell("read line && echo got || echo eof");
  in.stdin_text = "typed\n";
  auto reader = run_command_with_timeout(in, 10);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader.value().stdout_text, "eof\n");

  // A megabyte of output is drained while the child writes it.
  auto flood = run_command_with_timeout(shell("head -c 1048576 /dev/zero"), 10);
  ASSERT_TRUE(flood);
  EXPECT_EQ(flood.value().stdout_text.size(), 1048576u);

  // A helper forked into the background ends with the child's run.
  test_support::TempDir dir;
  const auto pid_file = dir.path() / "helper.pid";
  auto forker = run_command_with_timeout(shell("sleep 60 & echo $! > '" + pid_file.string() + "'; echo parent"), 10);
  ASSERT_TRUE(forker);
  EXPECT_EQ(forker.value().stdout_text, "parent\n");
  std::ifstream in_pid(pid_file);
  pid_t helper = 0;
  in_pid >> helper;
  ASSERT_GT(helper, 0);
  // Killed by the runner; its parent (init or a subreaper) reaps it soon.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
    std::string fields;
    std::getline(stat, fields);
    const auto close = fields.rfind(')');
    gone = !stat || (close != std::string::npos && close + 2 < fields.size() && fields[close + 2] != 'S' &&
                     fields[close + 2] != 'R');
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "the forked helper is still running";
}

} // namespace
} // namespace vandrel::tools
