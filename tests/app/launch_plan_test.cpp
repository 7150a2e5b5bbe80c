// The launch plan: which action wins, the positional files, the value
// normalisations and the precedence of options, environment and defaults.
#include "app/cli/launch.hpp"
#include "app/cli/run_cli.hpp"
#include "app/cli/tuning.hpp"

#include <gtest/gtest.h>

namespace vandrel::app {
namespace {

// Puts the program name first, since `parse_args` takes a full argument vector. The tests that
// call `parse_args` directly use this; the others go through `plan_of`.
std::vector<std::string> argv(std::initializer_list<std::string> rest) {
  std::vector<std::string> out{"vandrel"};
  out.insert(out.end(), rest);
  return out;
}

// Parses with a fixed environment, empty by default, so variables set on the host can't change a
// result. A parse error is recorded as a failure with its message, but the test goes on with a
// default plan, so later checks in the same case may fail as a consequence.
LaunchPlan plan_of(const std::vector<std::string>& rest, std::map<std::string, std::string, std::less<>> env = {}) {
  std::vector<std::string> args{"vandrel"};
  args.insert(args.end(), rest.begin(), rest.end());
  auto result = parse_args(args, fixed_environment(std::move(env)));
  EXPECT_TRUE(result) << (result ? "" : result.error().display());
  return result ? result.value() : LaunchPlan{};
}

// The winner is decided by a fixed ranking of the actions, not by their order on the command line.
TEST(LaunchPlan, FirstMatchingActionWins) {
  struct Case {
    std::vector<std::string> args;
    LaunchAction action;
  };
  // `--features-json --info` gives Info although it is typed second, and `--log --help` gives
  // Help. `--check-project --log` keeps the default `.`, because a word that looks like an option
  // is not taken as the optional directory. Shell names ignore case, and `PWSH` becomes
  // `powershell`. The first Kestro case spells out the defaults, so changing one has to be
  // repeated here.
  const std::vector<Case> cases = {
      {{}, action::Serve{}},
      {{"--log", "--socket"}, action::Serve{}},
      {{"--health", "--info", "--check", "a.pl"}, action::Health{}},
      {{"--features-json", "--info"}, action::Info{}},
      {{"--check-project"}, action::CheckProject{"."}},
      {{"--check-project", "--log"}, action::CheckProject{"."}},
      {{"--check-project", "lib"}, action::CheckProject{"lib"}},
      {{"--check-project=lib/"}, action::CheckProject{"lib/"}},
      {{"--doctor"}, action::Doctor{"."}},
      {{"--doctor", "ws"}, action::Doctor{"ws"}},
      {{"--completion", "PWSH"}, action::Completion{"powershell"}},
      {{"--completion=Zsh", "--features-json"}, action::Completion{"zsh"}},
      {{"--features-json", "--perltidy-compat-report", "p"}, action::FeaturesJson{}},
      {{"--perltidy-compat-report", "p", "--socket"}, action::PerltidyCompatReport{"p"}},
      {{"--perlcritic-compat-report", "c"}, action::PerlcriticCompatReport{"c"}},
      {{"--kestro-facts", "--socket"},
       action::KestroFacts{"kestro-perl-facts-v1", ".", std::nullopt, std::nullopt,
                           "files,owners,changes,tests,oracles,relations,dynamic_boundaries,verify_commands,"
                           "limitations,provenance",
                           "target/kestro/reports/perl-facts.json"}},
      {{"--kestro-facts", "--kestro-root", "r", "--kestro-base=origin/main", "--kestro-head", "HEAD",
        "--kestro-fact-classes", "tests", "--kestro-out", "o.json", "--kestro-schema", "s"},
       action::KestroFacts{"s", "r", "origin/main", "HEAD", "tests", "o.json"}},
      {{"--log", "--help"}, action::Help{}},
      {{"--version", "--health"}, action::Version{}},
  };
  for (const auto& c : cases) {
    // The index comes from the element's address, so the loop has to bind by reference; with a
    // copy the subtraction would be meaningless.
    EXPECT_EQ(plan_of(c.args).action, c.action) << "case " << (&c - cases.data());
  }
}

TEST(LaunchPlan, FilesAreEverythingFromTheFirstPositional) {
  // Option parsing stops at the first positional: `--log` after `a.pl` is a file name, and the
  // next line checks that logging stays off.
  EXPECT_EQ(plan_of({"--check", "a.pl", "--log", "b.pm"}).files, (std::vector<std::string>{"a.pl", "--log", "b.pm"}));
  EXPECT_FALSE(plan_of({"--check", "a.pl", "--log"}).config.log);
  // `--` ends the options and is itself dropped, which lets a file name start with hyphens.
  EXPECT_EQ(plan_of({"--check", "--", "--x.pl"}).files, (std::vector<std::string>{"--x.pl"}));
  // Repeated files are kept, not merged.
  EXPECT_EQ(plan_of({"--check", "a.pl", "a.pl"}).files.size(), 2u);
  EXPECT_TRUE(plan_of({"--health"}).files.empty());
}

TEST(LaunchPlan, TransportAndPort) {
  EXPECT_EQ(plan_of({}).config.transport, TransportMode::Stdio);
  EXPECT_EQ(plan_of({"--mcp"}).config.transport, TransportMode::Stdio);
  EXPECT_EQ(plan_of({"--socket"}).config.transport, TransportMode::Socket);
  EXPECT_EQ(plan_of({"--socket"}).config.port, kDefaultPort);
  // A port on its own selects the socket transport. Zero is accepted and passed on unchanged
  // instead of being replaced by the default.
  const auto port_only = plan_of({"--port", "0"}).config;
  EXPECT_EQ(port_only.transport, TransportMode::Socket);
  EXPECT_EQ(port_only.port, 0);
  // A leading plus sign is allowed, and 65535 on the next line is the largest port that fits in 16
  // bits.
  EXPECT_EQ(plan_of({"--port", "+80"}).config.port, 80);
  EXPECT_EQ(plan_of({"--port=65535"}).config.port, 65535);
}

TEST(LaunchPlan, ValueNormalisation) {
  // Case is ignored and the underscore spelling is accepted. The lines below add the short names
  // `prod` and `ga`, with white space around them trimmed.
  EXPECT_EQ(plan_of({"--feature-profile", "GA_Lock"}).config.feature_profile, FeatureProfile::GaLock);
  EXPECT_EQ(plan_of({"--feature-profile", " prod "}).config.feature_profile, FeatureProfile::Production);
  EXPECT_EQ(plan_of({"--feature-profile=all"}).config.feature_profile, FeatureProfile::All);
  // Unicode white space is trimmed too (no-break space, ideographic space).
  EXPECT_EQ(plan_of({"--feature-profile", "\u00A0ga\u3000"}).config.feature_profile, FeatureProfile::GaLock);
  EXPECT_EQ(plan_of({"--feature-profile", "auto"}).config.feature_profile, FeatureProfile::Production);
  // `DEFAULT` is another name for the normal runtime mode, just as `full` is for the normal
  // diagnostic mode below.
  EXPECT_EQ(plan_of({"--runtime-mode", "DEFAULT"}).config.runtime_mode, RuntimeMode::Normal);
  EXPECT_EQ(plan_of({"--diagnostic-mode", "Syntax_Only"}).config.diagnostic_mode, DiagnosticMode::SyntaxOnly);
  EXPECT_EQ(plan_of({"--diagnostic-mode", "full"}).config.diagnostic_mode, DiagnosticMode::Normal);
  EXPECT_EQ(plan_of({"--file-watchers", "false"}).config.file_watchers, false);
  // The largest 64-bit unsigned value, 2^64 - 1, has to pass without overflow. One more is tried
  // through the environment in the precedence test and is ignored there.
  EXPECT_EQ(plan_of({"--diagnostic-debounce-ms=18446744073709551615"}).config.diagnostic_debounce_ms,
            18446744073709551615ull);
}

TEST(LaunchPlan, ErrorsKeepTheValueAsTyped) {
  // Trimming and case folding are used for matching only. ` Beta ` matches no profile, and the
  // error has to return it with its spaces and capital letter so the message shows what was typed.
  auto result = parse_args(argv({"--feature-profile", " Beta "}), fixed_environment({}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, LaunchParseError::Kind::InvalidFeatureProfile);
  EXPECT_EQ(result.error().value, " Beta ");
}

using Env = std::map<std::string, std::string, std::less<>>;

TEST(LaunchConfig, EnvironmentOverridesAndPrecedence) {
  // The cases fill these fields by position. `eager` and `watchers` are neighbouring bools, so
  // swapping them in a row would compile without complaint.
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::uint64_t debounce;
    DiagnosticMode mode;
    bool eager;
    bool watchers;
    RuntimeMode runtime;
  };
  using DM = DiagnosticMode;
  using RM = RuntimeMode;
  // Values are settled in layers. With nothing set, the debounce is 250 and everything is on.
  // `VANDREL_E2E=1` switches to the e2e set with debounce 0, and a specific variable then
  // overrides its own value, giving 100. With `--runtime-mode e2e` that 100 is dropped and 0
  // returns, while an explicit 40 beats both. Unusable values such as `3e2`, `-1`, `bogus` or 2^64
  // are ignored without an error, leaving the default.
  const std::vector<Case> cases = {
      {{}, {}, 250, DM::Normal, true, true, RM::Normal},
      {{}, {{"VANDREL_E2E", "1"}}, 0, DM::SyntaxOnly, false, false, RM::E2e},
      {{}, {{"VANDREL_E2E", "off"}}, 250, DM::Normal, true, true, RM::Normal},
      {{}, {{"VANDREL_E2E", " FALSE "}}, 250, DM::Normal, true, true, RM::Normal},
      {{}, {{"VANDREL_E2E", "no"}}, 250, DM::Normal, true, true, RM::Normal},
      {{}, {{"VANDREL_E2E", "   "}}, 250, DM::Normal, true, true, RM::Normal},
      {{}, {{"VANDREL_E2E", "1"}, {"VANDREL_DIAGNOSTIC_DEBOUNCE_MS", "100"}}, 100, DM::SyntaxOnly, false, false, RM::E2e},
      // --runtime-mode discards the environment's four tuning values...
      {{"--runtime-mode", "e2e"}, {{"VANDREL_E2E", "1"}, {"VANDREL_DIAGNOSTIC_DEBOUNCE_MS", "100"}}, 0, DM::SyntaxOnly,
       false, false, RM::E2e},
      // ...and explicit options win over everything.
      {{"--runtime-mode", "e2e", "--diagnostic-debounce-ms", "40"},
       {{"VANDREL_E2E", "1"}, {"VANDREL_DIAGNOSTIC_DEBOUNCE_MS", "100"}}, 40, DM::SyntaxOnly, false, false, RM::E2e},
      {{"--runtime-mode", "normal"}, {{"VANDREL_E2E", "1"}}, 250, DM::Normal, true, true, RM::Normal},
      {{}, {{"VANDREL_FILE_WATCHERS", "off"}}, 250, DM::Normal, true, false, RM::Normal},
      {{}, {{"VANDREL_FILE_WATCHERS", ""}}, 250, DM::Normal, true, true, RM::Normal},
      {{}, {{"VANDREL_EAGER_WORKSPACE_INDEXING", "0"}}, 250, DM::Normal, false, true, RM::Normal},
      {{"--eager-workspace-indexing", "true"}, {{"VANDREL_EAGER_WORKSPACE_INDEXING", "0"}}, 250, DM::Normal, true, true,
       RM::Normal},
      {{}, {{"VANDREL_DIAGNOSTIC_MODE", " Syntax "}}, 250, DM::SyntaxOnly, true, true, RM::Normal},
      {{}, {{"VANDREL_DIAGNOSTIC_MODE", "bogus"}}, 250, DM::Normal, true, true, RM::Normal},
      {{"--diagnostic-mode", "normal"}, {{"VANDREL_DIAGNOSTIC_MODE", "syntax"}}, 250, DM::Normal, true, true, RM::Normal},
      {{}, {{"VANDREL_DIAGNOSTIC_DEBOUNCE_MS", "+300"}}, 300, DM::Normal, true, true, RM::Normal},
      {{}, {{"VANDREL_DIAGNOSTIC_DEBOUNCE_MS", "3e2"}}, 250, DM::Normal, true, true, RM::Normal},
      {{}, {{"VANDREL_DIAGNOSTIC_DEBOUNCE_MS", "-1"}}, 250, DM::Normal, true, true, RM::Normal},
      {{}, {{"VANDREL_DIAGNOSTIC_DEBOUNCE_MS", "18446744073709551616"}}, 250, DM::Normal, true, true, RM::Normal},
      // A value that is not valid UTF-8 counts as unset.
      {{}, {{"VANDREL_E2E", "\xff"}}, 250, DM::Normal, true, true, RM::Normal},
  };
  for (const auto& c : cases) {
    // Every case checks all five values, so a variable that changes a setting other than its own
    // is caught as well.
    const auto config = plan_of(c.args, c.env).config;
    const auto at = "case " + std::to_string(&c - cases.data());
    EXPECT_EQ(config.diagnostic_debounce_ms, c.debounce) << at;
    EXPECT_EQ(config.diagnostic_mode, c.mode) << at;
    EXPECT_EQ(config.eager_workspace_indexing, c.eager) << at;
    EXPECT_EQ(config.file_watchers, c.watchers) << at;
    EXPECT_EQ(config.runtime_mode, c.runtime) << at;
  }
}

TEST(LaunchConfig, HelpAndVersionDoNotReadTheEnvironment) {
  bool read = false;
  // Records any lookup and reports every variable as unset, so parsing continues as in an empty
  // environment.
  const EnvLookup spy = [&](std::string_view) -> std::optional<std::string> {
    read = true;
    return std::nullopt;
  };
  ASSERT_TRUE(parse_args(argv({"--help"}), spy));
  ASSERT_TRUE(parse_args(argv({"--version"}), spy));
  EXPECT_FALSE(read);
  // The counter-check: `--health` does reach the spy. Without it, `read` staying false above could
  // also mean that the lookup was never connected.
  ASSERT_TRUE(parse_args(argv({"--health"}), spy));
  EXPECT_TRUE(read);
}

TEST(EnvTruthy, TheTwoReadersDifferOnBlankAndOff) {
  EXPECT_EQ(tuning_env_truthy(std::nullopt), std::nullopt);
  // For this reader an empty value counts as unset, so the layer below decides.
  EXPECT_EQ(tuning_env_truthy(""), std::nullopt);
  EXPECT_EQ(tuning_env_truthy("off"), false);
  EXPECT_EQ(tuning_env_truthy("YES"), true);
  // One environment for all the launcher checks. `BAD` is not valid UTF-8 and is treated as unset,
  // and ` No ` tests trimming and case folding together.
  const auto env = fixed_environment({{"EMPTY", ""}, {"OFF", "off"}, {"NO", " No "}, {"BAD", "\xff"}, {"ON", "on"}});
  EXPECT_EQ(launcher_env_truthy(env, "UNSET"), std::nullopt);
  EXPECT_EQ(launcher_env_truthy(env, "BAD"), std::nullopt);
  // Here the launcher's reader differs: an empty value is a definite false, and `off`, false for
  // the tuning reader, counts as true. Replacing one reader with the other would change what
  // users' settings mean.
  EXPECT_EQ(launcher_env_truthy(env, "EMPTY"), false);
  EXPECT_EQ(launcher_env_truthy(env, "OFF"), true);
  EXPECT_EQ(launcher_env_truthy(env, "NO"), false);
  EXPECT_EQ(launcher_env_truthy(env, "ON"), true);
}

TEST(ProgramName, IsTheFileStemOfArgumentZero) {
  // Only the last extension goes, so `my.server.bin` gives `my.server`, and the leading dot of
  // `.hidden` does not start an extension. Where no usable name remains, as with no arguments,
  // `/`, `.`, `..` or a name that is not valid UTF-8, the result falls back to `vandrel`.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "vandrel"},
      {{"/usr/local/bin/vandrel.exe"}, "vandrel"},
      {{"tools/my.server.bin"}, "my.server"},
      {{"/"}, "vandrel"},
      {{"."}, "vandrel"},
      {{"dir/.."}, "vandrel"},
      {{".hidden"}, ".hidden"},
      {{"plain"}, "plain"},
      {{"bin/\xff\xfe.x"}, "vandrel"},
  };
  for (const auto& [args, name] : cases) EXPECT_EQ(program_name_from(args), name);
}

} // namespace
} // namespace vandrel::app
