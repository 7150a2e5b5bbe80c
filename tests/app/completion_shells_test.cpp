// The completion scripts load in the real shells without errors and answer a
// completion request. Each shell is looked up on PATH; a missing shell skips
// its test (scripts/setup-deps installs bash, zsh and fish).
#include "app/cli/completion.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace vandrel::app {
namespace {

struct ShellRun {
  // Stays -1 when the command could not be started or did not exit normally, a value no real exit
  // status can take.
  int status = -1;
  std::string output; // stdout and stderr together
};

// Runs the command through popen, which hands it to sh. The appended redirection joins the two
// streams, so a warning from a completion script shows up in the compared output.
ShellRun shell(const std::string& command) {
  ShellRun run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  // Called only after reading to end of file, since closing the pipe earlier could end the child
  // with SIGPIPE. It also waits for the child and yields its wait status.
  const int status = ::pclose(pipe);
  // Death by a signal has no exit code and is reported as -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// "command -v" is part of sh itself, so the lookup needs no extra tool.
bool have(const std::string& program) { return shell("command -v " + program + " >/dev/null").status == 0; }

std::string script_for(const std::string& name) {
  // The lookup result is dereferenced unchecked, so name has to be a shell that shell_completion
  // knows. The hyphen in "my-ls" tests names that need changing for use in a function.
  return render_shell_completion(*shell_completion(name), "my-ls");
}

TEST(CompletionShells, BashLoadsAndCompletesValues) {
  if (!have("bash")) GTEST_SKIP() << "bash not installed";
  test::TempDir tmp;
  const auto file = tmp.write("my-ls.bash", script_for("bash"));
  // No interactive line editor runs here, so COMP_WORDS and COMP_CWORD are set by hand before
  // calling the function. COMP_CWORD is the index of the word being completed: 2 for "g", 1 for
  // "--che".
  const auto run = shell("bash --norc --noprofile -c 'set -e; source " + file.string() +
                         "; complete -p my-ls; COMP_WORDS=(my-ls --feature-profile g); COMP_CWORD=2; _my_ls; "
                         "echo \"${COMPREPLY[*]}\"; COMP_WORDS=(my-ls --che); COMP_CWORD=1; _my_ls; "
                         "echo \"${COMPREPLY[*]}\"'");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "complete -F _my_ls my-ls\nga-lock ga\n--check --check-project\n");
}

TEST(CompletionShells, ZshLoadsThroughCompinit) {
  if (!have("zsh")) GTEST_SKIP() << "zsh not installed";
  test::TempDir tmp;
  // compinit finds completion functions by file name, so the file needs the leading underscore and
  // a directory on fpath.
  const auto file = tmp.write("functions/_my-ls", script_for("zsh"));
  // With -n zsh only parses the file, which separates syntax errors from loading errors.
  const auto syntax = shell("zsh -f -n " + file.string());
  EXPECT_EQ(syntax.status, 0) << syntax.output;
  EXPECT_EQ(syntax.output, "");
  // -u keeps compinit from stopping to ask about directory ownership, and -d puts its cache in the
  // temporary directory.
  const auto run = shell("zsh -f -c 'fpath=(" + (tmp.path() / "functions").string() +
                         " $fpath); autoload -Uz compinit; compinit -u -d " + (tmp.path() / "zcompdump").string() +
                         "; print -r -- $_comps[my-ls]'");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "_my-ls\n");
}

TEST(CompletionShells, FishLoadsAndCompletes) {
  if (!have("fish")) GTEST_SKIP() << "fish not installed";
  test::TempDir tmp;
  const auto file = tmp.write("my-ls.fish", script_for("fish"));
  // Pointing the home and XDG directories at the temporary directory keeps the user's fish files
  // out of the run.
  const auto run = shell("HOME=" + tmp.str() + " XDG_CONFIG_HOME=" + tmp.str() + " XDG_DATA_HOME=" + tmp.str() +
                         " fish --no-config -c 'source " + file.string() +
                         "; and complete -C\"my-ls --completion \"; and complete -C\"my-ls --feature-p\"'");
  EXPECT_EQ(run.status, 0) << run.output;
  // fish prints each candidate, a tab and its description.
  EXPECT_EQ(run.output,
            "bash\tGenerate shell completions\nfish\tGenerate shell completions\npowershell\tGenerate shell "
            "completions\npwsh\tGenerate shell completions\nzsh\tGenerate shell completions\n"
            "--feature-profile\tSet feature profile\n");
}

} // namespace
} // namespace vandrel::app
