// The perltidy runner: its argument list, its error texts, and runs of
// stand-in programs and of the real perltidy.
#include "ide/format/perltidy_runner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "temp_scripts.hpp"

namespace vandrel::ide::format {
namespace {

using Args = std::vector<std::string>;

// Sets only the two indentation fields. The white-space options keep their initial values, so a
// difference in the arguments comes from the indentation alone.
FormattingOptions indentation(std::uint32_t tab_size, bool insert_spaces) {
  FormattingOptions o;
  o.tab_size = tab_size;
  o.insert_spaces = insert_spaces;
  return o;
}

// What `build_perltidy_config` gives with the default settings.
PerlTidyConfig default_settings() {
  // Each of these fields is set on purpose: an unset field generates no option, while a set one
  // may. A default-constructed configuration yields just `--iterations=4` before the indentation,
  // but this one also yields the width, brace and else options.
  PerlTidyConfig c;
  c.maximum_line_length = 80;
  c.indent_columns = 4;
  c.block_comment_indentation = 0;
  c.tabs = false;
  c.opening_brace_on_new_line = false;
  c.cuddled_else = true;
  c.space_after_keyword = true;
  c.add_trailing_commas = false;
  c.vertical_alignment = true;
  return c;
}

// Debian 12's perltidy, and the first release with trailing-comma options.
constexpr PerltidyRelease kDebian12 = 20220613;
constexpr PerltidyRelease kTrailingCommas = 20230309;

// Opposite of every default, with extra arguments that fight the request's
// indentation (dropped) and some that do not (kept, in order).
PerlTidyConfig opposite_settings() {
  // Fields not reassigned below keep the default. `indent_columns` stays 4, yet the expected
  // arguments hold `-i=3`, because the request's tab size decides the indentation.
  PerlTidyConfig c = default_settings();
  c.tabs = true;
  c.opening_brace_on_new_line = true;
  c.cuddled_else = false;
  c.space_after_keyword = false;
  c.add_trailing_commas = true;
  c.vertical_alignment = false;
  // With no width set, `--maximum-line-length` is not generated, so the `-l=100` among the extra
  // arguments is the only width in the list.
  c.maximum_line_length.reset();
  // Any value but the default 0 has to show up in `perltidy_settings_left_out`, since no option is
  // generated for it.
  c.block_comment_indentation = 2;
  // Ten go in and three come through: `-l=100`, `-t` and `-xyz`. The filter has to catch short and
  // long spellings, with a value or without one, as in `--tabsize`.
  c.extra_args = {"-i=8", "-l=100", "--indent-columns=3", "-et=4", "-dt=2", "--tabs", "--notabs", "-t", "-xyz",
                  "--tabsize"};
  return c;
}

// A null configuration differs from an empty one: it gets no `--iterations=4`. `-st` and `-se` are
// there in both cases, because the runner reads the result from standard output and the complaints
// from standard error.
TEST(PerltidyArguments, WithoutConfigurationOnlyTheIndentation) {
  // Spaces are perltidy's default; "-et=N" makes leading white space tabs.
  EXPECT_EQ(perltidy_arguments(nullptr, indentation(2, true), kDebian12), (Args{"-st", "-se", "-i=2"}));
  // Both numbers come from the tab size: a level is 8 columns wide and a tab stands for 8 columns,
  // so each level becomes one tab.
  EXPECT_EQ(perltidy_arguments(nullptr, indentation(8, false), kDebian12), (Args{"-st", "-se", "-et=8", "-i=8"}));
}

TEST(PerltidyArguments, GeneratedOptionsFollowTheRelease) {
  // Defaults need no option beyond the width, the brace and the else.
  const PerlTidyConfig defaults = default_settings();
  // The default settings generate nothing that depends on the release, so even the unknown release
  // gets the same list. The configuration says `tabs = false`, but `-et=4` still appears because
  // the request asks for tabs.
  for (PerltidyRelease release : {kUnknownPerltidyRelease, kDebian12, kTrailingCommas})
    EXPECT_EQ(perltidy_arguments(&defaults, indentation(4, false), release),
              (Args{"-st", "-se", "--iterations=4", "--maximum-line-length=80", "--opening-brace-always-on-right",
                    "--cuddled-else",
                    "-et=4", "-i=4"}))
        << release;

  const PerlTidyConfig c = opposite_settings();
  struct Case {
    PerltidyRelease release;
    Args expected;
  };
  // The extra arguments that survive the filter, in their given order, then the request's
  // indentation at the very end.
  const Args tail = {"-l=100", "-t", "-xyz", "-i=3"};
  const Args valign = {"--novalign-code", "--novalign-side-comments", "--novalign-block-comments"};
  // Builds an expected list from a fixed head, the parts that depend on the release, and the fixed
  // tail. The comparison is of whole vectors, so the order of the parts counts as well.
  auto args = [&](std::initializer_list<Args> parts) {
    Args out = {"-st", "-se", "--iterations=4", "--opening-brace-on-new-line", "--nocuddled-else"};
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  // Options come in with the release: 20210717 is treated like an unknown one, 20220613 adds the
  // keyword and alignment options, and 20230309 puts the trailing-comma pair between those two
  // groups.
  const Case cases[] = {
      {kUnknownPerltidyRelease, args({})},
      {20210717, args({})},
      {kDebian12, args({{"--nospace-after-keyword=*"}, valign})},
      {kTrailingCommas,
       args({{"--nospace-after-keyword=*", "--want-trailing-commas=m", "--add-trailing-commas"}, valign})},
  };
  for (const auto& k : cases) EXPECT_EQ(perltidy_arguments(&c, indentation(3, true), k.release), k.expected) << k.release;

  // Nothing set: only the request's indentation.
  const PerlTidyConfig unset;
  // `--iterations=4` is present because a configuration was passed at all, not because of any
  // field in it.
  EXPECT_EQ(perltidy_arguments(&unset, indentation(2, true), kDebian12),
            (Args{"-st", "-se", "--iterations=4", "-i=2"}));
}

TEST(PerltidyArguments, SettingsLeftOutAreNamedForTheLog) {
  EXPECT_EQ(perltidy_settings_left_out(default_settings(), kDebian12), Args{});
  EXPECT_EQ(perltidy_settings_left_out(opposite_settings(), kDebian12),
            (Args{"addTrailingCommas left out: perltidy v20220613 has no --add-trailing-commas",
                  "blockCommentIndentation left out: perltidy has no option for it"}));
  // An unknown release is taken to lack every option that depends on the release. The first three
  // messages match what `args({})` leaves out for the same settings above.
  EXPECT_EQ(perltidy_settings_left_out(opposite_settings(), kUnknownPerltidyRelease),
            (Args{"spaceAfterKeyword false left out: perltidy of unknown release may not take --nospace-after-keyword=*",
                  "addTrailingCommas left out: perltidy of unknown release has no --add-trailing-commas",
                  "verticalAlignment false left out: perltidy of unknown release may not take --novalign-code",
                  "blockCommentIndentation left out: perltidy has no option for it"}));
  // A profile replaces the generated options altogether, so no single setting counts as left out,
  // not even for an unknown release.
  PerlTidyConfig profiled = opposite_settings();
  profiled.profile = "/w/.perltidyrc";
  EXPECT_EQ(perltidy_settings_left_out(profiled, kUnknownPerltidyRelease), Args{});
}

TEST(PerltidyRelease, ReadFromTheVersionBanner) {
  struct Case {
    const char* banner;
    PerltidyRelease release;
  };
  // A release is the eight-digit date after the `v`. A suffix such as `.02` is ignored, and a
  // shorter number such as `v2022` gives the unknown release, not a very old one.
  const Case cases[] = {
      {"This is perltidy, v20220613 \n\nCopyright 2000-2022, Steve Hancock\n", 20220613},
      {"This is perltidy, v20230309.02 \n", 20230309},
      {"This is perltidy, v2022 \n", kUnknownPerltidyRelease},
      {"perltidy 1.0\n", kUnknownPerltidyRelease},
      {"", kUnknownPerltidyRelease},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_perltidy_release(c.banner), c.release) << c.banner;
}

TEST(PerltidyArguments, ProfileTakesExtraArgumentsUnfilteredAndNoIndentation) {
  PerlTidyConfig c = default_settings();
  c.profile = "/w/.perltidyrc";
  c.extra_args = {"-i=8", "-l=100"};
  // The width of 80, the brace and the else options are all missing, and so is the request's
  // `-et=2 -i=2`. `-i=8`, which the filter would drop without a profile, stays.
  EXPECT_EQ(perltidy_arguments(&c, indentation(2, false), kDebian12),
            (Args{"-st", "-se", "--profile=/w/.perltidyrc", "-i=8", "-l=100"}));
}

TEST(FormattingErrorText, DisplayAndKindLabels) {
  const FormattingError missing(FormattingError::Kind::PerltidyNotFound, "No such file or directory (os error 2)");
  EXPECT_EQ(missing.display(),
            "perltidy not found: No such file or directory (os error 2)\n\n"
            "To install perltidy:\n"
            "  - Recommended: cpanm Perl::Tidy\n"
            "  - CPAN: cpan Perl::Tidy\n"
            "  - Debian/Ubuntu: apt-get install perltidy\n"
            "  - RedHat/Fedora: yum install perltidy\n"
            "  - macOS: brew install perltidy\n"
            "  - Windows: cpanm Perl::Tidy");
  EXPECT_EQ(missing.kind_label(), "perltidy_not_found");
  const FormattingError failed(FormattingError::Kind::PerltidyError, "oops");
  EXPECT_EQ(failed.display(), "perltidy error (check Perl syntax): oops");
  EXPECT_EQ(failed.kind_label(), "perltidy_error");
  const FormattingError io(FormattingError::Kind::IoError, "disk");
  EXPECT_EQ(io.display(), "IO error: disk");
  EXPECT_EQ(io.kind_label(), "io_error");
}

TEST(DecodeUtf8Replacing, EachIllFormedSequenceBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes, expected;
  };
  // The number of replacements follows the longest valid beginning. `E2 82` could start a
  // three-byte character, so it becomes one. After `ED` the byte `A0` is not allowed, so the three
  // bytes become three. The literal `"a\xFF" "b"` is split because a hex escape would take the `b`
  // as another digit.
  const Case cases[] = {
      {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                 // truncated at the end
      {"\xE2\x82x", r + "x"},          // truncated before another character
      {"\xED\xA0\x80", r + r + r},     // a surrogate: no prefix of it is valid
      {"\xF0\x9F\x98", r},
      {"\xC0\xAF", r + r},             // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_replacing(c.bytes), c.expected) << c.bytes;
}

class PerltidyRun : public ::testing::Test {
 protected:
  // Writes `body` as a script and returns a provider that runs it in place of perltidy, with no
  // configuration. Each call in a test names the same path, so a provider must be run before the
  // next one is made.
  FormattingProvider provider_for(const std::string& body) {
    FormattingProvider p;
    p.program = dir_.script("bin/tidy", body);
    p.timeout_secs = 20;
    // The child's environment is given in full; the scripts need this `PATH` to find `cat`, `tr`,
    // `head` and `sleep`.
    p.environment = ChildEnvironment{{"PATH", "/usr/bin:/bin"}};
    return p;
  }
  testing::TempDir dir_;
};

TEST_F(PerltidyRun, TextGoesInOnStandardInputAndArgumentsInOrder) {
  const auto args_file = (dir_ / "args").string();
  // The script records its arguments one per line, then turns its input into upper case. The
  // changed text shows that the input reached the program and that its output came back.
  auto p = provider_for("printf '%s\\n' \"$@\" > '" + args_file + "'; tr a-z A-Z\n");
  auto out = p.run_perltidy("my $x = 1;\n", indentation(2, true));
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(out.value(), "MY $X = 1;\n");
  std::stringstream args;
  args << std::ifstream(args_file).rdbuf();
  EXPECT_EQ(args.str(), "-st\n-se\n-i=2\n");
}

TEST_F(PerltidyRun, WarningsWithStatusZeroAreDroppedAndOutputIsDecoded) {
  // The shell's `printf` turns `\377` into the byte FF, which is not valid UTF-8 and so comes back
  // as U+FFFD.
  auto p = provider_for("echo 'a warning' >&2; printf 'x\\377y\\n'\n");
  auto out = p.run_perltidy("", FormattingOptions{});
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(out.value(), "x\xEF\xBF\xBDy\n");
}

TEST_F(PerltidyRun, FailuresAreErrorsOfTheirKind) {
  // On a non-zero status the error text is standard error as it was written, final line break
  // included.
  auto failed = provider_for("cat >/dev/null; echo 'bad syntax' >&2; exit 2\n").run_perltidy("x", FormattingOptions{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), FormattingError(FormattingError::Kind::PerltidyError, "bad syntax\n"));

  // Death by a signal leaves no exit status, but it is reported like a failed run, with the
  // standard error gathered so far.
  auto killed = provider_for("echo 'dying' >&2; kill -9 $$\n").run_perltidy("x", FormattingOptions{});
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error(), FormattingError(FormattingError::Kind::PerltidyError, "dying\n"));

  auto slow = provider_for("sleep 10\n");
  slow.timeout_secs = 1;
  auto timed_out = slow.run_perltidy("x", FormattingOptions{});
  ASSERT_FALSE(timed_out);
  // A time-out has the same kind as a program that could not be started, so the kind alone does
  // not tell the two apart.
  EXPECT_EQ(timed_out.error().kind(), FormattingError::Kind::PerltidyNotFound);

  FormattingProvider missing;
  // No program is set, so the default name is looked up in a `PATH` whose one directory holds no
  // perltidy.
  missing.environment = ChildEnvironment{{"PATH", (dir_ / "empty").string()}};
  auto not_found = missing.run_perltidy("x", FormattingOptions{});
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().kind(), FormattingError::Kind::PerltidyNotFound);
  const std::string text = not_found.error().display();
  EXPECT_EQ(text.rfind("perltidy not found: ", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with("\n  - Windows: cpanm Perl::Tidy")) << text;

  FormattingProvider empty_name;
  empty_name.program = "";
  EXPECT_EQ(empty_name.run_perltidy("x", FormattingOptions{}).error().text(), "program name must not be empty");
  auto nul_arg = provider_for("cat\n");
  nul_arg.config = PerlTidyConfig{};
  // The length 5 is needed: built from the plain literal, the string would stop at the NUL and be
  // a valid `-l=8`.
  nul_arg.config->extra_args = {std::string("-l=8\0", 5)};
  EXPECT_EQ(nul_arg.run_perltidy("x", FormattingOptions{}).error(),
            FormattingError(FormattingError::Kind::PerltidyNotFound, "arguments must not contain NUL bytes"));
}

TEST_F(PerltidyRun, OutputPastTheLimitIsAnErrorNotATruncatedText) {
  // Cut output would become a whole-document edit that drops the rest of
  // the file; the limit for a one-byte input is 1 MiB and 4 bytes.
  auto p = provider_for("cat >/dev/null; head -c 3000000 /dev/zero | tr '\\0' x\n");
  auto out = p.run_perltidy("x", FormattingOptions{});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), FormattingError::Kind::PerltidyError);
  // 1 MiB is 1048576 bytes, plus 4 makes 1048580. The script writes 3000000, well past that.
  EXPECT_EQ(out.error().text(), "output exceeded 1048580 bytes and was discarded");
}

TEST_F(PerltidyRun, HugeTimeoutStillRuns) {
  // A time-out of u64::MAX seconds must not overflow into an instant kill.
  auto p = provider_for("cat\n");
  p.timeout_secs = std::numeric_limits<std::uint64_t>::max();
  auto out = p.run_perltidy("my $x;\n", FormattingOptions{});
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(out.value(), "my $x;\n");
}

TEST_F(PerltidyRun, ReleaseProbe) {
  EXPECT_EQ(provider_for("echo 'This is perltidy, v20220613 '\n").probe_release(), kDebian12);
  // A good banner is not enough: with a non-zero status the release stays unknown, and the options
  // that depend on it are then left out.
  EXPECT_EQ(provider_for("echo 'This is perltidy, v20220613 '; exit 2\n").probe_release(), kUnknownPerltidyRelease);
  EXPECT_EQ(provider_for("echo nonsense\n").probe_release(), kUnknownPerltidyRelease);
  FormattingProvider missing;
  missing.environment = ChildEnvironment{{"PATH", (dir_ / "empty").string()}};
  EXPECT_EQ(missing.probe_release(), kUnknownPerltidyRelease);
}

// Every option the settings generate is one the installed perltidy takes:
// without a profile it formats, whatever the settings say.
TEST_F(PerltidyRun, RealPerltidyTakesEveryGeneratedOption) {
  if (!std::filesystem::exists("/usr/bin/perltidy")) GTEST_SKIP() << "perltidy is not installed";
  FormattingProvider p;
  p.timeout_secs = 30;
  // `HOME` points at the temporary directory so that a `.perltidyrc` in the user's own home cannot
  // change the result.
  p.environment = ChildEnvironment{{"PATH", "/usr/bin:/bin"}, {"HOME", dir_.path().string()}};
  p.release = p.probe_release();
  // With an unknown release the options that depend on it would not be generated, and the runs
  // below would pass without trying them.
  ASSERT_NE(p.release, kUnknownPerltidyRelease);
  PerlTidyConfig opposite = opposite_settings();
  // Extra arguments are handed on, not generated, and some of them were made up for the filter
  // tests.
  opposite.extra_args.clear();
  for (const PerlTidyConfig& config : {default_settings(), opposite}) {
    p.config = config;
    for (bool spaces : {true, false}) {
      auto out = p.run_perltidy("sub f{\nif($x){\nreturn 1;\n}\n}\n", indentation(4, spaces));
      ASSERT_TRUE(out) << out.error().display();
      // The two settings place braces differently, so only the indentation of the nested `if` is
      // checked: four spaces or one tab.
      EXPECT_NE(out.value().find(spaces ? "\n    if" : "\n\tif"), std::string::npos) << out.value();
    }
  }
}

TEST_F(PerltidyRun, RealPerltidyWithAProfile) {
  if (!std::filesystem::exists("/usr/bin/perltidy")) GTEST_SKIP() << "perltidy is not installed";
  FormattingProvider p;
  p.timeout_secs = 30;
  p.environment = ChildEnvironment{{"PATH", "/usr/bin:/bin"}, {"HOME", dir_.path().string()}};
  p.config = PerlTidyConfig{};
  p.config->profile = dir_.write("tidyrc", "-i=2\n-l=60\n");
  // The request asks for tabs of 8, but the result below is indented by two spaces: the profile's
  // `-i=2` decides.
  auto out = p.run_perltidy("sub f{\nif($x){\nreturn 1;\n}\n}\n", indentation(8, false));
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(out.value(), "sub f {\n  if ($x) {\n    return 1;\n  }\n}\n");

  // An unbalanced brace: perltidy complains on standard error and fails.
  auto broken = p.run_perltidy("sub f{\n", indentation(4, true));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), FormattingError::Kind::PerltidyError);
  // Only one word of perltidy's message is looked for, so the rest of its wording may differ
  // between releases.
  EXPECT_NE(broken.error().text().find("un-matched"), std::string::npos) << broken.error().text();
}

} // namespace
} // namespace vandrel::ide::format
