// --check-project: directory errors, which files are scanned, the link-safe
// walk, the exact report layout, categories and steps, and the 80 % mark.
#include "app/batch/check_project.hpp"
#include "app/batch/check.hpp"
#include "run_binary.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vandrel::app {
namespace {

// Each test builds a throwaway directory tree, runs the project check on it and compares status
// and text with exact strings. Most go through `check`, which calls the checker in-process; one
// starts the executable to cover the default directory, and the last runs the single-file checker
// on the same input to hold both to one verdict. `kOk` parses without errors. `kRecovers` lacks a
// closing parenthesis, which the parser repairs but still records, so a file with that text counts
// as not clean.
const std::string kOk = "my $x = 1;\n";
const std::string kRecovers = "my $x = (1, 2;\nprint $x;\n";

struct Report {
  int status;
  std::string out;
  std::string err;
};

// The status is taken in its own statement, before the streams are read, so `out` and `err` hold
// the finished text of the run.
Report check(const std::string& dir) {
  std::ostringstream out, err;
  const int status = run_check_project(dir, out, err);
  return {status, out.str(), err.str()};
}

// Starts the report whenever the directory could be scanned, even with no Perl file in it. A
// directory error leaves standard output empty instead.
const std::string kHeader = "Perl Project Parsability Report\n===============================\n\n";

TEST(CheckProject, DirectoryProblems) {
  test::TempDir tmp;
  tmp.write("file.pm", kOk);
  const auto missing = check((tmp.path() / "nope").string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, (tmp.path() / "nope").string() + ": directory not found\n");
  const auto file = check((tmp.path() / "file.pm").string());
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(file.err, (tmp.path() / "file.pm").string() + ": not a directory\n");
  // A path that goes on below a regular file fails with ENOTDIR rather than ENOENT, so it gets the
  // system's reason and not the "directory not found" text.
  const auto through_file = check((tmp.path() / "file.pm" / "x").string());
  EXPECT_EQ(through_file.err, (tmp.path() / "file.pm" / "x").string() + ": cannot access directory: Not a directory\n");
}

TEST(CheckProject, NoPerlFiles) {
  test::TempDir tmp;
  tmp.write("README", "text");
  // The extension match is case-sensitive, so `x.PM` is left out although its text is valid Perl.
  // With nothing scanned the status is 0, and the report ends without a percentage or an
  // assessment.
  tmp.write("x.PM", kOk);
  const auto run = check(tmp.str());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kHeader + "Directory: " + tmp.str() + "\nFiles scanned: 0\n\nNo Perl files (.pm, .pl, .t) found.\n");
}

TEST(CheckProject, WhichFilesAreScanned) {
  EXPECT_TRUE(is_project_perl_file("a.pm"));
  EXPECT_TRUE(is_project_perl_file("a.pl"));
  EXPECT_TRUE(is_project_perl_file("a.t"));
  EXPECT_TRUE(is_project_perl_file("basic.x.t"));
  EXPECT_FALSE(is_project_perl_file("A.PM"));
  // A name that is only a dot and letters has no extension, as in `std::filesystem::path`. Just
  // the last extension counts, which is why `basic.x.t` matches and `a.pm.bak` does not.
  EXPECT_FALSE(is_project_perl_file(".pm"));
  EXPECT_FALSE(is_project_perl_file("a.pm.bak"));
  EXPECT_FALSE(is_project_perl_file("pm"));
}

TEST(CheckProject, AllCleanWithLinksFollowedOnce) {
  test::TempDir tmp;
  tmp.write("proj/a.pm", kOk);
  tmp.write("proj/.hidden/b.pl", kOk);
  tmp.write("proj/blib/c.t", kOk);
  tmp.write("outside/d.pm", kOk);
  // The target is relative to `blib`, so this link leads back to `proj`. A walk that entered a
  // directory again through it would count files twice or not end.
  std::filesystem::create_directory_symlink("..", tmp.path() / "proj" / "blib" / "cycle");
  std::filesystem::create_directory_symlink(tmp.path() / "outside", tmp.path() / "proj" / "linked");
  // A link to a file counts as a file of its own, so `a.pm` is parsed under two names. The five
  // are `a.pm`, `b.pl`, `c.t`, `d.pm` through `linked`, and `e.pm`.
  std::filesystem::create_symlink("../a.pm", tmp.path() / "proj" / "blib" / "e.pm");
  // A link without a target is neither counted nor reported; otherwise the total would be 6 or the
  // rate below 100 %.
  std::filesystem::create_symlink("gone.pm", tmp.path() / "proj" / "dangling.pm");
  const std::string dir = (tmp.path() / "proj").string();
  const auto run = check(dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kHeader + "Directory: " + dir + "\nFiles scanned: 5\nClean parses: 5/5 (100.0%)\n\n" +
                         "Assessment: PASS (100.0% parsable)\n");
}

TEST(CheckProject, RecoveredErrorsCountAndTheThresholdIsEightyPercent) {
  test::TempDir tmp;
  for (const char* name : {"a.pm", "b.pm", "c.pm", "d.pm"}) tmp.write(std::string("p/") + name, kOk);
  tmp.write("p/lib/broken.pm", kRecovers);
  // The trailing slash is deliberate: the report repeats the directory as given, and the path of
  // the broken file must not get a second slash.
  const std::string dir = (tmp.path() / "p").string() + "/";
  auto run = check(dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kHeader + "Directory: " + dir + "\nFiles scanned: 5\nClean parses: 4/5 (80.0%)\n\n" +
                         "Parse errors:\n  " + dir + "lib/broken.pm: Missing closing ')'"
                         "\n\nTop issue categories:\n  Other: 1\n\nAssessment: PASS (80.0% parsable)\n");

  // Removing one good file moves the rate from 4/5 = 80.0 %, which still passes because the limit
  // is inclusive, to 3/4 = 75.0 %. Only the failing assessment names the threshold.
  std::filesystem::remove(tmp.path() / "p" / "a.pm");
  run = check(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Clean parses: 3/4 (75.0%)\n"), std::string::npos);
  EXPECT_EQ(run.out.substr(run.out.find("Assessment")), "Assessment: FAIL (75.0% parsable, threshold 80%)\n");
}

TEST(CheckProject, CategoriesByCountAndAtMostThreeSteps) {
  ProjectCheckResults results;
  // The category comes from the wording of the message alone. Both "expected ..., found ..." texts
  // land in "Unexpected token", giving it 2, and the unclosed delimiter matches no specific
  // category and falls to "Other".
  for (const char* message : {"Unexpected end of input", "expected ';', found 'x' at position 1",
                              "expected ')', found 'y' at position 2", "Invalid syntax at position 3: z",
                              "Lexer error: q", "Maximum recursion depth exceeded", "read error: denied",
                              "Unclosed delimiter: \""}) {
    record_category(message, results);
  }
  EXPECT_EQ(results.categories,
            (std::map<std::string, std::size_t>{{"IO error", 1}, {"Lexer error", 1}, {"Other", 1},
                                                {"Recursion limit", 1}, {"Syntax error", 1}, {"Unexpected EOF", 1},
                                                {"Unexpected token", 2}}));

  test::TempDir tmp;
  tmp.write("a.pl", "my $x = 1\nmy $y = 2;\n");  // unexpected token
  tmp.write("b.pl", "sub f {\n");                  // syntax error at the end
  tmp.write("c.pl", "print \"\xff\";\n");          // read error
  tmp.write("d.pl", "my $z = (1, 2;\n");           // other
  // Four files give four categories with one error each. "Other" has no advice and uses up none of
  // the three places, so the remaining three all appear, here in name order.
  const auto run = check(tmp.str());
  EXPECT_EQ(run.status, 1);
  // If the heading is absent, `find` yields `npos` and `substr` throws `std::out_of_range`, which
  // fails the test.
  const auto steps = run.out.substr(run.out.find("Suggested next steps:\n"));
  EXPECT_EQ(steps,
            "Suggested next steps:\n"
            "  IO error: Check file permissions and symbolic links, then rerun with readable paths.\n"
            "  Syntax error: Review recently edited lines for malformed declarations or expressions.\n"
            "  Unexpected token: Run `perl -c <file>` to compare parser output and inspect the token shown in the "
            "error.\n\nAssessment: FAIL (0.0% parsable, threshold 80%)\n");
  // A read failure is listed in the report on standard output and counts against the rate, whereas
  // `--check` writes it to standard error.
  EXPECT_NE(run.out.find("  " + tmp.str() + "/c.pl: read error: file is not valid UTF-8\n"), std::string::npos);
}

TEST(CheckProject, OnlyOtherGetsNoStepsHeading) {
  test::TempDir tmp;
  tmp.write("a.pm", kRecovers);
  const auto run = check(tmp.str());
  EXPECT_EQ(run.out.find("Suggested next steps:"), std::string::npos);
  EXPECT_NE(run.out.find("Top issue categories:\n  Other: 1\n\nAssessment: FAIL (0.0% parsable, threshold 80%)\n"),
            std::string::npos);
}

TEST(CheckProject, ThroughTheExecutableDefaultsToTheCurrentDirectory) {
  test::TempDir tmp;
  tmp.write("a.pm", kOk);
  auto options = test::with_env({});
  // The report shows the default as `.`, not as the resolved path of the working directory.
  options.cwd = tmp.str();
  const auto run = test::run_vandrel({"--check-project"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kHeader + "Directory: .\nFiles scanned: 1\nClean parses: 1/1 (100.0%)\n\nAssessment: PASS (100.0% "
                               "parsable)\n");
}

} // namespace
} // namespace vandrel::app

namespace vandrel::app {
namespace {

// --check-project judges each file as --check does: a warning such as a
// regex's backtracking risk fails neither, an error fails both.
TEST(CheckProject, JudgesFilesAsCheckDoes) {
  struct Case {
    std::string text;
    bool fails;
  };
  for (const Case& c : std::vector<Case>{{"my $r = qr/(a+)+b/;\nprint 'x' =~ $r ? 1 : 0;\n", false},
                                         {"my $x = 1;\n", false},
                                         {"my $x = (1, 2;\nprint $x;\n", true}}) {
    // A fresh directory for each case keeps the project at exactly one file, so the expected rate
    // is 1/1 or 0/1.
    test::TempDir tmp;
    const auto file = tmp.write("a.pl", c.text);
    std::ostringstream check_out, check_err;
    // `run_check` yields true when a file failed, the opposite sense of a success flag.
    EXPECT_EQ(run_check("vandrel", {file.string()}, check_out, check_err), c.fails) << c.text;
    std::ostringstream out, err;
    EXPECT_EQ(run_check_project(tmp.str(), out, err), c.fails ? 1 : 0) << c.text;
    EXPECT_EQ(out.str().find("Clean parses: 1/1") != std::string::npos, !c.fails) << out.str();
    // The warning must not even be mentioned in the report, besides not counting as an error.
    EXPECT_EQ(out.str().find("Nested quantifiers"), std::string::npos) << out.str();
  }
}

} // namespace
} // namespace vandrel::app
