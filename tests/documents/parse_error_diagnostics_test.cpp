// Parse errors as diagnostics: the one placement rule over every kind of
// error and every kind of recovery, the severity and code of each, and the
// thinning that leaves one error per fault.
#include "documents/parse_error_diagnostics.hpp"

#include "base/rope.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vandrel::documents;
using vandrel::base::LineStartsCache;
using vandrel::base::Rope;
using vandrel::parser::ParseError;
using vandrel::parser::RecoveryKind;
using vandrel::parser::RecoverySite;

// Line starts are built from the same text that is passed on, as byte offsets can be turned into
// lines and columns only when the two agree.
std::vector<StoreDiagnostic> diagnose(const std::string& text, const std::vector<ParseError>& errors) {
  return parse_error_diagnostics(errors, text, LineStartsCache(Rope(text)));
}

// "ab\n", then U+1F600 (4 bytes, 2 UTF-16 units) and "cd\n", then "xyz\n":
// byte 7 is the "c" at line 1, column 2.
const std::string kText = "ab\n\xF0\x9F\x98\x80" "cd\nxyz\n";

TEST(ParseErrorPlacement, EveryKindStandsAtItsLocation) {
  struct Case {
    ParseError error;
    std::string message;
  };
  // Each case stands at byte 7, so only the kind differs. The count check below works by
  // arithmetic: ten ordinary kinds and four recoveries make 14 cases, and taking off three leaves
  // one for recoveries. The unlisted end of input makes up for counting kinds from zero, so 11 is
  // the number of the recovered kind. A new kind placed before it fails the check until it gets a
  // case.
  const std::vector<Case> cases = {
      {ParseError::unexpected("';'", "'}'", 7), "Expected ';', found '}'"},
      {ParseError::syntax_error("Unclosed block", 7), "Unclosed block"},
      {ParseError::lexer_error("bad byte", 7), "bad byte"},
      {ParseError::recursion_limit(7), "Maximum recursion depth exceeded"},
      {ParseError::invalid_number("0x", 7), "Invalid number literal: 0x"},
      {ParseError::invalid_string(7), "Invalid string literal"},
      {ParseError::unclosed_delimiter(U'"', 7), "Unclosed delimiter: \""},
      {ParseError::invalid_regex("oops", 7), "Invalid regex: oops"},
      {ParseError::nesting_too_deep(300, 256, 7), "Nesting depth limit exceeded: 300 > 256"},
      {ParseError::cancelled(7), "Parsing cancelled"},
      {ParseError::recovered(RecoveryKind::InsertedCloser, RecoverySite::ArgList, 7), "Missing closing ')'"},
      {ParseError::recovered(RecoveryKind::MissingOperand, RecoverySite::InfixRhs, 7, "="),
       "Expected an operand after '='"},
      {ParseError::recovered(RecoveryKind::TruncatedChain, RecoverySite::PostfixChain, 7),
       "Expected a method name, subscript or call after '->'"},
      {ParseError::recovered(RecoveryKind::InferredSemicolon, RecoverySite::HashSubscript, 7),
       "Missing ';' after the statement"},
  };
  // Every kind but the unexpected end of input, which has its own case.
  ASSERT_EQ(cases.size() - 3, static_cast<std::size_t>(ParseError::Kind::Recovered));
  for (const auto& c : cases) {
    // Errors are passed one at a time, since at a shared offset the thinning would keep a single
    // one.
    const auto out = diagnose(kText, {c.error});
    ASSERT_EQ(out.size(), 1u) << c.message;
    // An error has a place but no length, so the range covers one column from there.
    EXPECT_EQ(out[0].range, (LspRange{{1, 2}, {1, 3}})) << c.message;
    EXPECT_EQ(out[0].message, c.message);
    EXPECT_EQ(out[0].source, "vandrel");
  }
}

TEST(ParseErrorPlacement, TheEndOfTheTextIsTheEndOfItsLastLine) {
  struct Case {
    std::string text;
    ParseError error;
    LspPosition at;
  };
  const std::vector<Case> cases = {
      // An unexpected end stands at the end whatever location it carries.
      {kText, ParseError::unexpected_eof(0), {2, 3}},
      {"foo(", ParseError::unexpected_eof(1), {0, 4}},
      {"sub f {\r\n  1;\r\n", ParseError::unexpected_eof(), {1, 4}},
      {"if (1) {\r", ParseError::unexpected_eof(), {0, 8}},
      // Only the last line break is stepped over: perl names the last line.
      {"foo(\n\n\n", ParseError::unexpected_eof(), {2, 0}},
      {"", ParseError::unexpected_eof(), {0, 0}},
      // Locations at or past the end are clamped to the same place.
      {kText, ParseError::syntax_error("Unterminated heredoc: EOT", 14), {2, 3}},
      {kText, ParseError::unexpected("expression", "<EOF>", 999), {2, 3}},
      // A location inside a character reports the character's column.
      {kText, ParseError::syntax_error("x", 5), {1, 0}},
  };
  for (const auto& c : cases) {
    const auto out = diagnose(c.text, {c.error});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].range.start, c.at) << c.error.display() << " in " << ::testing::PrintToString(c.text);
    // The range stays one column wide at the end of a line or of an empty text, where no character
    // is left to cover.
    EXPECT_EQ(out[0].range.end, (LspPosition{c.at.line, c.at.character + 1}));
  }
}

TEST(ParseErrorPlacement, ColumnsOfALongLineCountUtf16Units) {
  // 20 "a", U+00E9 (2 bytes, 1 unit), 15 "b", U+1F600 (4 bytes, 2 units),
  // 9 "c"; then a second line.
  const std::string text = std::string(20, 'a') + "\xC3\xA9" + std::string(15, 'b') + "\xF0\x9F\x98\x80" +
                           std::string(9, 'c') + "\n" + std::string(17, 'd') + "\n";
  struct Case {
    // A byte offset, as the parser counts; the expected position counts UTF-16 units.
    std::size_t offset;
    LspPosition at;
  };
  const std::vector<Case> cases = {
      {0, {0, 0}},   {7, {0, 7}},   {8, {0, 8}},   {19, {0, 19}}, {20, {0, 20}},
      {21, {0, 20}}, // inside U+00E9: its own column
      {22, {0, 21}}, {37, {0, 36}},
      {39, {0, 36}}, // inside U+1F600
      {41, {0, 38}}, {49, {0, 46}}, {51, {1, 0}},  {67, {1, 16}},
  };
  for (const auto& c : cases) {
    const auto out = diagnose(text, {ParseError::syntax_error("x", c.offset)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].range.start, c.at) << "at byte " << c.offset;
  }
}

// Severity 1 is an error and 2 a warning, as in the language server protocol.
TEST(ParseErrorClass, OnlyWhatPerlRejectsIsAnError) {
  struct Case {
    ParseError error;
    int severity;
    std::string code;
  };
  // Syntax errors carry free text, and their class is read from it: the same constructor yields
  // three codes and both severities here. Rewording a parser message can therefore change how it
  // is reported.
  const std::vector<Case> cases = {
      {ParseError::unexpected_eof(), 1, "PL003"},
      {ParseError::unexpected("';'", "'my'", 0), 1, "PL001"},
      {ParseError::syntax_error("Unclosed block: expected '}' but reached end of input", 0), 1, "PL002"},
      {ParseError::syntax_error("syntax error near }", 0), 1, "PL001"},
      {ParseError::lexer_error("bad"), 1, "PL001"},
      {ParseError::recovered(RecoveryKind::MissingOperand, RecoverySite::InfixRhs, 0), 1, "PL001"},
      {ParseError::invalid_regex("x"), 1, "PL001"},
      // Findings on code perl compiles.
      {ParseError::syntax_error("Nested quantifiers detected (possible backtracking risk)", 0), 2, "PL002"},
      {ParseError::syntax_error("Invalid prototype character(s) 'x' \xE2\x80\x94 valid characters are: $, @", 0), 2,
       "PL302"},
      {ParseError::syntax_error("unknown subroutine attribute ':'", 0), 2, "PL002"},
      {ParseError::syntax_error("unknown subroutine attribute ':lvalu'", 0), 2, "PL002"},
  };
  for (const auto& c : cases) {
    const auto cls = classify_parse_error(c.error);
    EXPECT_EQ(cls.severity, c.severity) << c.error.display();
    EXPECT_EQ(cls.code, c.code) << c.error.display();
    // The class is checked again on the finished diagnostic, so that the two cannot drift apart.
    const auto out = diagnose("x", {c.error});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].severity, c.severity);
    EXPECT_EQ(out[0].code, c.code);
  }
}

TEST(ParseErrorThinning, OneErrorPerFaultEveryWarningKept) {
  // One line of single-byte characters, so a byte offset is also the column and the cases can be
  // read as distances.
  const std::string text(100, ' ');
  auto at = [](std::size_t offset) { return ParseError::unexpected("expression", "'}'", offset); };
  const auto nested = [](std::size_t offset) {
    return ParseError::syntax_error("Nested quantifiers detected (possible backtracking risk)", offset);
  };
  struct Case {
    std::string name;
    std::vector<ParseError> errors;
    // Compared in the order the diagnostics come out, so a right set in the wrong order fails too.
    std::vector<std::uint32_t> columns; // of the diagnostics, in order
  };
  // An error within 10 bytes of the last kept one is dropped. For 0, 8, 16, 24 that drops 8, keeps
  // 16 as it is 16 from 0, and drops 24 as it is 8 from 16; measured from the previous error, only
  // 0 would survive. Offsets 40, 4, 45 are sorted first, so 45 falls to 40.
  const std::vector<Case> cases = {
      {"two at one place", {at(4), at(4)}, {4}},
      {"5 bytes apart", {at(4), at(9)}, {4}},
      {"10 bytes apart", {at(4), at(14)}, {4}},
      {"11 bytes apart", {at(4), at(15)}, {4, 15}},
      {"measured from the last kept", {at(0), at(8), at(16), at(24)}, {0, 16}},
      {"in text order whatever the parser's order", {at(40), at(4), at(45)}, {4, 40}},
      {"warnings are never thinned and come after the errors", {nested(3), at(4), nested(5)}, {4, 3, 5}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> columns;
    for (const auto& d : diagnose(text, c.errors)) columns.push_back(d.range.start.character);
    EXPECT_EQ(columns, c.columns) << c.name;
  }
}

TEST(ParseErrorThinning, TheFastPublicationCarriesTheThinnedSet) {
  DocumentState doc = minimal_state("my $x = 1;\n}\n", 3);
  doc.parse_errors = {ParseError::unexpected("expression", "'}'", 11), ParseError::unexpected("statement", "'}'", 11)};
  const auto pub = fast_parse_error_publication("file:///a.pl", doc);
  ASSERT_TRUE(pub);
  EXPECT_EQ(pub->version, 3);
  ASSERT_EQ(pub->diagnostics.size(), 1u);
  // Both errors stand at the same place, and the first in the list is the one kept.
  EXPECT_EQ(pub->diagnostics[0].message, "Expected expression, found '}'");
  EXPECT_EQ(pub->diagnostics[0].range, (LspRange{{1, 0}, {1, 1}}));
  doc.parse_errors.clear();
  EXPECT_FALSE(fast_parse_error_publication("file:///a.pl", doc)) << "no errors: nothing to send";
}

} // namespace
