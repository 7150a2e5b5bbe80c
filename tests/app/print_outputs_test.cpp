// Health, info, help, version and completion texts.
#include "app/batch/help_text.hpp"
#include "app/cli/completion.hpp"
#include "app/cli/print_outputs.hpp"
#include "run_binary.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vandrel::app {
namespace {

// Pins the exact wording of the health, info, help, version and completion texts. Most tests call
// the formatting functions directly and compare with literals; a few run the executable for what
// only a process shows, such as the closing line feed, colour detection and the name it was
// started under. Expected texts take the version from kV, so a version change needs no edits here.
const std::string kV = VANDREL_VERSION;

TEST(Health, PlainAndColoured) {
  // The formatted text has no line feed; the executable adds it, as the checks further down
  // expect.
  EXPECT_EQ(format_health_output(false), "ok " + kV);
  EXPECT_EQ(format_health_output(true), "\x1b[32;1mok\x1b[0m \x1b[1m" + kV + "\x1b[0m");
  // Through the executable: a pipe is not a terminal; FORCE_COLOR overrides that.
  EXPECT_EQ(test::run_vandrel({"--health"}, test::with_env({})).out, "ok " + kV + "\n");
  EXPECT_EQ(test::run_vandrel({"--health"}, test::with_env({{"FORCE_COLOR", "1"}})).out,
            format_health_output(true) + "\n");
}

TEST(Info, CoverageLineIsSelfConsistent) {
  // The percentages are whole numbers: 15/34 is 44.1 % and shows as 44, 14/60 is 23.3 % and shows
  // as 23.
  EXPECT_EQ(format_info_output("/opt/bin/vandrel", FeatureProfile::Production, false),
            "vandrel " + kV + "\nGit tag:          v" + kV +
                "\nParser:           vandrel (recursive descent)\n"
                "Profile:          production\n"
                // Served today: 15 of the 34 capability features.
                "Features:         15/34 active (44%)\n"
                // Notebook sync does not count: 14 of the 60 trackable, 23 %.
                "LSP protocol coverage: 14/60 (23%)\n"
                "Executable:       /opt/bin/vandrel\n"
                "\nTip: run with --log or set VANDREL_LOG=1 for diagnostics\n");
  const std::string ga = format_info_output("<unknown>", FeatureProfile::GaLock, true);
  // rfind with position 0 can match only at the very start, so this is a "starts with" test that
  // does not scan the rest.
  EXPECT_EQ(ga.rfind("\x1b[1mvandrel\x1b[0m " + kV + "\n", 0), 0u);
  EXPECT_NE(ga.find("Profile:          ga-lock\n"), std::string::npos);
  // This profile counts one feature fewer in the total, so the same 15 active ones give 45.5 %,
  // shown as 45: the fraction is cut off, not rounded.
  EXPECT_NE(ga.find("Features:         15/33 active (45%)\n"), std::string::npos);
  EXPECT_NE(ga.find("LSP protocol coverage: 14/60 (23%)\n"), std::string::npos);
  // The two escapes of the first line start at offsets 0 and 11 (4 bytes of escape, then 7 of
  // "vandrel"), so a search from 20 sees only what comes after them.
  EXPECT_EQ(ga.find('\x1b', 20), std::string::npos) << "only the first line is coloured";
}

TEST(Info, ThroughTheExecutable) {
  const auto run = test::run_vandrel({"--info", "--feature-profile", "ga"}, test::with_env({{"NO_COLOR", ""}}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("vandrel " + kV + "\n", 0), 0u);
  EXPECT_NE(run.out.find("Executable:       " + std::string(VANDREL_BINARY) + "\n"), std::string::npos);
  EXPECT_EQ(run.out.back(), '\n');
  // Together with the check above, this demands exactly one line feed at the end.
  EXPECT_NE(run.out.substr(run.out.size() - 2), "\n\n") << "no extra line feed";
}

TEST(HelpText, MatchesTheDocumentedTextAndTakesTheCommandName) {
  const std::string expected = test::read_fixture("help_vandrel.txt");
  EXPECT_EQ(render_help_text("vandrel"), expected);
  const std::string other = render_help_text("plsrv");
  EXPECT_NE(other.find("Usage: plsrv [options]\n       plsrv --check <file.pl>"), std::string::npos);
  EXPECT_NE(other.find("  plsrv --completion bash >> ~/.bashrc"), std::string::npos);
  // The variable prefix and the log filter name are not the command name, so they must survive the
  // substitution.
  EXPECT_NE(other.find("  VANDREL_LOG=1 "), std::string::npos);
  EXPECT_NE(other.find("(e.g. vandrel=debug)"), std::string::npos);
  // The spaces on both sides matter: they catch a leftover command name but not "vandrel=debug".
  EXPECT_EQ(other.find(" vandrel "), std::string::npos);
  // Inserted names are not scanned again.
  const std::string tricky = render_help_text("__VANDREL_COMMAND_NAME__vandrel");
  // The inserted name holds both the placeholder and the default name, so a second pass over the
  // result would change it and this line would not match.
  EXPECT_NE(tricky.find("Usage: __VANDREL_COMMAND_NAME__vandrel [options]"), std::string::npos);
}

TEST(Version, ThreeLines) {
  std::ostringstream out;
  print_version("my-ls", out);
  // Only the first line takes the program name; the parser line says vandrel whatever the command
  // is called.
  EXPECT_EQ(out.str(), "my-ls " + kV + "\nGit tag: v" + kV + "\nParser: vandrel (recursive descent)\n");
}

TEST(Completion, ShellNames) {
  // Case is ignored and pwsh is an alias, but blanks are not trimmed, so " bash" is an unknown
  // shell.
  EXPECT_EQ(normalize_completion_shell("PWSH"), "powershell");
  EXPECT_EQ(normalize_completion_shell("Bash"), "bash");
  EXPECT_EQ(normalize_completion_shell(" bash"), std::nullopt);
  EXPECT_EQ(normalize_completion_shell(""), std::nullopt);
  EXPECT_EQ(shell_completion("tcsh"), std::nullopt);
}

TEST(Completion, ScriptsAreTailoredToTheProgramName) {
  // The result is dereferenced unchecked, which holds only for shell names that shell_completion
  // knows. In bash the hyphen of the program name becomes an underscore in the function name; the
  // zsh function further down keeps it.
  const std::string bash = render_shell_completion(*shell_completion("bash"), "my-ls");
  EXPECT_EQ(bash.rfind("_my_ls() {", 0), 0u);
  EXPECT_NE(bash.find("\ncomplete -F _my_ls my-ls\n"), std::string::npos);
  // 25 is the length of the expected line with its line feed, so the script must end right there.
  // Change both together.
  EXPECT_EQ(bash.substr(bash.size() - 25), "complete -F _my_ls my-ls\n");

  const std::string zsh = render_shell_completion(*shell_completion("zsh"), "my-ls");
  EXPECT_EQ(zsh.rfind("#compdef my-ls\n\n_my-ls() {\n", 0), 0u);
  EXPECT_NE(zsh.find("\n_my-ls \"$@\"\n"), std::string::npos);

  const std::string fish = render_shell_completion(*shell_completion("fish"), "my-ls");
  EXPECT_EQ(fish.rfind("complete -c my-ls -l stdio -d 'Use stdio for communication (default)'\n", 0), 0u);
  EXPECT_NE(fish.find("complete -c my-ls -l completion -x -a 'bash zsh fish powershell pwsh' -d "
                      "'Generate shell completions'\n"),
            std::string::npos);

  const std::string ps = render_shell_completion(*shell_completion("pwsh"), "my-ls");
  EXPECT_EQ(ps.rfind("Register-ArgumentCompleter -Native -CommandName my-ls -ScriptBlock {", 0), 0u);

  // Each script offers the 17 options in order, and no other.
  const std::vector<std::string> options = {
      "--stdio", "--mcp", "--socket", "--port", "--log", "--health", "--info", "--check", "--check-project", "--doctor",
      "--version", "--features-json", "--perltidy-compat-report", "--perlcritic-compat-report", "--feature-profile",
      "--completion", "--help"};
  // zsh writes an option as '--check[ and PowerShell as '--check'. The character after the name
  // keeps --check from matching --check-project.
  for (const std::string& script : {zsh, ps}) {
    std::size_t at = 0;
    for (const auto& option : options) {
      const auto found = script.find("'" + option + (script == zsh ? "[" : "'"), at);
      EXPECT_NE(found, std::string::npos) << option;
      // Searching on from the last hit is what checks the order. After a miss the position stays,
      // so one absent option does not make the following ones fail too.
      if (found != std::string::npos) at = found;
    }
  }
  std::string joined;
  for (const auto& option : options) joined += (joined.empty() ? "" : " ") + option;
  // The closing quote makes this the complete list: an additional option in the bash script would
  // break the match.
  EXPECT_NE(bash.find("opts=\"" + joined + "\""), std::string::npos);
}

TEST(Completion, ThroughTheExecutable) {
  // The program is started under a full path, yet the script must use only its last component.
  // Comparing the whole output also shows that the executable adds nothing to the script.
  auto options = test::named("/usr/bin/my-ls");
  const auto run = test::run_vandrel({"--completion", "bash"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, render_shell_completion(*shell_completion("bash"), "my-ls"));
}

} // namespace
} // namespace vandrel::app
