// Feeding a child's standard input: large inputs against children that
// answer while they read, children that never read, and the time limit.
#include "tools/child_process.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vandrel::tools {
namespace {

ChildCommand shell(std::string script, std::optional<std::string> input) {
  ChildCommand cmd;
  cmd.program = "/bin/sh";
  cmd.args = {"-c", std::move(script)};
  cmd.env = {{"PATH", "/usr/bin:/bin"}};
  cmd.stdin_text = std::move(input);
  return cmd;
}

std::string big_text(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text += "line " + std::to_string(i) + " of the input\n";
  return text;
}

TEST(ChildProcessInput, EchoOfAnInputLargerThanThePipesComesBackWhole) {
  // `cat` writes while it still reads: with the input fed before the output
  // is drained, both pipes would fill and the two processes would wait on
  // each other until the time limit.
  const std::string input = big_text(60000); // about 1.3 MB
  const auto r = run_child(shell("cat; echo done >&2", input), std::chrono::seconds(60));
  ASSERT_TRUE(r.success()) << r.error;
  EXPECT_EQ(r.stdout_text.size(), input.size());
  EXPECT_TRUE(r.stdout_text == input);
  EXPECT_EQ(r.stderr_text, "done\n");
}

TEST(ChildProcessInput, ChildThatNeverReadsEndsTheFeedingNotTheServer) {
  // The child exits without reading a byte: writing then fails with a closed
  // pipe, which must neither kill this process nor hide the exit status.
  const auto r = run_child(shell("exec 0<&-; echo bad option >&2; exit 3", big_text(60000)), std::chrono::seconds(60));
  ASSERT_EQ(r.status, ChildRunResult::Status::Exited) << r.error;
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.stderr_text, "bad option\n");
}

TEST(ChildProcessInput, InputIsClosedAfterTheTextAndAbsentInputReadsNothing) {
  // `wc -c` only answers at end of input: the pipe must be closed once fed.
  auto r = run_child(shell("wc -c | tr -d ' '", std::string("abc\xC3\xA9\n")), std::chrono::seconds(20));
  ASSERT_TRUE(r.success()) << r.error;
  EXPECT_EQ(r.stdout_text, "6\n");

  r = run_child(shell("wc -c | tr -d ' '", std::string()), std::chrono::seconds(20));
  ASSERT_TRUE(r.success()) << r.error;
  EXPECT_EQ(r.stdout_text, "0\n");

  r = run_child(shell("wc -c | tr -d ' '", std::nullopt), std::chrono::seconds(20));
  ASSERT_TRUE(r.success()) << r.error;
  EXPECT_EQ(r.stdout_text, "0\n");
}

TEST(ChildProcessInput, ChildThatStopsReadingIsStillKilledAtTheTimeLimit) {
  // Reads nothing and sleeps: the input stays unwritten past the pipe's
  // capacity, and the time limit still ends the child.
  const auto r = run_child(shell("sleep 30", big_text(60000)), std::chrono::milliseconds(300));
  EXPECT_EQ(r.status, ChildRunResult::Status::TimedOut);
}

// Programs are looked up on PATH by name, and looked at directly by path;
// a directory or a missing file is no program.
TEST(CommandExists, ByNameOnThePathOrByItsPath) {
  const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"sh", true}, {"/bin/sh", true}, {"vandrel-no-such-program-x7", false}, {"/nonexistent/sh", false},
      {"/tmp", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(command_exists(c.name), c.exists) << c.name;
}

} // namespace
} // namespace vandrel::tools
