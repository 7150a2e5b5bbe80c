// Reading a test program's TAP output: one result per top-level "ok" or
// "not ok" line, named by the file and the rest of the line after the test
// number ("- test_sum"). Indented subtest lines and everything else are
// passed over.
// Pure; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::testing {

enum class TestStatus : std::uint8_t { Passed, Failed, Skipped, Errored };

struct TestResult {
  std::string name;
  TestStatus status = TestStatus::Passed;
  std::optional<std::string> message;  // a failing line, the program's words, a start failure
  std::optional<std::uint64_t> duration_ms; // only on the one result of a whole run
};

std::vector<TestResult> parse_tap(std::string_view file_name, std::string_view output);

} // namespace vandrel::ide::testing
