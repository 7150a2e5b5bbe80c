// The test runner.
#include "ide/testing/test_runner.hpp"

#include <chrono>

#include "base/uri.hpp"
#include "base/utf8.hpp"
#include "tools/command_timeout.hpp"

namespace vandrel::ide::testing {

namespace fs = std::filesystem;

namespace {

// Resolves a test id to a file, runs that file in a child process and reduces the outcome to test
// results. For a ".t" file run_test tries prove first, then perl if prove cannot start; parsed TAP
// results win, and without them the exit status and captured text make one result. A failed start
// is told from other run errors by the error text alone, so could_not_start depends on the command
// runner's wording. Perl is handed PATH alone, prove the whole environment.
std::vector<std::pair<std::string, std::string>> only_path(const config::Environment* env) {
  std::vector<std::pair<std::string, std::string>> out;
  if (env != nullptr)
    if (auto path = env->raw("PATH")) out.emplace_back("PATH", std::string(*path));
  return out;
}

std::vector<std::pair<std::string, std::string>> whole(const config::Environment* env) {
  std::vector<std::pair<std::string, std::string>> out;
  if (env != nullptr)
    for (const auto& [name, value] : env->vars()) out.emplace_back(name, value);
  return out;
}

tools::ChildCommand command(const TestRunContext& context, std::string program, std::vector<std::string> args,
                            std::vector<std::pair<std::string, std::string>> env) {
  tools::ChildCommand c;
  c.program = std::move(program);
  c.args = std::move(args);
  c.env = std::move(env);
  c.working_dir = context.root;
  c.cancel = context.cancel;
  return c;
}

bool could_not_start(const std::string& text) { return text.starts_with("command failed to start"); }

std::string start_failure_text(const std::string& text) {
  constexpr std::string_view kPrefix = "command failed to start: ";
  return text.starts_with(kPrefix) ? text.substr(kPrefix.size()) : text;
}

} // namespace

fs::path test_file_of(std::string_view test_id, const fs::path& root) {
  // Without "::" find gives npos, and substr then keeps the whole id.
  const std::string_view part = test_id.substr(0, test_id.find("::"));
  fs::path path;
  if (part.starts_with("file://")) {
    auto converted = base::uri_to_fs_path(part);
    path = converted ? *converted : fs::path(std::string(part.substr(7)));
  } else {
    path = fs::path(std::string(part));
  }
  // With root /p, "t/a.t" becomes /p/t/a.t.
  if (path.is_relative() && !root.empty()) path = root / path;
  return path;
}

std::vector<TestResult> run_test(const TestRunContext& context, std::string_view test_id) {
  const fs::path file = test_file_of(test_id, context.root);
  const std::string name = base::lossy_utf8(file.native());
  // Read before the first attempt, so the time reported includes a failed start of prove.
  const auto started = std::chrono::steady_clock::now();
  const auto elapsed_ms = [&] {
    const auto d = std::chrono::steady_clock::now() - started;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
  };
  const bool tap = name.size() >= 2 && name.ends_with(".t");
  base::Result<tools::CommandOutput, std::string> run = base::Err(std::string());
  if (tap) {
    // prove would take a leading "-" for an option; the perl runs put "--" before the name
    // instead.
    const std::string argument = name.starts_with("-") ? "./" + name : name;
    run = tools::run_command_with_timeout(command(context, "prove", {"-v", argument}, whole(context.environment)),
                                          kTestTimeoutSecs);
    // Only a failed start leads to the second run. A timeout or a cancel keeps its error, so a
    // slow test is not run twice.
    if (!run && could_not_start(run.error()))
      run = tools::run_command_with_timeout(command(context, "perl", {"--", name}, only_path(context.environment)),
                                            kTestTimeoutSecs);
  } else {
    run = tools::run_command_with_timeout(
        command(context, "perl", {"-Ilib", "--", name}, only_path(context.environment)), kTestTimeoutSecs);
  }
  if (!run) {
    // Could not start: errored. Killed at the deadline or cancelled: failed,
    // with the runner's words.
    if (could_not_start(run.error()))
      return {{name, TestStatus::Errored, "Failed to run test: " + start_failure_text(run.error()), elapsed_ms()}};
    return {{name, TestStatus::Failed, run.error(), elapsed_ms()}};
  }
  const auto& output = run.value();
  if (tap) {
    // Output that yields no TAP results falls through to the exit status below.
    auto results = parse_tap(name, output.stdout_text);
    if (!results.empty()) return results;
  }
  // Standard error comes first; standard output stands in only for a file that is not ".t".
  std::optional<std::string> message;
  if (!output.stderr_text.empty()) message = base::lossy_utf8(output.stderr_text);
  else if (!tap && !output.stdout_text.empty()) message = base::lossy_utf8(output.stdout_text);
  return {{name, output.success() ? TestStatus::Passed : TestStatus::Failed, std::move(message), elapsed_ms()}};
}

} // namespace vandrel::ide::testing
