// Parse errors: the exact display text of every variant, variant identity and
// equality, the fatal set, and the salvage summary of a recovered tree.
#include "parser/syntax/parse_error.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace vandrel::parser {
namespace {

using ErrorKind = ParseError::Kind;

// One row of the table below: a built error, the kind it must report and the exact text it must
// show. Kind and text are checked apart, so a right message under the wrong kind still fails.
struct DisplayCase {
  ParseError error;
  ErrorKind kind;
  std::string text;
};

TEST(ParseErrorTest, EveryVariantDisplaysItsFixedText) {
  const std::vector<DisplayCase> cases = {
      {ParseError::unexpected_eof(), ErrorKind::UnexpectedEof, "Unexpected end of input"},
      {ParseError::unexpected("';'", "'}'", 17), ErrorKind::UnexpectedToken, "expected ';', found '}' at position 17"},
      {ParseError::syntax_error("Heredoc depth limit exceeded (max 100)", 4), ErrorKind::SyntaxError,
       "Invalid syntax at position 4: Heredoc depth limit exceeded (max 100)"},
      {ParseError::lexer_error("bad byte"), ErrorKind::LexerError, "Lexer error: bad byte"},
      {ParseError::recursion_limit(), ErrorKind::RecursionLimit, "Maximum recursion depth exceeded"},
      {ParseError::invalid_number("0x"), ErrorKind::InvalidNumber, "Invalid number literal: 0x"},
      {ParseError::invalid_string(), ErrorKind::InvalidString, "Invalid string literal"},
      {ParseError::unclosed_delimiter(U'{'), ErrorKind::UnclosedDelimiter, "Unclosed delimiter: {"},
      {ParseError::invalid_regex("nested quantifier"), ErrorKind::InvalidRegex, "Invalid regex: nested quantifier"},
      {ParseError::nesting_too_deep(129, 128), ErrorKind::NestingTooDeep, "Nesting depth limit exceeded: 129 > 128"},
      {ParseError::cancelled(), ErrorKind::Cancelled, "Parsing cancelled"},
      {ParseError::recovered(RecoveryKind::InsertedCloser, RecoverySite::ArgList, 17), ErrorKind::Recovered,
       "Missing closing ')'"},
  };
  // A variant added without a row fails here, before the loop runs. Only the number of rows is
  // compared, so each kind must appear exactly once for the table to cover them all.
  ASSERT_EQ(cases.size(), std::variant_size_v<ParseError::Variant>);
  for (const auto& c : cases) {
    // The rows share the same check lines, so the trace tells which one failed.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.display(), c.text);
    // Streaming must give the same text as display(); other tests here print errors with << in
    // their failure messages.
    std::ostringstream os;
    os << c.error;
    EXPECT_EQ(os.str(), c.text);
  }
}

TEST(ParseErrorTest, EmptyAndMultiByteFieldsAreInsertedVerbatim) {
  // Empty fields leave the fixed words and spaces around them untouched, hence the two spaces
  // between "found" and "at".
  EXPECT_EQ(ParseError::unexpected("", "", 0).display(), "expected , found  at position 0");
  EXPECT_EQ(ParseError::syntax_error("Missing ';' after for-loop init \u2014 recovered", 9).display(),
            "Invalid syntax at position 9: Missing ';' after for-loop init \u2014 recovered");
  // The delimiter is a char32_t and must be encoded whole: in UTF-8, U+00AB takes two bytes and
  // U+1F600 takes four.
  EXPECT_EQ(ParseError::unclosed_delimiter(U'\u00AB').display(), "Unclosed delimiter: \u00AB");
  EXPECT_EQ(ParseError::unclosed_delimiter(U'\U0001F600').display(), "Unclosed delimiter: \U0001F600");
  // A value that is no character must not turn the message into invalid UTF-8.
  EXPECT_EQ(ParseError::unclosed_delimiter(static_cast<char32_t>(0xD800)).display(), "Unclosed delimiter: \uFFFD");
  // 0xD800 above is a surrogate, and 0x110000 is one past the last code point, 0x10FFFF. Both ends
  // of the invalid range come out as the replacement character U+FFFD.
  EXPECT_EQ(ParseError::unclosed_delimiter(static_cast<char32_t>(0x110000)).display(), "Unclosed delimiter: \uFFFD");
}

TEST(ParseErrorTest, EveryVariantCarriesAMovableLocation) {
  // One error of each variant, all found at offset 7.
  const std::vector<ParseError> errors = {
      ParseError::unexpected_eof(7),
      ParseError::unexpected("a", "b", 7),
      ParseError::syntax_error("m", 7),
      ParseError::lexer_error("m", 7),
      ParseError::recursion_limit(7),
      ParseError::invalid_number("1x", 7),
      ParseError::invalid_string(7),
      ParseError::unclosed_delimiter(U'(', 7),
      ParseError::invalid_regex("m", 7),
      ParseError::nesting_too_deep(129, 128, 7),
      ParseError::cancelled(7),
      ParseError::recovered(RecoveryKind::MissingOperand, RecoverySite::InfixRhs, 7),
  };
  // Same guard as in the display table: a new variant must be added to this list too, or its
  // location goes unchecked.
  ASSERT_EQ(errors.size(), std::variant_size_v<ParseError::Variant>);
  // Taken by value because the list is const and set_location changes the error in place.
  for (ParseError e : errors) {
    EXPECT_EQ(e.location(), 7u) << e;
    e.set_location(30);
    EXPECT_EQ(e.location(), 30u) << e;
  }
}

TEST(ParseErrorTest, StreamAndLimitErrorsOfAParseAreLocated) {
  // A limit error names where the parse stood, not offset 0.
  std::string deep = "x;\n";
  // None of the 200 parentheses is closed, so depth only grows until the limit stops the parse.
  // The source is then 3 + 200 = 203 bytes long.
  for (int i = 0; i < 200; ++i) deep += "(";
  const ParseOutcome outcome = parse(deep);
  ASSERT_TRUE(outcome.fatal);
  EXPECT_TRUE(outcome.fatal->is<ParseError::NestingTooDeep>());
  // Offset 3 is the first "(", so the error must lie beyond it, where the nesting is already under
  // way. The end of the input, 203, is still allowed.
  EXPECT_GT(outcome.fatal->location(), 3u);
  EXPECT_LE(outcome.fatal->location(), deep.size());
}

TEST(ParseErrorTest, RecoveryNamesAreTheMemberNames) {
  const std::pair<RecoveryKind, std::string_view> kinds[] = {
      {RecoveryKind::InsertedCloser, "InsertedCloser"},
      {RecoveryKind::MissingOperand, "MissingOperand"},
      {RecoveryKind::TruncatedChain, "TruncatedChain"},
      {RecoveryKind::InferredSemicolon, "InferredSemicolon"},
  };
  for (const auto& [kind, name] : kinds) EXPECT_EQ(recovery_kind_name(kind), name);
  const std::pair<RecoverySite, std::string_view> sites[] = {
      {RecoverySite::ArgList, "ArgList"},         {RecoverySite::ArraySubscript, "ArraySubscript"},
      {RecoverySite::HashSubscript, "HashSubscript"}, {RecoverySite::PostfixChain, "PostfixChain"},
      {RecoverySite::InfixRhs, "InfixRhs"},
  };
  for (const auto& [site, name] : sites) EXPECT_EQ(recovery_site_name(site), name);
  // A value outside the enum gives an empty name, so callers can print the result without checking
  // the range first.
  EXPECT_EQ(recovery_kind_name(static_cast<RecoveryKind>(200)), "");
  EXPECT_EQ(recovery_site_name(static_cast<RecoverySite>(200)), "");
}

// Users read what is missing, never the repair's member names or a byte offset.
TEST(ParseErrorTest, RecoveriesDisplayWhatIsMissing) {
  using R = RecoveryKind;
  using S = RecoverySite;
  // For an inserted closer the site picks the bracket: ArgList gives ')', ArraySubscript ']' and
  // HashSubscript '}'. For a missing operand the optional fourth argument is quoted in the text;
  // without it the message falls back to "the operator".
  const std::pair<ParseError, std::string_view> cases[] = {
      {ParseError::recovered(R::MissingOperand, S::InfixRhs, 3, "+"), "Expected an operand after '+'"},
      {ParseError::recovered(R::MissingOperand, S::InfixRhs, 3, "and"), "Expected an operand after 'and'"},
      {ParseError::recovered(R::MissingOperand, S::InfixRhs, 0), "Expected an operand after the operator"},
      {ParseError::recovered(R::InsertedCloser, S::ArgList, 9), "Missing closing ')'"},
      {ParseError::recovered(R::InsertedCloser, S::ArraySubscript, 9), "Missing closing ']'"},
      {ParseError::recovered(R::InsertedCloser, S::HashSubscript, 9), "Missing closing '}'"},
      {ParseError::recovered(R::TruncatedChain, S::PostfixChain, 4),
       "Expected a method name, subscript or call after '->'"},
      {ParseError::recovered(R::InferredSemicolon, S::ArgList, 4), "Missing ';' after the statement"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
  // The operator is part of the record: two repairs after different operators differ.
  EXPECT_NE(ParseError::recovered(R::MissingOperand, S::InfixRhs, 3, "+"),
            ParseError::recovered(R::MissingOperand, S::InfixRhs, 3, "-"));
}

// Each unequal pair of the same variant differs in a single field, so a comparison that skips that
// field fails on its own line.
TEST(ParseErrorTest, EqualityComparesVariantAndEveryField) {
  EXPECT_EQ(ParseError::unexpected("a", "b", 1), ParseError::unexpected("a", "b", 1));
  EXPECT_NE(ParseError::unexpected("a", "b", 1), ParseError::unexpected("a", "b", 2));
  EXPECT_NE(ParseError::unexpected("a", "b", 1), ParseError::unexpected("a", "c", 1));
  EXPECT_NE(ParseError::syntax_error("x", 1), ParseError::syntax_error("x", 2));
  EXPECT_NE(ParseError::nesting_too_deep(129, 128), ParseError::nesting_too_deep(130, 128));
  EXPECT_NE(ParseError::recovered(RecoveryKind::InsertedCloser, RecoverySite::ArgList, 3),
            ParseError::recovered(RecoveryKind::InsertedCloser, RecoverySite::HashSubscript, 3));
  // Same payload, different variant.
  EXPECT_NE(ParseError::lexer_error("x"), ParseError::invalid_regex("x"));
  // Neither call passes a field, so only the variant can tell the two apart.
  EXPECT_NE(ParseError::cancelled(), ParseError::recursion_limit());
  // Copies are deep and equal.
  ParseError original = ParseError::syntax_error("message", 5);
  ParseError copy = original;
  // get_if points into the error itself, so this write changes `original` in place. The copy must
  // keep its own string and still show "message".
  original.get_if<ParseError::SyntaxError>()->message = "changed";
  EXPECT_EQ(copy.display(), "Invalid syntax at position 5: message");
  EXPECT_NE(copy, original);
}

TEST(ParseErrorTest, RecordsConvertToErrorsAndFailedResults) {
  // A bare record converts to ParseError without a factory call, and both ways must give equal
  // errors.
  const ParseError from_record = ParseError::SyntaxError{"m", 2};
  EXPECT_EQ(from_record, ParseError::syntax_error("m", 2));
  EXPECT_EQ(ParseError().kind(), ErrorKind::UnexpectedEof);

  // The record goes in without being wrapped in a ParseError first, yet failed.error() is a full
  // ParseError that can be compared and queried.
  const ParseResult<int> failed = base::Err{ParseError::Cancelled{}};
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), ParseError::cancelled());
  ASSERT_NE(failed.error().get_if<ParseError::Cancelled>(), nullptr);
  // Asking for a variant the error does not hold gives null, so a caller can test for a variant
  // and reach its fields in one step.
  EXPECT_EQ(failed.error().get_if<ParseError::SyntaxError>(), nullptr);
}

// Three fatal errors and nine others cover the twelve variants. No size check guards this split,
// so a new variant has to be put in one of the two groups by hand.
TEST(ParseErrorTest, OnlyNestingCancellationAndRecursionLimitAreFatal) {
  EXPECT_TRUE(ParseError::nesting_too_deep(129, 128).is_fatal());
  EXPECT_TRUE(ParseError::cancelled().is_fatal());
  EXPECT_TRUE(ParseError::recursion_limit().is_fatal());
  for (const ParseError& e : {ParseError::unexpected_eof(), ParseError::unexpected("a", "b", 0),
                              ParseError::syntax_error("m", 0), ParseError::lexer_error("m"),
                              ParseError::invalid_number("1"), ParseError::invalid_string(),
                              ParseError::unclosed_delimiter(U'('), ParseError::invalid_regex("m"),
                              ParseError::recovered(RecoveryKind::TruncatedChain, RecoverySite::PostfixChain, 0)}) {
    EXPECT_FALSE(e.is_fatal()) << e;
  }
}

TEST(ParseErrorTest, KindNamesFollowTheVariantOrder) {
  EXPECT_EQ(parse_error_kind_name(ErrorKind::UnexpectedEof), "UnexpectedEof");
  EXPECT_EQ(parse_error_kind_name(ErrorKind::UnclosedDelimiter), "UnclosedDelimiter");
  EXPECT_EQ(parse_error_kind_name(ErrorKind::Recovered), "Recovered");
  // Twelve variants counted from 0 end at 11, so 12 must have no name. Adding a variant means
  // raising this number.
  EXPECT_EQ(parse_error_kind_name(static_cast<ErrorKind>(12)), "");
}

// ---- RecoverySalvageProfile ----

Node error_node(std::size_t at, std::string message, OptionalChild partial = nullptr) {
  // The span is empty, with start and end both at `at`, so the offset a profile reports is the
  // argument itself.
  return Node({at, at}, kinds::Error{std::move(message), {}, std::nullopt, std::move(partial)});
}

Node program(std::vector<Node> statements) {
  // Read before the vector is moved into the node. It is the end of the last statement in list
  // order, not the largest end: statements ending at 20 and then 10 give a root of 0..10.
  const std::size_t end = statements.empty() ? 0 : statements.back().location.end;
  return Node({0, end}, kinds::Program{std::move(statements)});
}

TEST(RecoverySalvageProfileTest, TreeWithoutErrorNodes) {
  ParseOutcome output;
  output.tree = program({Node({0, 1}, kinds::Number{"1"})});
  // The recorded errors are counted apart from the tree: two entries give error_count 2, one of
  // them a recovery, while the tree holds no Error node at all.
  output.errors = {ParseError::syntax_error("x", 0),
                   ParseError::recovered(RecoveryKind::InsertedCloser, RecoverySite::ArgList, 0)};
  const auto profile = RecoverySalvageProfile::from_parse(output);
  EXPECT_EQ(profile.error_node_count, 0u);
  // The largest size_t stands for "no error node", since 0 would be a valid offset.
  EXPECT_EQ(profile.first_error_offset, std::numeric_limits<std::size_t>::max());
  EXPECT_FALSE(profile.first_error_message.has_value());
  EXPECT_EQ(profile.error_count, 2u);
  EXPECT_EQ(profile.recovered_count, 1u);
  EXPECT_FALSE(profile.terminated_early);
}

TEST(RecoverySalvageProfileTest, CountsNestedAndPartialErrorsAndKeepsTheEarliest) {
  // Statement order is not offset order: the smallest start wins, and the
  // `partial` child of an `Error` node is walked too.
  std::vector<Node> block_statements;
  block_statements.push_back(error_node(5, "in block"));
  std::vector<Node> statements;
  // The walk meets starts 20, 3 and 5. The smallest, 3, belongs to the node held as `partial` by
  // the late error, so skipping that child would give a count of 2 and report "in block".
  statements.push_back(error_node(20, "late", box(error_node(3, "partial"))));
  statements.push_back(Node({4, 10}, kinds::Block{std::move(block_statements)}));
  ParseOutcome output;
  output.tree = program(std::move(statements));
  // Having `fatal` set is what must turn terminated_early on; the first profile test leaves it
  // unset and expects false.
  output.fatal = ParseError::cancelled();
  output.errors = {*output.fatal};
  const auto profile = RecoverySalvageProfile::from_parse(output);
  EXPECT_EQ(profile.error_node_count, 3u);
  EXPECT_EQ(profile.first_error_offset, 3u);
  EXPECT_EQ(profile.first_error_message, "partial");
  EXPECT_TRUE(profile.terminated_early);
}

TEST(RecoverySalvageProfileTest, TiesKeepTheFirstNodeInWalkOrder) {
  std::vector<Node> statements;
  statements.push_back(error_node(7, "first"));
  // Both nodes start at 7, so only a strictly smaller start may replace the error already held.
  statements.push_back(error_node(7, "second"));
  ParseOutcome output;
  output.tree = program(std::move(statements));
  const auto profile = RecoverySalvageProfile::from_parse(output);
  EXPECT_EQ(profile.error_node_count, 2u);
  EXPECT_EQ(profile.first_error_message, "first");
}

TEST(RecoverySalvageProfileTest, VeryDeepTreesDoNotExhaustTheStack) {
  Node node = error_node(0, "bottom");
  for (std::size_t depth = 1; depth <= 200000; ++depth) {
    // The vector is filled by push_back because an initializer list cannot be moved from and would
    // copy the whole subtree on every round.
    std::vector<Node> one;
    one.push_back(std::move(node));
    node = Node({0, 1}, kinds::Block{std::move(one)});
  }
  ParseOutcome output;
  // The tree is 200000 blocks above one Error, too deep for one stack frame per level. Destroying
  // `output` at the end of the test must cope with the same depth as the walk. The root here is a
  // Block, not a Program.
  output.tree = std::move(node);
  const auto profile = RecoverySalvageProfile::from_parse(output);
  EXPECT_EQ(profile.error_node_count, 1u);
  EXPECT_EQ(profile.first_error_message, "bottom");
}

} // namespace
} // namespace vandrel::parser
