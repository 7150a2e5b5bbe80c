// Running the test file a test id names and reading its results: a ".t"
// file under `prove -v` (under a hermetic perl when prove cannot start),
// anything else under a hermetic perl with lib/ on its include path. Every
// run has the runner's 30-second deadline; one past it is killed and
// reported failed. Never an error: a program that cannot start is an
// errored result.
// Stateless; blocks the calling thread while the child runs.
#pragma once

#include <atomic>
#include <filesystem>
#include <string_view>
#include <vector>

#include "config/perl_env/environment.hpp"
#include "ide/testing/tap.hpp"

namespace vandrel::ide::testing {

inline constexpr std::uint64_t kTestTimeoutSecs = 30;

struct TestRunContext {
  std::filesystem::path root;                       // relative paths and lib/ count from here
  const config::Environment* environment = nullptr; // the server's
  const std::atomic<bool>* cancel = nullptr;
};

// The file a test id names: the part before its first "::", a `file` URI
// read as a path (percent escapes decoded), a relative path under `root`.
std::filesystem::path test_file_of(std::string_view test_id, const std::filesystem::path& root);

std::vector<TestResult> run_test(const TestRunContext& context, std::string_view test_id);

} // namespace vandrel::ide::testing
