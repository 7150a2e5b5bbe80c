// --perltidy-compat-report through the built executable: the report on
// standard output exactly as rendered, the path printed as typed, and every
// kind of unreadable profile as one line on standard error with status 1.
#include "ide/compat/perltidy_compat.hpp"
#include "run_binary.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace vandrel::app {
namespace {

// Runs the built executable with --perltidy-compat-report on profiles in a temporary directory,
// which in_dir makes the working directory. Good profiles are compared with what the library's
// classify and render functions give for the same text, and unreadable ones with a full error
// line. Literal fragments are checked as well, because the comparison with the library alone would
// not notice a mistake both sides share.
test::BinaryOptions in_dir(const test::TempDir& dir) {
  auto options = test::with_env({{"PATH", "/usr/bin:/bin"}});
  options.cwd = dir.str();
  return options;
}

TEST(PerltidyCompatReport, PrintsTheReportWithThePathAsTyped) {
  test::TempDir tmp;
  // Five options in varied forms: a value after "=", a value after a space, two options on one
  // line, a CRLF ending and flags without a value. The comment line is not counted.
  const std::string profile = "# team style\n-l=100\n-i 2 -et=4\r\n-pbp -q\n";
  tmp.write("conf/.perltidyrc", profile);
  // Three spellings of one file. The report must carry each as given, so normalizing the path
  // would fail the second.
  for (const std::string& typed :
       std::vector<std::string>{"conf/.perltidyrc", "./conf//.perltidyrc", tmp.str() + "/conf/.perltidyrc"}) {
    const auto run = test::run_vandrel({"--perltidy-compat-report", typed}, in_dir(tmp));
    EXPECT_EQ(run.status, 0) << typed;
    EXPECT_EQ(run.err, "") << typed;
    // Written unchanged: no line feed added after the last table row.
    EXPECT_EQ(run.out, ide::compat::render_perltidy_compat_markdown(
                           typed, ide::compat::classify_perltidy_profile(profile)))
        << typed;
  }
  const auto run = test::run_vandrel({"--perltidy-compat-report", "conf/.perltidyrc"}, in_dir(tmp));
  // The two supported options are -l and -i, which are also the two that appear as native settings
  // in the next check.
  EXPECT_NE(run.out.find("- Profile: `conf/.perltidyrc`\n- Options checked: 5\n- Supported: 2\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("perltidy_maximum_line_length = 100\nperltidy_indent_columns = 2\n```\n"), std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("| `-q` |  | unsupported_safe |  | perltidy execution/output flag does not affect "
                                "native formatting style |\n"))
      << run.out;
}

TEST(PerltidyCompatReport, AnEmptyProfileIsAReportToo) {
  test::TempDir tmp;
  tmp.write("empty.rc", "");
  const auto run = test::run_vandrel({"--perltidy-compat-report", "empty.rc"}, in_dir(tmp));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // With no options the table keeps its heading and separator, and nothing may follow them.
  EXPECT_TRUE(run.out.ends_with("```\n\n| Option | Value | Classification | Native field | Note |\n"
                                "| --- | --- | --- | --- | --- |\n"))
      << run.out;
}

TEST(PerltidyCompatReport, UnreadableProfiles) {
  test::TempDir tmp;
  // The lone byte 0xe9 opens a three-byte UTF-8 sequence that the line feed breaks off. It stands
  // in a comment, so the check has to cover the whole file and not just the options.
  tmp.write("bad.rc", "-l=80 # caf\xe9\n");
  std::filesystem::create_directories(tmp.path() / "dir.rc");
  struct Case {
    std::string typed;
    std::string reason;
  };
  const Case cases[] = {
      {"missing.rc", "No such file or directory"},
      {"dir.rc", "Is a directory"},
      {"bad.rc", "file is not valid UTF-8"},
      {"", "No such file or directory"},
  };
  for (const auto& c : cases) {
    const auto run = test::run_vandrel({"--perltidy-compat-report", c.typed}, in_dir(tmp));
    EXPECT_EQ(run.status, 1) << c.typed;
    EXPECT_EQ(run.out, "") << c.typed;
    // The path comes first in the message, exactly as it was passed.
    EXPECT_EQ(run.err, c.typed + ": error reading perltidy profile: " + c.reason + "\n");
  }
}

} // namespace
} // namespace vandrel::app
