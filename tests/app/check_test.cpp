// --check: exact per-file reports, the summary, read failures, recovered
// errors, the caret under UTF-16 columns, the line model and every hint rule.
#include "app/batch/check.hpp"
#include "run_binary.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace vandrel::app {
namespace {

using parser::ParseError;

// The table cases run the real executable: `CheckOutputs` writes `files` into a temporary
// directory, starts `--check` there with `args`, and compares exit status, standard output and
// standard error in full. The later tests call `run_check`, `suggestion_for` and
// `build_error_context` directly, for details that are easier to pin down without a process. File
// order on the command line comes from `args`, not from the map, and a file may be named twice or
// not exist. Offsets in messages are zero-based bytes, while the printed line and column start at
// 1.
struct CheckCase {
  std::string name;
  std::map<std::string, std::string> files; // written into the working directory
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `CheckCase`. Without it a failing case would be shown as a dump of the object's raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckOutputs : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckOutputs, ExactOutput) {
  const auto& c = GetParam();
  test::TempDir tmp;
  for (const auto& [name, text] : c.files) tmp.write(name, text);
  // Gives every case a directory called `lib`, since `files` can only describe regular files. The
  // directory case passes it as an argument to get "Is a directory".
  std::filesystem::create_directories(tmp.path() / "lib");
  auto options = test::with_env({});
  // Running inside the temporary directory lets the cases use relative names, so the expected
  // output contains no path that changes from run to run.
  options.cwd = tmp.str();
  std::vector<std::string> args{"--check"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const auto run = test::run_vandrel(args, options);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
}

const std::string kCheckOk = "my $x = 1;\nprint $x;\n";

INSTANTIATE_TEST_SUITE_P(
    Table, CheckOutputs,
    ::testing::Values(
        CheckCase{"one good file", {{"ok.pl", kCheckOk}}, {"ok.pl"}, 0, "ok.pl: ok\n", ""},
        CheckCase{"missing semicolon",
                  {{"semi.pl", "my $x = 1\nmy $y = 2;\n"}},
                  {"semi.pl"},
                  1,
                  "semi.pl: FAIL - expected ';', found 'my' at position 10\n"
                  "  --> line 2, column 1\n"
                  "  2 | my $y = 2;\n"
                  "    | ^\n"
                  "  help: add a semicolon ';' at the end of the statement\n",
                  ""},
        CheckCase{"several files, one missing",
                  {{"ok.pl", kCheckOk}, {"semi.pl", "my $x = 1\nmy $y = 2;\n"}},
                  {"ok.pl", "missing.pl", "ok.pl"},
                  1,
                  "ok.pl: ok\nok.pl: ok\n\n3 files checked, 1 with errors\n",
                  "missing.pl: error reading file: No such file or directory\n"},
        CheckCase{"a directory and invalid UTF-8",
                  {{"bad.pl", "print \"\xff\";\n"}},
                  {"lib", "bad.pl"},
                  1,
                  "\n2 files checked, 2 with errors\n",
                  "lib: error reading file: Is a directory\nbad.pl: error reading file: file is not valid UTF-8\n"},
        // The parser recovers and returns a tree, but it recorded an error: that is a failure.
        CheckCase{"recovered error",
                  {{"paren.pl", "my $x = (1, 2;\nprint $x;\n"}},
                  {"paren.pl"},
                  1,
                  "paren.pl: FAIL - Missing closing ')'\n"
                  "  --> line 1, column 14\n"
                  "  1 | my $x = (1, 2;\n"
                  "    |              ^\n",
                  ""},
        // U+1F600 is four bytes and two UTF-16 units: the caret moves by two.
        CheckCase{"caret after a character outside the BMP",
                  {{"wide.pl", "my $s = \"\xF0\x9F\x98\x80\"; my $x = (1,;\n"}},
                  {"wide.pl"},
                  1,
                  "wide.pl: FAIL - expected expression, found ';' at position 27\n"
                  "  --> line 1, column 26\n"
                  "  1 | my $s = \"\xF0\x9F\x98\x80\"; my $x = (1,;\n"
                  "    |                          ^\n",
                  ""},
        // Lone CRs end lines for the position and for the excerpt alike.
        CheckCase{"CR line ends",
                  {{"cr.pl", "my $x = 1;\rmy $y = (;\r"}},
                  {"cr.pl"},
                  1,
                  "cr.pl: FAIL - expected expression, found ';' at position 20\n"
                  "  --> line 2, column 10\n"
                  "  2 | my $y = (;\n"
                  "    |          ^\n",
                  ""},
        CheckCase{"CR LF line ends",
                  {{"crlf.pl", "1;\r\nmy $y = (;\r\n"}},
                  {"crlf.pl"},
                  1,
                  "crlf.pl: FAIL - expected expression, found ';' at position 13\n"
                  "  --> line 2, column 10\n"
                  "  2 | my $y = (;\n"
                  "    |          ^\n",
                  ""},
        // perl names the last line too ("Missing right curly ... at line 2").
        CheckCase{"error at the end after a final line feed: the end of the last line",
                  {{"eof.pl", "sub f {\n  my $x = 1;\n"}},
                  {"eof.pl"},
                  1,
                  "eof.pl: FAIL - Invalid syntax at position 21: Unclosed block: expected '}' but reached end of "
                  "input\n"
                  "  --> line 2, column 13\n"
                  "  2 |   my $x = 1;\n"
                  "    |             ^\n",
                  ""},
        // perl compiles it: a warning-class finding fails nothing.
        CheckCase{"a nested quantifier only",
                  {{"nested.pl", "my $ok = 'aaa' =~ /(a+)+b/;\n"}},
                  {"nested.pl"},
                  0,
                  "nested.pl: ok\n",
                  ""},
        CheckCase{"a nested quantifier before an error: the error",
                  {{"both.pl", "my $ok = 'aaa' =~ /(a+)+b/;\nmy $y = ;\n"}},
                  {"both.pl"},
                  1,
                  "both.pl: FAIL - Expected an operand after '='\n"
                  "  --> line 2, column 7\n"
                  "  2 | my $y = ;\n"
                  "    |       ^\n",
                  ""},
        CheckCase{"arrow hint",
                  {{"arrow.pl", "my $x = -> foo;\n"}},
                  {"arrow.pl"},
                  1,
                  "arrow.pl: FAIL - expected expression, found '->' at position 8\n"
                  "  --> line 1, column 9\n"
                  "  1 | my $x = -> foo;\n"
                  "    |         ^\n"
                  "  help: '->' (arrow) is not valid here; did you forget the object or reference before it?\n",
                  ""}));

TEST(Check, GutterWidensWithTheLineNumber) {
  std::string text;
  for (int i = 0; i < 99; ++i) text += "1;\n";
  text += "my $y = (;\n";
  test::TempDir tmp;
  const auto file = tmp.write("long.pl", text);
  std::ostringstream out, err;
  EXPECT_TRUE(run_check("vandrel", {file.string()}, out, err));
  // The gutter without a number must be as wide as the one with it: two spaces, three digits and a
  // space make six columns before the bar, against four for a one-digit line. Only this part is
  // searched for, because the report begins with the temporary path.
  EXPECT_NE(out.str().find("  --> line 100, column 10\n  100 | my $y = (;\n      |          ^\n"), std::string::npos)
      << out.str();
}

TEST(Check, HintRules) {
  struct Case {
    ParseError error;
    // Holds the bare hint; the "help: " in front of it is added by the report. `nullopt` means
    // that no help line is due.
    std::optional<std::string> hint;
  };
  // The hint depends on the expected text first. "';' or '}'" gets the semicolon hint, not the
  // brace one, and the arrow hints need "expression" as the expected text, so "term" with the same
  // '=>' gets none. The variable hint belongs to an unexpected token; a syntax error with similar
  // wording has no hint. A delimiter is a code point, and one outside ASCII must reach the hint
  // intact.
  const std::vector<Case> cases = {
      {ParseError::unexpected("';'", "'}'", 0), "add a semicolon ';' at the end of the statement"},
      {ParseError::unexpected("';' or '}'", "x", 0), "add a semicolon ';' at the end of the statement"},
      {ParseError::unexpected("'}'", "x", 0), "add a closing brace '}' to end the block"},
      {ParseError::unexpected("')'", "x", 0), "add a closing parenthesis ')' to end the group"},
      {ParseError::unexpected("']'", "x", 0), "add a closing bracket ']' to end the array"},
      {ParseError::unexpected("expression", "'=>'", 0),
       "'=>' (fat arrow) is not valid here; did you forget a value before it?"},
      {ParseError::unexpected("expression", "'->'", 0),
       "'->' (arrow) is not valid here; did you forget the object or reference before it?"},
      {ParseError::unexpected("Variable name", "'5'", 0),
       "expected a variable like $foo, @bar, or %hash after the declaration keyword"},
      {ParseError::unexpected("term", "'=>'", 0), std::nullopt},
      {ParseError::unclosed_delimiter(U'"'), "add closing '\"' to complete the literal"},
      {ParseError::unclosed_delimiter(U'\u00BB'), "add closing '\u00BB' to complete the literal"},
      {ParseError::syntax_error("Expected variable", 3), std::nullopt},
      {ParseError::unexpected_eof(), std::nullopt},
  };
  // The displayed error is added to a failure because the rows carry no names of their own.
  for (const auto& c : cases) EXPECT_EQ(suggestion_for(c.error), c.hint) << c.error.display();
}

TEST(Check, ErrorContextPositions) {
  // Variants without a position stand at the end of the text.
  const auto eof = build_error_context("ab\ncd", ParseError::unexpected_eof());
  EXPECT_EQ(eof.line, 1u);
  EXPECT_EQ(eof.column, 2u);
  EXPECT_EQ(eof.source_line, "cd");
  // Positions past the end are clamped.
  const auto far = build_error_context("ab", ParseError::syntax_error("x", 99));
  // Offset 99 is cut to the text's length of 2, the column just after "ab".
  EXPECT_EQ(far.column, 2u);
  // Inside a multi-byte character: the column of its start.
  const auto inside = build_error_context("\xC3\xA9x", ParseError::syntax_error("x", 1));
  // Byte 1 is the second byte of the two-byte "é", so the position moves back to byte 0.
  EXPECT_EQ(inside.column, 0u);
  const auto recovered = build_error_context(
      "a\r\nbc\rdef", ParseError::recovered(parser::RecoveryKind::InsertedCloser, parser::RecoverySite::ArgList, 7));
  EXPECT_EQ(recovered.line, 2u);
  EXPECT_EQ(recovered.column, 1u);
  EXPECT_EQ(recovered.source_line, "def");
}

} // namespace
} // namespace vandrel::app
