// Every option's outcome through the real executable: exit status, standard
// output and standard error, including the exact command-line error texts.
#include "run_binary.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace vandrel::app::test {
namespace {

// Loaded while this file's globals are initialised and then shared by both tables. The text
// carries no final line feed of its own as the program prints it, so each expectation appends one.
const std::string kHelp = read_fixture("help_vandrel.txt");

// A command-line error: the message, a line feed, the help text, a line feed.
std::string cli_error(const std::string& message) { return message + "\n" + kHelp + "\n"; }

// The rendered text already ends in a line feed because it closes with kHint, and cli_error adds
// another, so a blank line separates the parser's message from the help text.
std::string parser_error(const std::string& rendered) { return cli_error("Unknown option: " + rendered); }

// Both fragments open with two line feeds, which makes each a paragraph of its own after the
// message. This one ends without a line feed so that kHint can follow it directly.
const std::string kUsage = "\n\nUsage: vandrel [OPTIONS] [FILES]...";
// Closes every parser message in the table. Bad or missing option values are followed by the hint
// alone, while conflicts, repeats and unknown options have kUsage in front of it.
const std::string kHint = "\n\nFor more information, try '--help'.\n";

// One row of the error table. Exit status and standard output are not stored because they are the
// same for every row.
struct ErrorCase {
  // Arguments after the program name, passed on as separate words. An empty string or a blank is
  // therefore a real argument and not a gap.
  std::vector<std::string> args;
  // The complete standard error text, built with cli_error or parser_error, so the help text is
  // part of it.
  std::string stderr_text;
};

class CommandLineErrors : public ::testing::TestWithParam<ErrorCase> {};

// Runs the executable once for each row, so a failure in one row does not hide the others.
TEST_P(CommandLineErrors, PrintMessageAndHelpOnStderrWithStatusOne) {
  const auto& c = GetParam();
  // The environment is given explicitly, so the outcome depends on the arguments and not on the
  // settings of whoever runs the tests.
  const auto run = run_vandrel(c.args, with_env({{"PATH", "/usr/bin:/bin"}}));
  EXPECT_EQ(run.status, 1);
  // Nothing may reach standard output on failure, since a caller could be reading it as protocol
  // data or JSON.
  EXPECT_EQ(run.out, "");
  // Compared as a whole, so even one line feed too many or too few between message, hint and help
  // fails the row.
  EXPECT_EQ(run.err, c.stderr_text);
}

// The rows also fix which complaint wins. In "--port --socket" the second word is an option, so
// the value is missing, while "-1" is taken as the value and fails on its digits. 70000 exceeds
// 65535, the largest 16-bit port, and 18446744073709551616 is 2^64, one above the largest 64-bit
// unsigned number. A bad port is reported even when --help follows. With a bad runtime mode before
// a bad profile, the profile is named, because it is checked first. "--stdio --mcp" counts as
// --stdio given twice, so --mcp acts as another spelling of it.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineErrors,
    ::testing::Values(
        // Pre-checks on the raw arguments.
        ErrorCase{{"--port"}, cli_error("Missing value for --port")},
        ErrorCase{{"--port", "--socket"}, cli_error("Missing value for --port")},
        ErrorCase{{"--port="}, cli_error("Missing value for --port")},
        ErrorCase{{"--port", "-1"}, cli_error("Invalid port value: -1. invalid digit found in string")},
        ErrorCase{{"--port", "+"}, cli_error("Invalid port value: +. invalid digit found in string")},
        ErrorCase{{"--port", ""}, cli_error("Invalid port value: . cannot parse integer from empty string")},
        ErrorCase{{"--port", "70000"}, cli_error("Invalid port value: 70000. number too large to fit in target type")},
        ErrorCase{{"--port=8x"}, cli_error("Invalid port value: 8x. invalid digit found in string")},
        ErrorCase{{"--port", "abc", "--help"}, cli_error("Invalid port value: abc. invalid digit found in string")},
        ErrorCase{{"--completion"}, cli_error("Missing value for --completion")},
        ErrorCase{{"--completion", " bash"},
                  cli_error("Unknown shell:  bash. Supported: bash, zsh, fish, powershell, pwsh")},
        ErrorCase{{"--completion=tcsh"}, cli_error("Unknown shell: tcsh. Supported: bash, zsh, fish, powershell, pwsh")},
        ErrorCase{{"--feature-profile"}, cli_error("Missing value for --feature-profile")},
        ErrorCase{{"--feature-profile="}, cli_error("Missing value for --feature-profile")},
        // Value checks, in the order profile, runtime mode, diagnostic mode.
        ErrorCase{{"--feature-profile", "beta"},
                  cli_error("Invalid feature profile: beta. Supported: auto, ga-lock, ga, ga_lock, prod, production, all")},
        ErrorCase{{"--feature-profile", " "},
                  cli_error("Invalid feature profile:  . Supported: auto, ga-lock, ga, ga_lock, prod, production, all")},
        ErrorCase{{"--runtime-mode", "e2e_mode"}, cli_error("Invalid runtime mode: e2e_mode. Supported: normal, e2e")},
        ErrorCase{{"--health", "--runtime-mode", "fast"}, cli_error("Invalid runtime mode: fast. Supported: normal, e2e")},
        ErrorCase{{"--diagnostic-mode", "partial"},
                  cli_error("Invalid diagnostic mode: partial. Supported: normal, syntax-only")},
        ErrorCase{{"--runtime-mode", "x", "--feature-profile", "y"},
                  cli_error("Invalid feature profile: y. Supported: auto, ga-lock, ga, ga_lock, prod, production, all")},
        // The option parser's own messages.
        ErrorCase{{"--frobnicate"},
                  parser_error("error: unexpected argument '--frobnicate' found\n\n  tip: to pass '--frobnicate' as a "
                               "value, use '-- --frobnicate'" + kUsage + kHint)},
        ErrorCase{{"--prot", "1"},
                  parser_error("error: unexpected argument '--prot' found\n\n  tip: a similar argument exists: '--port'" +
                               kUsage + kHint)},
        ErrorCase{{"--kestro-root"},
                  parser_error("error: a value is required for '--kestro-root <ROOT>' but none was supplied" + kHint)},
        ErrorCase{{"--runtime-mode", "--log"},
                  parser_error("error: a value is required for '--runtime-mode <MODE>' but none was supplied" + kHint)},
        ErrorCase{{"--diagnostic-debounce-ms", "abc"},
                  parser_error("error: invalid value 'abc' for '--diagnostic-debounce-ms <MS>': invalid digit found in string" +
                               kHint)},
        ErrorCase{{"--diagnostic-debounce-ms=18446744073709551616"},
                  parser_error("error: invalid value '18446744073709551616' for '--diagnostic-debounce-ms <MS>': number too "
                               "large to fit in target type" + kHint)},
        ErrorCase{{"--eager-workspace-indexing", "yes"},
                  parser_error("error: invalid value 'yes' for '--eager-workspace-indexing <BOOL>'\n  [possible values: "
                               "true, false]" + kHint)},
        ErrorCase{{"--file-watchers", "TRUE"},
                  parser_error("error: invalid value 'TRUE' for '--file-watchers <BOOL>'\n  [possible values: true, false]" +
                               kHint)},
        ErrorCase{{"--log=yes"},
                  parser_error("error: unexpected value 'yes' for '--log' found; no more were expected" + kUsage + kHint)},
        ErrorCase{{"--log", "--log"},
                  parser_error("error: the argument '--log' cannot be used multiple times" + kUsage + kHint)},
        ErrorCase{{"--stdio", "--mcp"},
                  parser_error("error: the argument '--stdio' cannot be used multiple times" + kUsage + kHint)},
        ErrorCase{{"--stdio", "--socket"},
                  parser_error("error: the argument '--stdio' cannot be used with '--socket'" + kUsage + kHint)},
        ErrorCase{{"--socket", "--mcp"},
                  parser_error("error: the argument '--socket' cannot be used with '--stdio'" + kUsage + kHint)},
        // Asking for stdio and a port at once is refused, not silently served on the socket.
        ErrorCase{{"--stdio", "--port", "9000"},
                  parser_error("error: the argument '--stdio' cannot be used with '--port <PORT>'" + kUsage + kHint)},
        ErrorCase{{"--check", "--check-project"},
                  parser_error("error: the argument '--check' cannot be used with '--check-project [<CHECK_PROJECT>]'" +
                               kUsage + kHint)},
        ErrorCase{{"--doctor", "--check"},
                  parser_error("error: the argument '--doctor [<DOCTOR>]' cannot be used with '--check'" + kUsage + kHint)},
        ErrorCase{{"--kestro-facts", "--check"},
                  parser_error("error: the argument '--kestro-facts' cannot be used with '--check'" + kUsage + kHint)},
        ErrorCase{{"--kestro-facts", "--features-json", "--doctor"},
                  parser_error("error: the argument '--kestro-facts' cannot be used with:\n  --doctor [<DOCTOR>]\n  "
                               "--features-json" + kUsage + kHint)},
        ErrorCase{{"--perltidy-compat-report", "a", "--perlcritic-compat-report", "b"},
                  parser_error("error: the argument '--perltidy-compat-report <PROFILE>' cannot be used with "
                               "'--perlcritic-compat-report <PROFILE>'" + kUsage + kHint)},
        ErrorCase{{"a.pl"},
                  parser_error("error: the following required arguments were not provided:\n  --check\n\nUsage: vandrel "
                               "--check [FILES]..." + kHint)},
        ErrorCase{{"-x"},
                  parser_error("error: unexpected argument '-x' found\n\n  tip: to pass '-x' as a value, use '-- -x'" +
                               kUsage + kHint)},
        ErrorCase{{"--check", "ok.pl", "\xff"},
                  parser_error("error: invalid UTF-8 was detected in one or more arguments" + kUsage + kHint)},
        ErrorCase{{"--kestro-root", "\xff"},
                  parser_error("error: invalid UTF-8 was detected in one or more arguments" + kUsage + kHint)}));

// One row of the success table. Status zero and an empty standard error hold for every row and are
// checked in the test body.
struct OkCase {
  std::vector<std::string> args;
  // The complete standard output, including its final line feed.
  std::string stdout_text;
};

class PrintOnlyOutputs : public ::testing::TestWithParam<OkCase> {};

// The counterpart of the error suite: here the text belongs on standard output and standard error
// has to stay empty.
TEST_P(PrintOnlyOutputs, PrintOnStdoutWithStatusZero) {
  const auto& c = GetParam();
  const auto run = run_vandrel(c.args, with_env({{"PATH", "/usr/bin:/bin"}}));
  // Standard error is attached to the failure message, because an unexpected refusal explains
  // itself there.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, c.stdout_text);
  EXPECT_EQ(run.err, "");
}

// The version macro appears twice, once bare and once with a "v" in front as the tag. Taking it
// from the build keeps this expectation valid when the version changes.
const std::string kVersion = std::string("vandrel ") + VANDREL_VERSION + "\nGit tag: v" + VANDREL_VERSION +
                             "\nParser: vandrel (recursive descent)\n";

// Several rows hold combinations that the error table refuses. A repeated --log is an error there,
// but here --version comes between the two and ends the parse before the second is seen. Likewise
// --stdio with --socket passes once --help stands between them. In "--info --health --check" the
// health line is printed although --info comes first, so the choice follows a fixed order of
// actions.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintOnlyOutputs,
    ::testing::Values(OkCase{{"--health"}, std::string("ok ") + VANDREL_VERSION + "\n"},
                      // The first matching action wins, whatever the order on the line.
                      OkCase{{"--info", "--health", "--check"}, std::string("ok ") + VANDREL_VERSION + "\n"},
                      // Options the action does not use are accepted and ignored.
                      OkCase{{"--socket", "--health"}, std::string("ok ") + VANDREL_VERSION + "\n"},
                      OkCase{{"--help"}, kHelp + "\n"}, OkCase{{"-h"}, kHelp + "\n"},
                      // Help ends the parse: later conflicts are not looked at.
                      OkCase{{"--stdio", "--help", "--socket"}, kHelp + "\n"},
                      OkCase{{"--version"}, kVersion}, OkCase{{"-V"}, kVersion},
                      OkCase{{"--log", "--version", "--log"}, kVersion}));

// Two different names are derived from the same argument zero, and the test covers both.
TEST(CommandLine, ProgramNameComesFromArgumentZero) {
  const auto run = run_vandrel({"--version"}, named("tools/my.server.bin"));
  // Only the first line is compared. The directory and the last extension are dropped, so
  // "tools/my.server.bin" becomes "my.server" and the inner dot survives.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), std::string("my.server ") + VANDREL_VERSION);
  // The parser's usage line names the command by its full file name.
  const auto bad = run_vandrel({"--nope"}, named("tools/my.server.bin"));
  // The directory is dropped here too, but the ".bin" extension stays.
  EXPECT_NE(bad.err.find("Usage: my.server.bin [OPTIONS] [FILES]..."), std::string::npos);
  // The help text that follows the parser message in the same output uses the shortened name
  // instead. The line feeds around the pattern make it match a whole line.
  EXPECT_NE(bad.err.find("\nUsage: my.server [options]\n"), std::string::npos);
}

// --check is accepted by the parser without files, so this refusal comes after parsing and has a
// short usage text of its own in place of the full help.
TEST(CommandLine, CheckWithoutFilesPrintsUsage) {
  const auto run = run_vandrel({"--check"}, with_env({}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // The comparison is exact, which also shows that neither the "Unknown option" prefix nor the
  // help text is added.
  EXPECT_EQ(run.err, "Usage: vandrel --check <file.pl> [file2.pm ...]\nNo files specified.\n");
}

TEST(CommandLine, FeaturesJsonIsOneLineOfJson) {
  // The mixed case and the underscore are deliberate: "GA_Lock" has to be matched without regard
  // to case and reported under the canonical name "ga-lock".
  const auto run = run_vandrel({"--features-json", "--feature-profile", "GA_Lock"}, with_env({}));
  EXPECT_EQ(run.status, 0);
  // This has to stop the test. For an empty string size() - 1 wraps round to npos, which is also
  // what find returns, so the next check would pass on no output at all.
  ASSERT_FALSE(run.out.empty());
  // The first line feed is also the last character, so the document is one line and is properly
  // terminated.
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
  EXPECT_NE(run.out.find("\"profile\":\"ga-lock\""), std::string::npos);
}

} // namespace
} // namespace vandrel::app::test
