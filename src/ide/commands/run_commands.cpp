// Running files, subroutines and tests for the commands.
#include "ide/commands/run_commands.hpp"

#include "base/utf8.hpp"
#include "config/perl_env/perl_discovery.hpp"
#include "config/perl_env/perl_oracle_env.hpp"
#include "ide/commands/path_gate.hpp"
#include "tools/command_timeout.hpp"

namespace vandrel::ide::commands {

namespace fs = std::filesystem;

namespace {

// Loads the file, then calls the named subroutine or dies naming it.
constexpr std::string_view kSubroutineScript =
    "\n"
    "            my ($file, $sub) = @ARGV;\n"
    "            do $file;\n"
    "            if (defined &$sub) {\n"
    "                no strict 'refs';\n"
    "                &$sub();\n"
    "            } else {\n"
    "                die \"Subroutine $sub not found\";\n"
    "            }\n"
    "        ";

// A bare name such as "a.pl" has no parent, so the current directory stands in, or "." when even
// that cannot be read.
fs::path working_dir_of(const fs::path& file) {
  if (file.has_parent_path()) return file.parent_path();
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path(".") : cwd;
}

// Builds the command without its arguments, which run_file and run_test_sub assign afterwards. An
// Err here means that no perl was resolved, which is also the case when the context has no config.
base::Result<tools::ChildCommand, std::string> perl_command_for(const RunContext& context, const fs::path& file) {
  const config::Environment no_env;
  const config::Environment& env = context.environment ? *context.environment : no_env;
  std::optional<config::PerlToolchainProfile> perl;
  if (context.config != nullptr) perl = config::PerlToolchainProfile::resolve(*context.config, env);
  if (!perl) {
    return base::Err("Cannot run Perl command for '" + display_path(file) +
                     "': Perl binary could not be resolved from `perl.path` or PATH. Configure `perl.path` to an "
                     "explicit Perl executable; refusing ambient fallback.");
  }
  config::PerlOracleEnv oracle;
  oracle.program = perl->perl;
  oracle.working_dir = working_dir_of(file);
  oracle.timeout = std::chrono::seconds(kRunTimeoutSecs);
  // The config pointer is not null here: `perl` is set only when there was a config to resolve it
  // from.
  oracle.pass_perl5lib = context.config->use_perl5lib;
  oracle.pass_perl5opt = true;
  oracle.pass_local_lib = true;
  tools::ChildCommand command = oracle.into_command(env);
  command.cancel = context.cancel;
  return command;
}

// A program that ran and exited with a failure is still a result, not an Err. Its stderr is kept
// only then; the warnings of a successful run are left out.
CommandRunResult result_of(const tools::CommandOutput& output, std::string extra_key = {}, std::string extra_value = {}) {
  CommandRunResult r;
  r.success = output.success();
  r.output = base::lossy_utf8(output.stdout_text);
  if (!r.success) r.error = base::lossy_utf8(output.stderr_text);
  r.extra_key = std::move(extra_key);
  r.extra_value = std::move(extra_value);
  return r;
}

// For a program that gave no exit status to report: the text goes into `error`, and the extra pair
// names the program.
CommandRunResult launch_failure(std::string program, std::string text) {
  CommandRunResult r;
  r.error = std::move(text);
  r.extra_key = "command";
  r.extra_value = std::move(program);
  return r;
}

// A test runner on the server's PATH with the server's environment.
base::Result<CommandRunResult, std::string> run_test_command(const RunContext& context, const std::string& program,
                                                             const fs::path& file) {
  tools::ChildCommand command;
  command.program = program;
  if (context.environment != nullptr)
    for (const auto& [name, value] : context.environment->vars()) command.env.emplace_back(name, value);
  // prove takes "--" for a test source of its own ("Cannot detect source of
  // '--'"): the runners get the canonical path, which never starts with a
  // dash, after "-v"; perl gets "--" before it.
  if (program != "perl") command.args.push_back("-v");
  else command.args.push_back("--");
  command.args.push_back(file.string());
  command.cancel = context.cancel;
  // The Err below covers runs that did not finish, such as a failed start. A test that fails comes
  // back as a value, and run_tests depends on that difference.
  auto run = tools::run_command_with_timeout(std::move(command), kRunTimeoutSecs);
  if (!run) return base::Err(std::move(run.error()));
  return result_of(run.value(), "command", program);
}

// Tied to the wording of run_command_with_timeout's error. If that prefix changed, run_tests would
// stop at the first runner that cannot start instead of trying the next.
bool could_not_start(const std::string& text) { return text.starts_with("command failed to start"); }

// Without an environment or a PATH the answer is no, which leaves run_tests with perl alone.
bool on_path(const RunContext& context, std::string_view program) {
  if (context.environment == nullptr) return false;
  const auto path = context.environment->raw("PATH");
  return path && !tools::find_on_path(program, *path).empty();
}

} // namespace

// The whole path is searched, folders included, and case counts: /w/tests/helper.pl passes. The
// answer only decides whether yath and prove are considered, since perl is a runner either way.
bool looks_like_test(const fs::path& file) {
  const std::string text = display_path(file);
  return (text.size() >= 2 && text.ends_with(".t")) || text.find("/t/") != std::string::npos ||
         text.find("test") != std::string::npos;
}

// Only an unresolved perl is an Err. A run that could not start or finish comes back as a value
// with its error text, so the caller must look at the result too.
base::Result<CommandRunResult, std::string> run_file(const RunContext& context, const fs::path& file) {
  auto command = perl_command_for(context, file);
  if (!command) return base::Err(std::move(command.error()));
  // The "--" ends perl's own switches, so the next argument is read as the script's path.
  command.value().args = {"--", file.string()};
  auto run = tools::run_command_with_timeout(std::move(command.value()), kRunTimeoutSecs);
  if (!run) return launch_failure("perl", "Failed to run file: " + run.error());
  return result_of(run.value());
}

base::Result<CommandRunResult, std::string> run_test_sub(const RunContext& context, const fs::path& file,
                                                         const std::string& subroutine) {
  auto command = perl_command_for(context, file);
  if (!command) return base::Err(std::move(command.error()));
  // With -e the arguments after "--" become @ARGV, so the subroutine's name reaches the script as
  // data and is not pasted into its code. Perl's `do` searches @INC for a bare relative name, so
  // `file` should be absolute, as a gated path is. A name without a package is looked up in main.
  command.value().args = {"-e", std::string(kSubroutineScript), "--", file.string(), subroutine};
  auto run = tools::run_command_with_timeout(std::move(command.value()), kRunTimeoutSecs);
  if (!run) return launch_failure("perl", "Failed to run test subroutine: " + run.error());
  return result_of(run.value(), "subroutine", subroutine);
}

// Tries yath, then prove, then perl. The list is never empty, because perl is added without a PATH
// check.
CommandRunResult run_tests(const RunContext& context, const fs::path& file) {
  const bool test = looks_like_test(file);
  std::vector<std::string> runners;
  if (test && on_path(context, "yath")) runners.emplace_back("yath");
  if (test && on_path(context, "prove")) runners.emplace_back("prove");
  runners.emplace_back("perl");
  // A runner that started and then failed or hung answers: running the
  // tests again under another runner would only repeat it.
  std::vector<std::string> failures;
  for (const auto& program : runners) {
    auto run = run_test_command(context, program, file);
    // A failing test run also returns here; its failure is the answer.
    if (run) return std::move(run.value());
    failures.push_back(run.error());
    if (!could_not_start(run.error())) break;
  }
  // Reaching this point means that each runner tried has left one failure, so failures[i] belongs
  // to runners[i] and both front() calls have an element. If none of the three starts, the text
  // reads "Failed to run yath: A; prove fallback also failed: B; perl fallback also failed: C".
  const std::string& first = runners.front();
  std::string text = "Failed to run " + first + ": " + failures.front();
  for (std::size_t i = 1; i < failures.size(); ++i) text += "; " + runners[i] + " fallback also failed: " + failures[i];
  return launch_failure(first, text);
}

} // namespace vandrel::ide::commands
