// White-box tests of the operator ladder, unary operators, bracketed lists,
// blocks and loop heads, called directly on the internal `Parser`: what one
// entry leaves unparsed for its caller, the nesting depth restored after
// refusals, the single-step helpers (`expect`, closers, autoquoting), the
// per-block cancellation poll, and very long chains at one entry. Whole
// statements are tested through the public entry point in operators_test.cpp.
#include "parser/grammar/parser.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::parser {
namespace {

using lexer::TokenKind;

// The outcome of one parse operation plus the parser state it left behind.
struct Outcome {
  // Exactly one of `node` and `error` is set after run_entry; sexp() depends on that, since it
  // dereferences `error` whenever `node` is empty.
  std::optional<Node> node;
  std::optional<ParseError> error;
  std::vector<ParseError> recorded;
  std::optional<TokenKind> next;
  std::size_t depth = 0;

  // A failed parse yields "ERROR " and the message, so a comparison with an expected tree fails
  // readably instead of reading an empty node.
  std::string sexp() const { return node ? node->to_sexp() : "ERROR " + error->display(); }
};

// Runs one operation on a fresh parser and copies out the state the tests look at, because the
// parser is destroyed on return. The private members are read here so that most tests need just an
// Outcome.
Outcome run_entry(std::string_view source, const std::function<ParseResult<Node>(Parser&)>& op) {
  Parser parser(source);
  auto result = op(parser);
  Outcome out;
  if (result) out.node.emplace(std::move(result).value());
  else out.error = result.error();
  // Copied before peek_kind() runs, so the list holds what the operation itself recorded.
  out.recorded = parser.errors_;
  out.next = parser.peek_kind();
  out.depth = parser.recursion_depth_;
  return out;
}

Outcome assignment(std::string_view source) { return run_entry(source, [](Parser& p) { return p.parse_assignment(); }); }

// An assignment-level expression continued through the list level (what the
// comma level does before its word operators).
Outcome list_level(std::string_view source) {
  // A failure in the first item is returned unchanged; the list continuation runs only with a
  // parsed first item, which it takes over by move.
  return run_entry(source, [](Parser& p) -> ParseResult<Node> {
    auto first = p.parse_assignment();
    if (!first) return first;
    return p.collect_comma_fat_arrow_continuation(std::move(first).value());
  });
}

struct SexpCase {
  std::string_view source;
  std::string_view sexp;
};

// Compares the dump and also requires depth 0 for every row. It does not look at `next`, so a row
// whose source has leftover tokens passes as long as the tree matches.
void expect_sexps(const std::vector<SexpCase>& cases, Outcome (*parse)(std::string_view)) {
  for (const auto& c : cases) {
    const Outcome out = parse(c.source);
    EXPECT_EQ(out.sexp(), c.sexp) << c.source;
    EXPECT_EQ(out.depth, 0u) << c.source;
  }
}

// The position is the operator's, not that of the closer: in "$x + )" the `+` is at byte 3 and the
// `)` at byte 5.
const ParseError kInternalMissingAt3 =
    ParseError::recovered(RecoveryKind::MissingOperand, RecoverySite::InfixRhs, 3, "+");

TEST(OperatorLadderTest, LevelsLeaveWhatTheyDoNotTake) {
  expect_sexps(
      {
          // Not associative: the second ".." is left unparsed.
          {"$a .. $b .. $c", "(binary_.. (variable $ a) (variable $ b))"},
          // A word is an operator only as a whole text.
          {"$a equal $b", "(variable $ a)"},
          {"$a isas $b", "(variable $ a)"},
      },
      assignment);
}

TEST(OperatorLadderTest, RepetitionWordIsNoOperatorBeforeTheseWords) {
  // Before these words `x` is no operator: the level ends in front of it.
  for (std::string_view source : {"$s x and 1", "$s x eq $t", "$s x x", "$s x;"}) {
    // `$s` is consumed and the peeked Identifier is the word `x` itself, still there for the
    // caller. The tree alone would look the same if `x` had been swallowed.
    const Outcome out = assignment(source);
    EXPECT_EQ(out.sexp(), "(variable $ s)") << source;
    EXPECT_EQ(out.next, TokenKind::Identifier) << source;
  }
}

TEST(OperatorLadderTest, ConditionalOperatorElseBranchEndsBeforeAList) {
  // In the first row the then branch takes the whole pair and becomes a hash, while the else
  // branch stops after `b`. That `b` is already a string because an arrow follows it, but `=> $y`
  // stays unparsed.
  expect_sexps(
      {
          // A list stops the else branch: `$c ? 1 : 2, 3` is two items.
          {"$c ? a => $x : b => $y", "(ternary (variable $ c) (hash ((string \"a\") (variable $ x))) (string \"b\"))"},
          {"$c ? 1 : 2, 3", "(ternary (variable $ c) (number 1) (number 2))"},
      },
      assignment);

  // The `;` stands at byte 8 where the colon was required. The failed check has taken it, so the
  // next token is the end of input and a caller cannot find the `;` again.
  const Outcome unfinished = assignment("$a ? $b ;");
  ASSERT_TRUE(unfinished.error);
  EXPECT_EQ(*unfinished.error, ParseError::unexpected("':'", "';'", 8));
  EXPECT_EQ(unfinished.next, TokenKind::Eof) << "the wrong token stays consumed";
}

TEST(OperatorLadderTest, WordOperatorsBeforeAFatArrowAreStrings) {
  // At the assignment level the pair's value is left to the list level.
  expect_sexps({{"and => $x", "(string \"and\")"}, {"not => $x", "(string \"not\")"}}, assignment);
}

TEST(OperatorLadderTest, ReturnExpression) {
  const Outcome bare = assignment("return;");
  EXPECT_EQ(bare.sexp(), "(return)");
  // The span covers the six letters of the keyword and leaves out the semicolon.
  EXPECT_EQ(bare.node->location, (base::ByteSpan{0, 6}));

  // The modifier word ends the operand: the node stops at byte 9, after `$x`, and `if` is left for
  // the statement level to handle.
  const Outcome with_modifier = assignment("return $x if $y");
  EXPECT_EQ(with_modifier.sexp(), "(return (variable $ x))");
  EXPECT_EQ(with_modifier.node->location, (base::ByteSpan{0, 9}));
  EXPECT_EQ(with_modifier.next, TokenKind::If);

  // `return` takes one assignment-level operand. A comma therefore ends it, and the return becomes
  // the first item of the list, whereas `$a = $b` is swallowed whole.
  EXPECT_EQ(list_level("return $a, $b").sexp(), "(array (return (variable $ a)) (variable $ b))");
  EXPECT_EQ(assignment("return $a = $b").sexp(), "(return (assignment_assign (variable $ a) (variable $ b)))");
  EXPECT_EQ(assignment("$a = return $b").sexp(), "(assignment_assign (variable $ a) (return (variable $ b)))");
  EXPECT_EQ(assignment("return return").sexp(), "(return (return))");
}

TEST(OperatorLadderTest, ListEndsBeforeAStatementModifier) {
  // The comma has already turned the expression into a list, so the result is an array of one item
  // even though `if` allows no second one.
  expect_sexps({{"$a, if $c", "(array (variable $ a))"}}, list_level);
}

TEST(OperatorLadderTest, BuildListOrHashPairsOnlyAnEvenCountAfterAnArrow) {
  Parser parser("");
  // Makes three number nodes 0, 1 and 2, each one byte wide, so that the count is odd.
  auto items = [] {
    std::vector<Node> v;
    for (std::size_t i = 0; i < 3; ++i) v.emplace_back(base::ByteSpan{i, i + 1}, kinds::Number{std::to_string(i)});
    return v;
  };
  // The flag says that an arrow was seen, yet three items cannot be paired, so the result falls
  // back to an array.
  EXPECT_EQ(parser.build_list_or_hash(items(), true, 0, 3).to_sexp(), "(array (number 0) (number 1) (number 2))");
  auto four = items();
  // A fourth item makes the count even, and the same flag now gives the pairs (0, 1) and (2, 3).
  // The node's span comes from the last two arguments.
  four.emplace_back(base::ByteSpan{3, 4}, kinds::Number{"3"});
  const Node hash = parser.build_list_or_hash(std::move(four), true, 0, 4);
  EXPECT_EQ(hash.to_sexp(), "(hash ((number 0) (number 1)) ((number 2) (number 3)))");
  EXPECT_EQ(hash.location, (base::ByteSpan{0, 4}));
  EXPECT_EQ(parser.build_list_or_hash({}, false, 2, 2).to_sexp(), "(array )");
}

TEST(OperatorLadderTest, MissingRightOperandBeforeAClosingBracket) {
  // A closer of an enclosing construct ends the operand: nothing is taken.
  const Outcome binding = assignment("$a =~ }");
  EXPECT_EQ(binding.sexp(), "(binary_=~ (variable $ a) (missing_expression))");
  for (std::string_view source : {"$x + )", "$x + ]"}) {
    // Comparing the whole list also shows that the closer adds no second error of its own at this
    // level.
    const Outcome out = assignment(source);
    EXPECT_EQ(out.recorded, std::vector<ParseError>{kInternalMissingAt3}) << source << " => " << out.sexp();
  }
}

TEST(OperatorLadderTest, ExpectTakesTheTokenInEveryCase) {
  Parser parser("; :");
  // The mismatch consumes the `;`, which is why the second call below finds the colon. `last_end_`
  // stays 0 after the mismatch and moves to 3 once the colon at byte 2 is accepted.
  auto wrong = parser.expect(TokenKind::Colon);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), ParseError::unexpected("':'", "';'", 0));
  EXPECT_EQ(wrong.error().display(), "expected ':', found ';' at position 0");
  EXPECT_EQ(parser.last_end_, 0u);
  auto right = parser.expect(TokenKind::Colon);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->start, 2u);
  EXPECT_EQ(parser.last_end_, 3u);
}

TEST(OperatorLadderTest, NextTokenStartsVariableDeclaration) {
  struct Case {
    std::string_view source;
    bool expected;
  };
  // The lexer reports `$x` as an Identifier, the kind also used for plain words, so the token kind
  // alone cannot separate `my $x` from `my Foo $x`. A sigil or an opening parenthesis must follow
  // directly; an arrow or the end of input gives false.
  for (const Case& c : std::vector<Case>{{"my $x", true},
                                         {"my ($a, $b)", true},
                                         {"my @a", true},
                                         {"my %h", true},
                                         {"my &f", true},
                                         {"my Foo $x", false},
                                         {"my => 1", false},
                                         {"my", false}}) {
    Parser parser(c.source);
    EXPECT_EQ(parser.next_token_starts_variable_declaration(), c.expected) << c.source;
  }
}

TEST(OperatorLadderTest, NestingLimitCountsGuardedLevelsAndRestoresTheDepth) {
  // Each `!` parses its operand one guarded level deeper.
  const std::string deep = std::string(200, '!') + "$x";
  const Outcome refused = assignment(deep);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ((*refused.error).display(), ParseError::nesting_too_deep(129, 128).display());
  EXPECT_EQ(refused.depth, 0u);

  const std::string shallow = std::string(100, '!') + "$x";
  const Outcome accepted = assignment(shallow);
  ASSERT_TRUE(accepted.node) << accepted.sexp();
  EXPECT_EQ(accepted.depth, 0u);

  const std::string nots = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "not ";
    return s + "$x";
  }();
  // value_or supplies a default error if the parse unexpectedly succeeds, so the test reports a
  // mismatch instead of reading an empty optional.
  EXPECT_EQ(assignment(nots).error.value_or(ParseError{}).display(), ParseError::nesting_too_deep(129, 128).display());

  // Conditionals nested in the then branch count one level each.
  std::string then_chain;
  // Builds `$a ? $a ? ... $b : $c : $c`, where each conditional sits between the `?` and `:` of
  // the one outside it. Conditionals chained through the else branch behave differently: the next
  // test parses 20,000 of them.
  for (int i = 0; i < 200; ++i) then_chain += "$a ? ";
  then_chain += "$b";
  for (int i = 0; i < 200; ++i) then_chain += " : $c";
  EXPECT_EQ(assignment(then_chain).error.value_or(ParseError{}).display(), ParseError::nesting_too_deep(129, 128).display());
}

// Long left-deep and right-deep chains parse with a bounded machine stack;
// the tree, its dump and its destruction handle the depth on the heap.
TEST(OperatorLadderTest, VeryLongChainsParse) {
  // Far deeper than any machine stack would allow with recursion per operator.
  constexpr int kShort = 20000;
  struct Chain {
    std::string name;
    std::string source;
    std::string sexp_prefix;
  };
  auto repeat = [](std::string_view unit, int n) {
    std::string s;
    s.reserve(unit.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) s += unit;
    return s;
  };
  // The prefixes show the grouping. A left-deep tree opens with the operator repeated, as in
  // "(binary_+ (binary_+", while a right-deep one prints its first operand before the next
  // operator, as in "(binary_** (variable $ a) (binary_**".
  const std::vector<Chain> chains = {
      {"additive", std::string("1").append(repeat("+1", kShort - 1)), "(binary_+ (binary_+ (binary_+ (binary_+"},
      {"concatenation", std::string("$a").append(repeat(" . $a", kShort - 1)), "(binary_. (binary_."},
      {"power", std::string("$a").append(repeat("**$a", kShort - 1)), "(binary_** (variable $ a) (binary_**"},
      {"logical", std::string("$a").append(repeat("||$a&&$a", kShort / 2)), "(binary_|| (binary_||"},
      {"assignment", repeat("$a=", kShort) + "$b", "(assignment_assign (variable $ a) (assignment_assign"},
      {"conditional", repeat("$a?$b:", kShort) + "$c", "(ternary (variable $ a) (variable $ b) (ternary"},
      {"return", repeat("return ", kShort) + "$c", "(return (return (return"},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain.name);
    Parser parser(chain.source);
    auto result = parser.parse_assignment();
    ASSERT_TRUE(result) << result.error().display();
    // Together with the Eof check below, this shows that one call took the entire chain and that
    // the outermost node spans it.
    EXPECT_EQ(result->location, (base::ByteSpan{0, chain.source.size()}));
    EXPECT_EQ(parser.peek_kind(), TokenKind::Eof);
    const std::string sexp = result->to_sexp();
    EXPECT_EQ(sexp.substr(0, chain.sexp_prefix.size()), chain.sexp_prefix);
    // Moving the tree out gives it its own lifetime within the iteration. A destructor that
    // recursed once per level could exhaust the stack here, which would end the test run rather
    // than fail an expectation.
    Node moved = std::move(result).value(); // destroyed at scope end
    EXPECT_EQ(parser.recursion_depth_, 0u);
  }
}

// ---- Unary operators ----

Outcome unary(std::string_view source) { return run_entry(source, [](Parser& p) { return p.parse_unary(); }); }

TEST(UnaryTest, PrefixOperatorsAtTheUnaryEntry) {
  // What the unary entry makes of a term a statement would continue or
  // refuse: a word before "=>" is the pair's key, closers end the operand.
  expect_sexps(
      {
          {"-x => $y", "(string \"-x\")"},
          {"-and => $y", "(string \"-and\")"},
          {"-cmp => $y", "(string \"-cmp\")"},
          {"-bareword => $y", "(string \"-bareword\")"},
          {"not)", "(unary_not (undef))"},
          {"*;)", "(typeglob ;)"},
          {"*", "(unary_* (undef))"},
      },
      unary);
}

TEST(UnaryTest, TypeglobPunctuationTerminators) {
  for (TokenKind kind : {TokenKind::RightParen, TokenKind::RightBrace, TokenKind::RightBracket, TokenKind::Semicolon,
                         TokenKind::Comma, TokenKind::Eof})
    EXPECT_TRUE(Parser::is_typeglob_punct_terminator(kind));
  // An absent token counts like the end of input, so a punctuation name at the very end of the
  // source is still accepted.
  EXPECT_TRUE(Parser::is_typeglob_punct_terminator(std::nullopt));
  for (TokenKind kind : {TokenKind::Identifier, TokenKind::Assign, TokenKind::LeftParen, TokenKind::Colon})
    EXPECT_FALSE(Parser::is_typeglob_punct_terminator(kind));
}

// ---- Bracketed lists and closers ----

Outcome primary(std::string_view source) {
  return run_entry(source, [](Parser& p) { return p.parse_primary_inner(); });
}

TEST(ListTermTest, UnclosedAnonymousArrayRestoresTheDepth) {
  // `foo` at byte 8 is neither a comma nor a closer, nor a place where a closer may be inserted,
  // so the array fails as a whole. The depth check covers this error exit.
  const Outcome failed = primary("[$a, $b foo");
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(*failed.error, ParseError::unexpected("']'", "identifier", 8));
  EXPECT_EQ(failed.depth, 0u);
}

TEST(ListTermTest, AnonymousArraysOverTheDepthLimitRestoreTheDepth) {
  // The brackets balance, so the depth is the sole reason for the refusal, which comes at the
  // 129th `[`.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const Outcome out = primary(deep);
  ASSERT_TRUE(out.error);
  EXPECT_EQ((*out.error).display(), ParseError::nesting_too_deep(129, 128).display());
  EXPECT_EQ(out.depth, 0u);
}

TEST(ListTermTest, ExpectClosingDelimiter) {
  // With both optionals empty the closer was present. `recorded` means it was inserted and the
  // call still succeeds; `error` means the call fails and records nothing.
  struct Case {
    std::string_view source;
    TokenKind closer;
    std::optional<ParseError> recorded;
    std::optional<ParseError> error;
  };
  // The recovery site follows from the closer asked for, not from the real context: `)` gives
  // ArgList, `}` HashSubscript and `]` ArraySubscript. The position is the start of the next
  // token, so "  ;" reports 2. `my` allows an insertion, but `return` and `$x` are refused.
  const std::vector<Case> cases = {
      {") x", TokenKind::RightParen, std::nullopt, std::nullopt},
      {"; x", TokenKind::RightParen,
       ParseError::recovered(RecoveryKind::InsertedCloser, RecoverySite::ArgList, 0), std::nullopt},
      {"  ;", TokenKind::RightBrace,
       ParseError::recovered(RecoveryKind::InsertedCloser, RecoverySite::HashSubscript, 2), std::nullopt},
      {"", TokenKind::RightBracket,
       ParseError::recovered(RecoveryKind::InsertedCloser, RecoverySite::ArraySubscript, 0), std::nullopt},
      {"my $x", TokenKind::RightParen,
       ParseError::recovered(RecoveryKind::InsertedCloser, RecoverySite::ArgList, 0), std::nullopt},
      {" return", TokenKind::RightParen, std::nullopt, ParseError::unexpected("')'", "'return'", 1)},
      {"$x", TokenKind::RightBracket, std::nullopt, ParseError::unexpected("']'", "identifier", 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source));
    Parser parser(c.source);
    auto status = parser.expect_closing_delimiter(c.closer);
    if (c.error) {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error(), *c.error);
    } else {
      EXPECT_TRUE(status);
    }
    if (c.recorded) EXPECT_EQ(parser.errors_, std::vector<ParseError>{*c.recorded});
    else EXPECT_TRUE(parser.errors_.empty());
  }
  // A closer that is present is consumed and `last_end_` moves past it; the `x` behind it stays
  // for the caller.
  Parser consumed(") x");
  ASSERT_TRUE(consumed.expect_closing_delimiter(TokenKind::RightParen));
  EXPECT_EQ(consumed.last_end_, 1u);
  EXPECT_EQ(consumed.peek_kind(), TokenKind::Identifier);
}

TEST(ListTermTest, AutoquoteOnlyRewritesIdentifiers) {
  // The rewrite is made in place and keeps the span, so the new string still points at the bytes
  // of the original word. Nodes of another kind, like the variable below, must come out equal to
  // their earlier copy.
  Node word({3, 6}, kinds::Identifier{"foo"});
  Parser::autoquote_fat_arrow_key(word);
  EXPECT_EQ(word, Node({3, 6}, kinds::String{"foo", false}));
  Node variable({0, 2}, kinds::Variable{"$", "x"});
  const Node before = variable;
  Parser::autoquote_fat_arrow_key(variable);
  EXPECT_EQ(variable, before);
}

TEST(ListTermTest, ConsumeRedundantCommas) {
  Parser parser(",,, $x");
  ASSERT_TRUE(parser.consume_redundant_commas());
  // The three commas end at byte 3; the space after them does not count.
  EXPECT_EQ(parser.last_end_, 3u);
  EXPECT_EQ(parser.peek_kind(), TokenKind::Identifier);
}

// ---- Blocks and label bodies ----

Outcome block(std::string_view source) { return run_entry(source, [](Parser& p) { return p.parse_block(); }); }

TEST(BlockTest, BlockEntryNeedsABrace) {
  EXPECT_EQ(block("$x").error, ParseError::unexpected("'{'", "identifier", 0));
}

TEST(BlockTest, CancellationIsNoticedAtTheSixtyFourthStatement) {
  std::string source = "{";
  // Seventy statements, so that the block is long enough to reach the poll.
  for (int i = 0; i < 70; ++i) source += " $x;";
  source += " }";
  // The flag is already set before parsing starts, and still 63 statements go through: the count
  // is 64 when the error comes back. Cancellation is thus noticed with a delay, and the depth must
  // be 0 afterwards here too.
  auto flag = std::make_shared<std::atomic<bool>>(true);
  Parser parser(source, flag);
  auto result = parser.parse_block();
  ASSERT_FALSE(result);
  EXPECT_EQ((result.error()).display(), ParseError::cancelled().display());
  EXPECT_EQ(parser.statement_count_, 64u);
  EXPECT_EQ(parser.recursion_depth_, 0u);
}

TEST(BlockTest, LabelBodyBeforeAClosingBraceIsAnEmptyBlock) {
  Parser parser("  }");
  auto body = parser.parse_label_statement_body();
  ASSERT_TRUE(body);
  EXPECT_EQ(body.value(), Node({2, 2}, kinds::Block{{}}));
  EXPECT_EQ(parser.peek_kind(), TokenKind::RightBrace);

  Parser statement("$x;");
  auto parsed = statement.parse_label_statement_body();
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->to_sexp(), "(expression_statement (variable $ x))");
}

} // namespace
} // namespace vandrel::parser
