// A thread marked as a read slot starts no child: the two runners that
// start one for a request refuse there (the last guard behind callers that
// keep to their child-free path), and run it again once the mark is gone.
// The mark is the thread's own: another thread still starts children.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <variant>

#include "tools/child_lane.hpp"
#include "tools/command_timeout.hpp"
#include "tools/subprocess_runtime.hpp"

namespace vandrel::tools {
namespace {

bool runtime_runs() {
  auto runtime = OsSubprocessRuntime::with_timeout(5);
  SubprocessRequest request;
  request.program = "/bin/sh";
  request.args = {"-c", "echo ok"};
  const auto result = std::get<OsSubprocessRuntime>(runtime).run_command(request);
  const auto* out = std::get_if<SubprocessOutput>(&result);
  return out != nullptr && out->stdout_text == "ok\n";
}

bool timed_runs() {
  auto run = run_command_with_timeout(ChildCommand{"/bin/sh", {"-c", "echo ok"}, {}, {}, std::nullopt, nullptr}, 5);
  return run && run.value().stdout_text == "ok\n";
}

TEST(ChildLane, AReadSlotStartsNoChild) {
  EXPECT_FALSE(on_read_slot());
  EXPECT_TRUE(runtime_runs());
  EXPECT_TRUE(timed_runs());
  {
    const ReadSlotScope slot;
    EXPECT_TRUE(on_read_slot());
    {
      const ReadSlotScope nested;
      EXPECT_TRUE(on_read_slot());
    }
    EXPECT_TRUE(on_read_slot());
    EXPECT_FALSE(runtime_runs());
    EXPECT_FALSE(timed_runs());
    bool other_thread = false;
    std::thread([&] { other_thread = !on_read_slot() && timed_runs(); }).join();
    EXPECT_TRUE(other_thread);
  }
  EXPECT_FALSE(on_read_slot());
  EXPECT_TRUE(runtime_runs());
}

} // namespace
} // namespace vandrel::tools
