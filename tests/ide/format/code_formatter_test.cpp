// The formatter front: construction, the choice of engine by mode, and how
// each path turns its result into edits.
#include "ide/format/code_formatter.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "temp_scripts.hpp"

namespace vandrel::ide::format {
namespace {

using config::FormatterMode;

FormattingOptions trim_all() {
  FormattingOptions o;
  o.trim_trailing_whitespace = true;
  o.insert_final_newline = true;
  o.trim_final_newlines = true;
  return o;
}

CodeFormatter built(FormatterMode mode, PerlTidyConfig config = {}) {
  auto f = CodeFormatter::with_config_and_mode(std::move(config), mode);
  EXPECT_TRUE(f);
  return std::move(f.value());
}

TEST(CodeFormatterBuild, ZeroTimeoutIsRefused) {
  PerlTidyConfig c;
  c.timeout_secs = 0;
  auto f = CodeFormatter::with_config_and_mode(c, FormatterMode::Native);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "timeout_secs must be greater than zero");

  c.timeout_secs = 7;
  auto ok = CodeFormatter::with_config_and_mode(c, FormatterMode::External);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok.value().provider().timeout_secs, 7u);
  EXPECT_FALSE(ok.value().provider().program);
  EXPECT_EQ(ok.value().provider().config, c);
  EXPECT_EQ(ok.value().mode(), FormatterMode::External);
}

TEST(CodeFormatterModes, OffAndRangesOutsideTheTextGiveNoEditsWithoutRunningAnything) {
  // perltidy cannot be found here: any run would fail.
  for (auto mode : {FormatterMode::Off, FormatterMode::External, FormatterMode::Native, FormatterMode::Compat}) {
    CodeFormatter f = built(mode);
    f.set_environment({{"PATH", "/nonexistent"}});
    const std::string text = "my $x = 1;   \nmy $y = 2;\n";
    auto past_end = f.format_range(text, {2, 0, 4, 0}, trim_all());
    ASSERT_TRUE(past_end);
    EXPECT_TRUE(past_end.value().empty());
    auto reversed = f.format_range(text, {1, 0, 0, 5}, trim_all());
    ASSERT_TRUE(reversed);
    EXPECT_TRUE(reversed.value().empty());
    if (mode == FormatterMode::Off) {
      EXPECT_TRUE(f.format_document(text, trim_all()).value().empty());
      EXPECT_TRUE(f.format_range(text, {0, 0, 1, 0}, trim_all()).value().empty());
    }
  }
}

TEST(CodeFormatterNative, WhitespaceOptionsEditOnlyTheLinesTheyChange) {
  for (auto mode : {FormatterMode::Native, FormatterMode::Compat}) {
    const CodeFormatter f = built(mode);
    // Statements the line engine does not recognise (`print` without
    // parentheses) stay as they are: only the whitespace options act.
    const std::string text = "print 1;   \r\n\r\nprint 2;\t\n\n\n";
    auto edits = f.format_document(text, trim_all());
    ASSERT_TRUE(edits);
    ASSERT_EQ(edits.value().size(), 1u);
    // Blanks before a CR LF break stay; the native policy ends the text
    // with one line feed. The first two lines stay as they are.
    EXPECT_EQ(edits.value()[0].new_text, "print 2;\n");
    EXPECT_EQ(edits.value()[0].range, (FormatRange{2, 0, 5, 0}));

    // A re-spaced line and the whitespace options together: every line
    // changes, so one edit covers the whole old text.
    auto both = f.format_document("my $x=1;\nprint 1;  \n\n", trim_all());
    ASSERT_TRUE(both);
    EXPECT_EQ(both.value(), (std::vector<FormatTextEdit>{{"my $x = 1;\nprint 1;\n", {0, 0, 3, 0}}}));

    // Already clean: the native policy trims the final line feed and the
    // whitespace options put it back; no edit rewrites the text with itself.
    auto none = f.format_document("my $x = 1;\n", trim_all());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.value().empty());
  }
}

TEST(CodeFormatterNative, RefusedTextGetsNoWhitespaceEditsEither) {
  const CodeFormatter f = built(FormatterMode::Native);
  for (const char* text : {"my @w = qw(a b);   \n\n\n", "my $x = ;   \n\n", "print <<EOT;   \nbody  \nEOT\n\n"}) {
    auto edits = f.format_document(text, trim_all());
    ASSERT_TRUE(edits) << text;
    EXPECT_TRUE(edits.value().empty()) << text;
  }
}

TEST(CodeFormatterNative, WillSaveFormatterNeedsNoSettings) {
  const CodeFormatter f = CodeFormatter::without_config(FormatterMode::Native, 10);
  EXPECT_FALSE(f.provider().config);
  auto edits = f.format_document("my $x = 1; \n", trim_all());
  ASSERT_TRUE(edits);
  ASSERT_EQ(edits.value().size(), 1u);
  EXPECT_EQ(edits.value()[0].new_text, "my $x = 1;\n");
}

class CodeFormatterExternal : public ::testing::Test {
 protected:
  // A perltidy on PATH that runs `body`.
  CodeFormatter with_perltidy(const std::string& body) {
    dir_.script("bin/perltidy", body);
    CodeFormatter f = built(FormatterMode::External);
    f.set_environment({{"PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"}});
    return f;
  }
  testing::TempDir dir_;
};

TEST_F(CodeFormatterExternal, DocumentOutputPassesTheWhitespaceOptions) {
  // Squeezes runs of blanks and adds two blank lines at the end.
  const CodeFormatter f = with_perltidy("tr -s ' '; printf '\\n\\n'\n");
  const std::string text = "my  $x =   1;\n";
  auto edits = f.format_document(text, trim_all());
  ASSERT_TRUE(edits) << edits.error().display();
  ASSERT_EQ(edits.value().size(), 1u);
  EXPECT_EQ(edits.value()[0].new_text, "my $x = 1;\n");
  EXPECT_EQ(edits.value()[0].range, FormatRange::whole_document(text));

  // Output equal to the input after the whitespace options: no edits.
  auto same = f.format_document("my $x = 1;\n", trim_all());
  ASSERT_TRUE(same);
  EXPECT_TRUE(same.value().empty());
}

TEST_F(CodeFormatterExternal, RangeRunsOnTheJoinedWholeLines) {
  const auto seen = (dir_ / "seen").string();
  const CodeFormatter f = with_perltidy("tee '" + seen + "' | tr -s ' '; printf '\\n\\n'\n");
  const std::string text = "my $a = 1;\r\nmy  $b = 2;\r\nmy   $c = 3;\r\nmy $d = 4;\r\n";
  // The characters of the range are not read: lines 1 and 2 are taken whole.
  auto edits = f.format_range(text, {1, 5, 2, 1}, FormattingOptions{});
  ASSERT_TRUE(edits) << edits.error().display();
  ASSERT_EQ(edits.value().size(), 1u);
  // The lines are answered whole, breaks included: the joined text's LF
  // between them, the last line's own CR LF after them.
  EXPECT_EQ(edits.value()[0].new_text, "my $b = 2;\nmy $c = 3;\r\n");
  EXPECT_EQ(edits.value()[0].range, (FormatRange{1, 0, 3, 0}));
  std::ifstream in(seen);
  std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(input, "my  $b = 2;\nmy   $c = 3;");

  // Output equal to the range text followed by line feeds: no edits.
  auto same = f.format_range(text, {3, 0, 3, 10}, FormattingOptions{});
  ASSERT_TRUE(same);
  EXPECT_TRUE(same.value().empty());
}

TEST_F(CodeFormatterExternal, PerltidyRunsOutsideTheCheckout) {
  // perltidy reads a .perltidyrc from its working directory when no profile
  // is named; the server's may be the checkout, whose profile is used only
  // after the check that it stays inside the workspace.
  const auto seen = (dir_ / "cwd").string();
  const CodeFormatter f = with_perltidy("pwd > '" + seen + "'; cat\n");
  auto edits = f.format_document("my $x = 1;\n", FormattingOptions{});
  ASSERT_TRUE(edits) << edits.error().display();
  std::ifstream in(seen);
  std::string cwd;
  std::getline(in, cwd);
  EXPECT_EQ(cwd, "/");
}

TEST_F(CodeFormatterExternal, ErrorsComeBackUnchanged) {
  const CodeFormatter f = with_perltidy("cat >/dev/null; echo 'syntax' >&2; exit 2\n");
  auto doc = f.format_document("x", FormattingOptions{});
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), FormattingError(FormattingError::Kind::PerltidyError, "syntax\n"));
  auto range = f.format_range("x\n", {0, 0, 0, 1}, FormattingOptions{});
  ASSERT_FALSE(range);
  EXPECT_EQ(range.error().kind(), FormattingError::Kind::PerltidyError);
}

} // namespace
} // namespace vandrel::ide::format
