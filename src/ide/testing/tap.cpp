// The TAP reader.
#include "ide/testing/tap.hpp"

#include "base/utf8.hpp"

namespace vandrel::ide::testing {

namespace {

// What follows the space after the test number: "- name" or "" ("test"
// when the line ends before that space).
std::string rest_after_number(std::string_view after_ok) {
  // From "1 - test_sum" this returns "- test_sum"; from "3" alone, "test".
  const auto space = after_ok.find(' ');
  if (space == std::string_view::npos) return "test";
  return std::string(after_ok.substr(space + 1));
}

} // namespace

std::vector<TestResult> parse_tap(std::string_view file_name, std::string_view output) {
  // The lines below are views into this copy, so it must live through the loop. The conversion
  // also turns invalid bytes into valid UTF-8 before names and messages are made.
  const std::string text = base::lossy_utf8(output);
  std::vector<TestResult> results;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The match starts at the first column and includes the space, which passes over indented
    // subtest lines and a bare "ok".
    if (line.starts_with("ok ")) {
      results.push_back({std::string(file_name) + "::" + rest_after_number(line.substr(3)), TestStatus::Passed,
                         std::nullopt, std::nullopt});
    } else if (line.starts_with("not ok ")) {
      // The whole line is kept as the message, while the name is cut from what follows the prefix.
      results.push_back({std::string(file_name) + "::" + rest_after_number(line.substr(7)), TestStatus::Failed,
                         std::string(line), std::nullopt});
    }
  }
  return results;
}

} // namespace vandrel::ide::testing
