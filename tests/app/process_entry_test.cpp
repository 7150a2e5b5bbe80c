// Process entry and server start-up as a user sees them: closed standard
// descriptors, a vanished stdout reader, the banner and VANDREL_QUIET, and
// the start-up log events.
#include "app/cli/run_cli.hpp"
#include "app/logging/logging.hpp"
#include "app/server/run_server.hpp"
#include "lsp_client.hpp"
#include "run_binary.hpp"
#include "support/served_features.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <climits>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vandrel::app {
namespace {

// Checks what surrounds the real work of the process: standard descriptors at entry, a stdout
// whose reader has gone, the banner and the start-up log. The descriptor test forks and calls
// ensure_standard_descriptors in the child; the tests of the executable go through run_vandrel
// with options that close or break its streams. The log test runs inside this test binary and
// reads the file back, so it relies on flush_logs having returned first.
TEST(ProcessEntry, ClosedStandardDescriptorsAreReopenedOnDevNull) {
  // The closing happens in a child because the test runner needs its own descriptors. The child
  // reports through its exit status and leaves with _exit, which skips exit handlers and the
  // buffers copied from the parent.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(0);
    ::close(1);
    ::close(2);
    ensure_standard_descriptors();
    int bad = 0;
    for (int fd = 0; fd <= 2; ++fd) {
      char target[PATH_MAX] = {};
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      // readlink does not terminate the text it writes, so the string is built from the returned
      // length.
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      // Each wrong descriptor sets one bit: if 0 and 2 are wrong, the status is 1 + 4 = 5.
      if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != "/dev/null") bad |= 1 << fd;
    }
    ::_exit(bad);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The exit status has meaning only after a normal exit; a child killed by a signal has to fail
  // here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bit i set: descriptor i not on /dev/null";
}

TEST(ProcessEntry, TheExecutableRunsWithClosedDescriptors) {
  test::TempDir tmp;
  const auto file = tmp.write("ok.pl", "my $x = 1;\n");
  test::BinaryOptions closed;
  closed.close_stdin = closed.close_stdout = true;
  // Output to a closed stdout goes nowhere; the status still tells the result.
  EXPECT_EQ(test::run_vandrel({"--check", file.string()}, closed).status, 0);
  // With all three descriptors closed the exit status is the only result left, so a failing and a
  // succeeding command are both tried.
  closed.close_stderr = true;
  EXPECT_EQ(test::run_vandrel({"--nope"}, closed).status, 1);
  EXPECT_EQ(test::run_vandrel({"--health"}, closed).status, 0);
}

TEST(ProcessEntry, WritingToAVanishedReaderDoesNotKillTheProcess) {
  test::BinaryOptions gone;
  // Writing to a pipe without a reader raises SIGPIPE, signal 13, whose default action ends the
  // process.
  gone.stdout_reader_gone = true;
  for (const auto& args : std::vector<std::vector<std::string>>{{"--features-json"}, {"--help"}, {"--health"}}) {
    const auto run = test::run_vandrel(args, gone);
    EXPECT_EQ(run.status, 0) << args[0] << " (128+13 would be death by SIGPIPE)";
  }
}

TEST(Banner, NamesProgramVersionModeAndFeatureCount) {
  EXPECT_EQ(format_banner("my.server", TransportMode::Stdio, FeatureProfile::Production),
            std::string("my.server v") + VANDREL_VERSION + vandrel::test::served_banner_tail("stdio"));
  // The second argument of served_banner_tail has to go with the GaLock profile, as the feature
  // count is part of the banner.
  EXPECT_EQ(format_banner("vandrel", TransportMode::Socket, FeatureProfile::GaLock),
            std::string("vandrel v") + VANDREL_VERSION + vandrel::test::served_banner_tail("socket", true));
}

TEST(Banner, WrittenOnStderrUnlessQuiet) {
  const std::string banner = std::string("my.server v") + VANDREL_VERSION + vandrel::test::served_banner_tail("stdio") + "\n";
  struct Case {
    std::map<std::string, std::string> env;
    bool shown;
  };
  // Being set is what counts, not the value: an empty VANDREL_QUIET silences the banner just as
  // "1" does.
  const std::vector<Case> cases = {
      {{}, true},
      {{{"VANDREL_QUIET", ""}}, false},
      {{{"VANDREL_QUIET", "1"}}, false},
      // Not valid UTF-8: counts as unset.
      {{{"VANDREL_QUIET", "\xff"}}, true},
  };
  for (const auto& c : cases) {
    auto options = test::with_env(c.env);
    // The banner says my.server, so the directory and the last extension are removed while the
    // inner dot stays.
    options.argv0 = "tools/my.server.bin";
    const auto run = test::run_vandrel({}, options);
    EXPECT_EQ(run.out, "") << "stdout belongs to the protocol";
    // Compares two booleans, so a banner that shows up when it should be quiet fails as well. Only
    // the start of standard error is looked at; other messages may follow.
    EXPECT_EQ(run.err.rfind(banner, 0) == 0, c.shown) << run.err;
  }
  // A held port makes socket mode stop right after the banner.
  const test::HeldPort held;
  auto socket = test::with_env({});
  const auto run =
      test::run_vandrel({"--socket", "--port", std::to_string(held.port()), "--feature-profile", "ga"}, socket);
  EXPECT_EQ(run.err.rfind(std::string("vandrel v") + VANDREL_VERSION + vandrel::test::served_banner_tail("socket", true) + "\n", 0), 0u);
}

// Installs logging for the rest of this test binary (it is once per process).
TEST(StartupLog, EventsReachTheLogFileWithoutColour) {
  test::TempDir tmp;
  const auto log_path = tmp.path() / "logs" / "server.log";
  // Colour is forced on here so that the check for escape bytes at the end proves something: the
  // file must stay plain even then.
  init_logging("debug", fixed_environment({{"VANDREL_LOG_FILE", log_path.string()}, {"FORCE_COLOR", "1"}}));
  ASSERT_TRUE(logging_active());
  StartupReport report;
  // One marked phase, which is what phase_count=1 expects below.
  report.mark("server_construction");
  log_server_startup("my.server", TransportMode::Socket, 9300, FeatureProfile::GaLock, report);
  spdlog::debug("through spdlog {}", 42);
  spdlog::trace("below the filter");
  // Once flush_logs returns, every line is in the file: an exiting server
  // calls it last, and the writer thread is never joined.
  flush_logs();

  std::filesystem::path file;
  // The file name gets a suffix after "server.log.", so it is found by listing the directory,
  // which is new and should hold just this file.
  for (const auto& entry : std::filesystem::directory_iterator(log_path.parent_path())) file = entry.path();
  ASSERT_FALSE(file.empty());
  std::ifstream in(file);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("through spdlog 42"), std::string::npos) << text;
  EXPECT_EQ(file.filename().string().rfind("server.log.", 0), 0u);
  // Lines with timings stop at the "=", as the measured value differs from run to run.
  const std::vector<std::string> expected = {
      std::string("vandrel_rs_core::runtime::launcher: server starting server=my.server version=") + VANDREL_VERSION +
          " transport=socket",
      "vandrel_rs_core::runtime::launcher: listening port configured server=my.server port=9300",
      "vandrel_rs_core::runtime::launcher: feature profile active server=my.server feature_profile=ga-lock features=" +
          std::to_string(vandrel::test::served_feature_count(true)),
      "vandrel_rs_core::runtime::launcher::timing: startup phase completed startup_phase=server_construction elapsed_ms=",
      "vandrel_rs_core::runtime::launcher::timing: server startup complete startup_total_ms=",
  };
  std::size_t at = 0;
  for (const auto& line : expected) {
    // Starting at the previous hit requires the events in this order. A miss leaves the position
    // alone, so later lines are still checked.
    const auto found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n--- in ---\n" << text;
    if (found != std::string::npos) at = found;
  }
  EXPECT_NE(text.find("phase_count=1"), std::string::npos);
  EXPECT_NE(text.find("vandrel: through spdlog 42"), std::string::npos);
  // The filter is "debug", so the trace message sent above must not reach the file.
  EXPECT_EQ(text.find("below the filter"), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no colour in the file";
}

} // namespace
} // namespace vandrel::app
