// --perlcritic-compat-report through the built executable: the report for a
// small profile line by line, unreadable profiles, and the two example
// profiles Perl::Critic ships, every line of which must become a row.
#include "run_binary.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vandrel::app {
namespace {

// Runs the built executable with --perlcritic-compat-report and checks its status, both output
// streams and the report text. critic_in gives each run a fixed PATH and makes the temporary
// directory its working directory, so relative profile names resolve there. The small profile is
// checked by fragments of the report and the failures by their complete error line. The shipped
// profiles are checked by row count, against the count that meaningful_lines takes from the
// profile text itself.
test::BinaryOptions critic_in(const test::TempDir& dir) {
  auto options = test::with_env({{"PATH", "/usr/bin:/bin"}});
  options.cwd = dir.str();
  return options;
}

TEST(PerlcriticCompatReport, SmallProfileReportedLineByLine) {
  test::TempDir tmp;
  // Three items: the severity setting, the policy section and its include key. Of the two include
  // filters only CodeLayout has no native counterpart, so it alone is expected in the unmapped
  // list.
  tmp.write(".perlcriticrc",
            "severity = 3\n[InputOutput::ProhibitTwoArgOpen]\ninclude = InputOutput::ProhibitTwoArgOpen, CodeLayout\n");
  const auto run = test::run_vandrel({"--perlcritic-compat-report", ".perlcriticrc"}, critic_in(tmp));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Each piece is searched for separately, so a failure shows the missing fragment next to the
  // whole output.
  for (const std::string& piece : {
           std::string("- Profile: `.perlcriticrc`\n- Items checked: 3\n- Native equivalent: 3\n"),
           std::string("```toml\n[diagnostics]\nperlcritic_severity = 3\n\n[critic]\nengine = \"native\"\n"
                       "profile = \"recommended\"\n```\n"),
           std::string("Unmapped legacy filters:\n- include: `CodeLayout`\n\n"),
           std::string("\n| setting | `severity` | 3 | native_equivalent |  | maps to native critic minimum severity "
                       "filtering |\n"),
           std::string("\n| policy | `InputOutput::ProhibitTwoArgOpen` |  | native_equivalent | native.io.two_arg_open | "
                       "native critic detects two-argument open and exposes the existing safe fix |\n"),
       }) {
    EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n---\n" << run.out;
  }
  // No output line may start with the include key: the filter belongs in the table and the
  // unmapped list, not copied as a setting into the suggested TOML.
  EXPECT_EQ(run.out.find("\ninclude ="), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("`native.io.two_arg_open`"), std::string::npos);
  // Written unchanged: the last row ends the output.
  EXPECT_TRUE(run.out.ends_with("map policy names to native rule IDs before configuring them |\n"));

  // A policy whose native rule covers more gets a class of its own, native_superset, in place of
  // native_equivalent.
  tmp.write("superset", "[Variables::ProhibitUnusedVariables]\n");
  const auto superset = test::run_vandrel({"--perlcritic-compat-report", "superset"}, critic_in(tmp));
  EXPECT_NE(superset.out.find("| policy | `Variables::ProhibitUnusedVariables` |  | native_superset | "
                              "native.variables.unused_lexical |"),
            std::string::npos)
      << superset.out;
}

TEST(PerlcriticCompatReport, UnreadableProfilesFailWithOneLine) {
  test::TempDir tmp;
  // The byte 0xff cannot occur anywhere in valid UTF-8.
  tmp.write("bad", std::string("severity = \xff\n"));
  std::filesystem::create_directory(tmp / "dir");
  struct Case {
    std::string path, reason;
  };
  // The first two reasons are the system's texts for ENOENT and EISDIR; the third is the program's
  // own.
  for (const Case& c : std::vector<Case>{{"missing", "No such file or directory"},
                                         {"dir", "Is a directory"},
                                         {"bad", "file is not valid UTF-8"}}) {
    const auto run = test::run_vandrel({"--perlcritic-compat-report", c.path}, critic_in(tmp));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared, so a second line or a changed spelling of the path
    // fails.
    EXPECT_EQ(run.err, c.path + ": error reading perlcritic profile: " + c.reason + "\n");
  }
}

// The profile's lines that hold something once everything from "#" on is
// cut: each must become one row.
std::size_t meaningful_lines(const std::string& text) {
  std::istringstream in(text);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) {
    // Without a "#", find gives npos and substr keeps the whole line. "[Foo] # x" becomes "[Foo] "
    // and counts, while "# x" becomes empty and does not.
    line = line.substr(0, line.find('#'));
    // "\r" is among the blanks so that an empty line of a CRLF file is not counted.
    if (line.find_first_not_of(" \t\r") != std::string::npos) ++n;
  }
  return n;
}

TEST(PerlcriticCompatReport, ShippedExampleProfilesAreClassifiedWhole) {
  const std::string dir = "/usr/share/doc/libperl-critic-perl/examples/";
  for (const std::string name : {"perlcriticrc", "perlcriticrc-conway"}) {
    const std::string path = dir + name;
    // GTEST_SKIP returns from the whole test, so one missing example also ends the loop.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "Perl::Critic examples are not installed";
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    test::TempDir tmp;
    const auto run = test::run_vandrel({"--perlcritic-compat-report", path}, critic_in(tmp));
    EXPECT_EQ(run.status, 0) << name;
    const std::size_t lines = meaningful_lines(text);
    EXPECT_NE(run.out.find("- Items checked: " + std::to_string(lines) + "\n"), std::string::npos) << run.out;
    // Cutting at the separator row drops the table's heading and everything before it.
    const std::string table = run.out.substr(run.out.find("| --- |"));
    // The extra one is the separator row's own line feed: a profile with 3 items gives 4. The
    // count also relies on the table being the last thing in the output.
    EXPECT_EQ(static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n')), lines + 1) << name;
  }
}

} // namespace
} // namespace vandrel::app
