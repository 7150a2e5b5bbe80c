// Stdio serving through the executable, as `make run` starts it: answers on
// standard output, the exit status `exit` decides, the start-up phases when
// logging is on, and the tuning each server state receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/launch.hpp"
#include "app/cli/run_cli.hpp"
#include "lsp_client.hpp"
#include "run_binary.hpp"
#include "support/served_features.hpp"
#include "test_support.hpp"

namespace vandrel::app::test {
namespace {

using nlohmann::json;

// The bytes of one whole client session. Leaving `shutdown` out makes the closing `exit` a
// disorderly one, which changes the status.
std::string session(bool with_shutdown) {
  std::string bytes = frame_message(initialize_request(1));
  if (with_shutdown) bytes += frame_message({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "shutdown"}});
  bytes += frame_message({{"jsonrpc", "2.0"}, {"method", "exit"}});
  return bytes;
}

// The input file lives in `tmp`, which is removed on return; that is late enough because
// `run_vandrel` waits for the child. Passing an empty map gives the child an empty environment,
// not the quiet default.
BinaryRun serve(const std::string& input, std::map<std::string, std::string> env = {{"VANDREL_QUIET", "1"}}) {
  TempDir tmp;
  BinaryOptions options = with_env(std::move(env));
  options.stdin_path = tmp.write("input", input).string();
  return run_vandrel({}, options);
}

TEST(StdioServing, AnswersOnStdoutAndExitDecidesTheStatus) {
  struct Case {
    std::string input;
    int status;
  };
  const std::vector<Case> cases = {
      {session(true), 0},
      {session(false), 1},
      {"", 0}, // input already at its end
  };
  for (const auto& c : cases) {
    const auto run = serve(c.input);
    EXPECT_EQ(run.status, c.status) << run.err;
    // With no request there is no answer, so the checks on the first frame don't apply.
    if (c.input.empty()) {
      EXPECT_EQ(run.out, "");
      continue;
    }
    // Searching backwards from 0 can match only at the very start, so nothing may be printed ahead
    // of the first frame.
    EXPECT_EQ(run.out.rfind("Content-Length: ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(R"("capabilities")"), std::string::npos) << run.out;
  }
}

TEST(StdioServing, LoggingOnReportsTheThreeStartupPhasesInOrder) {
  const auto run = serve(session(true), {{"VANDREL_QUIET", "1"}, {"VANDREL_LOG", "debug"}});
  EXPECT_EQ(run.status, 0);
  // Each search starts where the previous phase was found, so a phase reported too early is missed
  // and the test fails.
  std::size_t at = 0;
  for (const char* phase : {"logging_init", "runtime_setup", "server_construction"}) {
    const auto found = run.err.find(std::string("startup phase completed startup_phase=") + phase, at);
    ASSERT_NE(found, std::string::npos) << phase << "\n" << run.err;
    at = found;
  }
  EXPECT_NE(run.err.find("phase_count=3"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("server starting server=vandrel version=" VANDREL_VERSION " transport=stdio"),
            std::string::npos)
      << run.err;
}

TEST(StdioServing, LoggingOffWritesNothingOfTheReport) {
  const auto run = serve(session(true), {});
  EXPECT_EQ(run.status, 0);
  // Compares the whole stream: with neither variable set, the banner line is all that may appear.
  EXPECT_EQ(run.err, std::string("vandrel v") + VANDREL_VERSION + vandrel::test::served_banner_tail("stdio") + "\n");
}

// Starts no process: `parse_args` gets a made-up environment and the resulting tuning is compared
// as a whole.
TEST(ServerTuning, LaunchConfigReachesTheServerUnchanged) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string, std::less<>> env;
    lsp::RuntimeTuning tuning;
  };
  using lsp::DiagnosticMode;
  using lsp::RuntimeMode;
  // In the last row the debounce is 40 because the argument beats the variable's 900, and the
  // final `false` is the variable's "off" beating the default `true`.
  const std::vector<Case> cases = {
      {{}, {}, {250, RuntimeMode::Normal, DiagnosticMode::Normal, true, true}},
      {{"--runtime-mode", "e2e"}, {}, {0, RuntimeMode::E2e, DiagnosticMode::SyntaxOnly, false, false}},
      {{}, {{"VANDREL_E2E", "1"}}, {0, RuntimeMode::E2e, DiagnosticMode::SyntaxOnly, false, false}},
      // The command line wins over the environment, which wins over defaults.
      {{"--diagnostic-debounce-ms", "40"},
       {{"VANDREL_DIAGNOSTIC_DEBOUNCE_MS", "900"}, {"VANDREL_FILE_WATCHERS", "off"}},
       {40, RuntimeMode::Normal, DiagnosticMode::Normal, true, false}},
  };
  for (const auto& c : cases) {
    // The program name comes first, as in a real argument list, with the case's own arguments
    // after it.
    std::vector<std::string> args{"vandrel"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto plan = parse_args(args, fixed_environment(c.env));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->config.runtime_tuning(), c.tuning) << (c.args.empty() ? "" : c.args[0]);
  }
}

} // namespace
} // namespace vandrel::app::test
