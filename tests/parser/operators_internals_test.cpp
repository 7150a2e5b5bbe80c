// The operator ladder, unary operators, bracketed lists and blocks, called
// directly on a parser: precedence and grouping, node locations, missing
// operands, closers, the nesting limit, and very long operator chains (which
// must neither exhaust the machine stack nor fail).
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
  std::optional<Node> node;
  std::optional<ParseError> error;
  std::vector<ParseError> recorded;
  std::optional<TokenKind> next;
  std::size_t depth = 0;

  std::string sexp() const { return node ? node->to_sexp() : "ERROR " + error->display(); }
};

Outcome run(std::string_view source, const std::function<ParseResult<Node>(Parser&)>& op) {
  Parser parser(source);
  auto result = op(parser);
  Outcome out;
  if (result) out.node.emplace(std::move(result).value());
  else out.error = result.error();
  out.recorded = parser.errors_;
  out.next = parser.peek_kind();
  out.depth = parser.recursion_depth_;
  return out;
}

Outcome assignment(std::string_view source) { return run(source, [](Parser& p) { return p.parse_assignment(); }); }

// An assignment-level expression continued through the list level (what the
// comma level does before its word operators).
Outcome list(std::string_view source) {
  return run(source, [](Parser& p) -> ParseResult<Node> {
    auto first = p.parse_assignment();
    if (!first) return first;
    return p.collect_comma_fat_arrow_continuation(std::move(first).value());
  });
}

struct SexpCase {
  std::string_view source;
  std::string_view sexp;
};

void expect_sexps(const std::vector<SexpCase>& cases, Outcome (*parse)(std::string_view)) {
  for (const auto& c : cases) {
    const Outcome out = parse(c.source);
    EXPECT_EQ(out.sexp(), c.sexp) << c.source;
    EXPECT_EQ(out.depth, 0u) << c.source;
  }
}

const ParseError kMissingAt3 = ParseError::recovered(RecoveryKind::MissingOperand, RecoverySite::InfixRhs, 3);

TEST(OperatorLadderTest, PrecedenceAndGrouping) {
  expect_sexps(
      {
          {"$a || $b && $c", "(binary_|| (variable $ a) (binary_&& (variable $ b) (variable $ c)))"},
          {"$a // $b || $c", "(binary_|| (binary_// (variable $ a) (variable $ b)) (variable $ c))"},
          // `|` and `^` share a level; ranges sit below the logical operators.
          {"$a | $b ^ $c & $d",
           "(binary_^ (binary_| (variable $ a) (variable $ b)) (binary_& (variable $ c) (variable $ d)))"},
          {"$x & $y .. $z", "(binary_.. (binary_& (variable $ x) (variable $ y)) (variable $ z))"},
          {"$a .. $b & $c", "(binary_.. (variable $ a) (binary_& (variable $ b) (variable $ c)))"},
          {"$a || $b .. $c", "(binary_.. (binary_|| (variable $ a) (variable $ b)) (variable $ c))"},
          {"$a == $b .. $c == $d",
           "(binary_.. (binary_== (variable $ a) (variable $ b)) (binary_== (variable $ c) (variable $ d)))"},
          // Not associative: the second ".." is left unparsed.
          {"$a .. $b .. $c", "(binary_.. (variable $ a) (variable $ b))"},
          {"$a + $b * $c", "(binary_+ (variable $ a) (binary_* (variable $ b) (variable $ c)))"},
          {"$a . $b . $c", "(binary_. (binary_. (variable $ a) (variable $ b)) (variable $ c))"},
          {"$a << $b + $c", "(binary_<< (variable $ a) (binary_+ (variable $ b) (variable $ c)))"},
          {"$a <=> $b == $c", "(binary_== (binary_<=> (variable $ a) (variable $ b)) (variable $ c))"},
          {"$a lt $b eq $c", "(binary_eq (binary_lt (variable $ a) (variable $ b)) (variable $ c))"},
          {"$a lt $b == $c", "(binary_== (binary_lt (variable $ a) (variable $ b)) (variable $ c))"},
          {"$a < $b < $c", "(binary_< (binary_< (variable $ a) (variable $ b)) (variable $ c))"},
          {"$a ** $b ** $c", "(binary_** (variable $ a) (binary_** (variable $ b) (variable $ c)))"},
          {"-$a ** $b", "(unary_- (binary_** (variable $ a) (variable $ b)))"},
          {"$a ** -$b", "(binary_** (variable $ a) (unary_- (variable $ b)))"},
          {"$a % $b / $c", "(binary_/ (binary_% (variable $ a) (variable $ b)) (variable $ c))"},
          {"$obj isa Foo", "(binary_isa (variable $ obj) (identifier Foo))"},
          {"$obj ISA Foo", "(binary_ISA (variable $ obj) (identifier Foo))"},
          {"$a ~~ $b", "(binary_~~ (variable $ a) (variable $ b))"},
          {"$x =~ $re", "(binary_=~ (variable $ x) (variable $ re))"},
          {"$x !~ $re", "(binary_!~ (variable $ x) (variable $ re))"},
          // A word is an operator only as a whole text.
          {"$a equal $b", "(variable $ a)"},
          {"$a isas $b", "(variable $ a)"},
      },
      assignment);
}

TEST(OperatorLadderTest, EllipsisIsARangeOperator) {
  const Outcome out = assignment("$a ... $b");
  EXPECT_EQ(out.sexp(), "(binary_... (variable $ a) (variable $ b))");
  EXPECT_EQ(out.next, TokenKind::Eof);
}

TEST(OperatorLadderTest, BindingOperatorsFoldPatternsIntoTheirTarget) {
  expect_sexps(
      {
          {"$x =~ /foo/i", "(match (variable $ x) (regex \"/foo/\" \"i\"))"},
          {"$x !~ m{foo}", "(not_match (variable $ x) (regex \"{foo}\" \"\"))"},
          {"$x =~ s/a/b/g", "(substitution (variable $ x) \"a\" \"b\" \"g\")"},
          {"$x !~ s/a/b/", "(substitution (variable $ x) \"a\" \"b\" \"\" (negated))"},
          {"$x =~ tr/a-z/A-Z/", "(transliteration (variable $ x) \"a-z\" \"A-Z\" \"\")"},
          {"$x =~ /a/ == $y", "(binary_== (match (variable $ x) (regex \"/a/\" \"\")) (variable $ y))"},
      },
      assignment);
}

TEST(OperatorLadderTest, RepetitionWord) {
  expect_sexps(
      {
          {"$s x 3", "(binary_x (variable $ s) (number 3))"},
          {"@a x $n", "(binary_x (variable @ a) (variable $ n))"},
          {"$s x -$n", "(binary_x (variable $ s) (unary_- (variable $ n)))"},
          {"$s x3", "(binary_x (variable $ s) (number 3))"},
          {"$s x3 x2", "(binary_x (binary_x (variable $ s) (number 3)) (number 2))"},
          {"$s x $n ** $m", "(binary_x (variable $ s) (binary_** (variable $ n) (variable $ m)))"},
      },
      assignment);
  // Before these words `x` is no operator: the level ends in front of it.
  for (std::string_view source : {"$s x and 1", "$s x eq $t", "$s x x", "$s x;"}) {
    const Outcome out = assignment(source);
    EXPECT_EQ(out.sexp(), "(variable $ s)") << source;
    EXPECT_EQ(out.next, TokenKind::Identifier) << source;
  }
  // The count written together with `x` is located after the `x`.
  const Outcome glued = assignment("$s x3");
  ASSERT_TRUE(glued.node);
  const auto& binary = *glued.node->kind.get_if<kinds::Binary>();
  EXPECT_EQ(binary.right->location, (base::ByteSpan{4, 5}));
  EXPECT_EQ(glued.node->location, (base::ByteSpan{0, 5}));
}

TEST(OperatorLadderTest, AssignmentGroupsToTheRightAndStoresFixedOperatorTexts) {
  expect_sexps(
      {
          {"$a = $b += $c", "(assignment_assign (variable $ a) (assignment_+assign (variable $ b) (variable $ c)))"},
          {"$x //= $y", "(assignment_//assign (variable $ x) (variable $ y))"},
          {"$x **= $y", "(assignment_**assign (variable $ x) (variable $ y))"},
          {"$x <<= $y", "(assignment_<<assign (variable $ x) (variable $ y))"},
          {"$a ? $b : $c = $d",
           "(assignment_assign (ternary (variable $ a) (variable $ b) (variable $ c)) (variable $ d))"},
          {"$x = not $y", "(assignment_assign (variable $ x) (unary_not (variable $ y)))"},
      },
      assignment);
}

TEST(OperatorLadderTest, ConditionalOperator) {
  expect_sexps(
      {
          {"$a ? $b : $c ? $d : $e",
           "(ternary (variable $ a) (variable $ b) (ternary (variable $ c) (variable $ d) (variable $ e)))"},
          {"$a ? $b = $x : $c", "(ternary (variable $ a) (assignment_assign (variable $ b) (variable $ x)) "
                                "(variable $ c))"},
          {"$a ? $b ? $c : $d : $e",
           "(ternary (variable $ a) (ternary (variable $ b) (variable $ c) (variable $ d)) (variable $ e))"},
          // A list stops the else branch: `$c ? 1 : 2, 3` is two items.
          {"$c ? a => $x : b => $y", "(ternary (variable $ c) (hash ((string \"a\") (variable $ x))) (string \"b\"))"},
          {"$c ? 1 : 2, 3", "(ternary (variable $ c) (number 1) (number 2))"},
          {"$c ? $x, $y : $z", "(ternary (variable $ c) (array (variable $ x) (variable $ y)) (variable $ z))"},
      },
      assignment);

  const Outcome nested = assignment("$a ? $b : $c ? $d : $e");
  ASSERT_TRUE(nested.node);
  EXPECT_EQ(nested.node->location, (base::ByteSpan{0, 22}));
  EXPECT_EQ(nested.node->kind.get_if<kinds::Ternary>()->else_expr->location, (base::ByteSpan{10, 22}));

  const Outcome unfinished = assignment("$a ? $b ;");
  ASSERT_TRUE(unfinished.error);
  EXPECT_EQ(*unfinished.error, ParseError::unexpected("':'", "';'", 8));
  EXPECT_EQ(unfinished.next, TokenKind::Eof) << "the wrong token stays consumed";
}

TEST(OperatorLadderTest, WordOperatorsNotAndAnd) {
  expect_sexps({{"not not $a", "(unary_not (unary_not (variable $ a)))"},
                {"and => $x", "(string \"and\")"},
                {"not => $x", "(string \"not\")"}},
               assignment);

  const Outcome conj = run("$b and $c, $d and $e", [](Parser& p) -> ParseResult<Node> {
    auto left = p.parse_assignment();
    if (!left) return left;
    return p.parse_word_and_expr_with(std::move(left).value());
  });
  EXPECT_EQ(conj.sexp(),
            "(binary_and (binary_and (variable $ b) (array (variable $ c) (variable $ d))) (variable $ e))");

  const Outcome negated_list = list("not $a, $b");
  // `not` is below the list operators: it negates the whole list.
  EXPECT_EQ(negated_list.sexp(), "(unary_not (array (variable $ a) (variable $ b)))");
}

TEST(OperatorLadderTest, ReturnExpression) {
  const Outcome bare = assignment("return;");
  EXPECT_EQ(bare.sexp(), "(return)");
  EXPECT_EQ(bare.node->location, (base::ByteSpan{0, 6}));

  const Outcome with_modifier = assignment("return $x if $y");
  EXPECT_EQ(with_modifier.sexp(), "(return (variable $ x))");
  EXPECT_EQ(with_modifier.node->location, (base::ByteSpan{0, 9}));
  EXPECT_EQ(with_modifier.next, TokenKind::If);

  EXPECT_EQ(list("return $a, $b").sexp(), "(array (return (variable $ a)) (variable $ b))");
  EXPECT_EQ(assignment("return $a = $b").sexp(), "(return (assignment_assign (variable $ a) (variable $ b)))");
  EXPECT_EQ(assignment("$a = return $b").sexp(), "(assignment_assign (variable $ a) (return (variable $ b)))");
  EXPECT_EQ(assignment("return return").sexp(), "(return (return))");
}

TEST(OperatorLadderTest, ListsAndHashesAtTheCommaLevel) {
  expect_sexps(
      {
          {"a => $x, b => $y", "(hash ((string \"a\") (variable $ x)) ((string \"b\") (variable $ y)))"},
          {"a => $x, $y", "(array (string \"a\") (variable $ x) (variable $ y))"},
          {"$a, $b, $c", "(array (variable $ a) (variable $ b) (variable $ c))"},
          {"$a,", "(array (variable $ a))"},
          {"$a,, $b", "(array (variable $ a) (variable $ b))"},
          {"k => => $v", "(hash ((string \"k\") (variable $ v)))"},
          {"k =>;", "(array (string \"k\"))"},
          {"$a, if $c", "(array (variable $ a))"},
          {"$a, if => $x", "(array (variable $ a) (string \"if\") (variable $ x))"},
          {"and => $x", "(hash ((string \"and\") (variable $ x)))"},
          // The pairs follow the item order, not the arrows.
          {"a, b => c, d", "(hash ((identifier a) (string \"b\")) ((identifier c) (identifier d)))"},
          {"$x => $y", "(hash ((variable $ x) (variable $ y)))"},
      },
      list);
  // A list ends at its last item, not at a trailing separator.
  const Outcome trailing = list("$a, $b,;");
  ASSERT_TRUE(trailing.node);
  EXPECT_EQ(trailing.node->location, (base::ByteSpan{0, 6}));
}

TEST(OperatorLadderTest, BuildListOrHashPairsOnlyAnEvenCountAfterAnArrow) {
  Parser parser("");
  auto items = [] {
    std::vector<Node> v;
    for (std::size_t i = 0; i < 3; ++i) v.emplace_back(base::ByteSpan{i, i + 1}, kinds::Number{std::to_string(i)});
    return v;
  };
  EXPECT_EQ(parser.build_list_or_hash(items(), true, 0, 3).to_sexp(), "(array (number 0) (number 1) (number 2))");
  auto four = items();
  four.emplace_back(base::ByteSpan{3, 4}, kinds::Number{"3"});
  const Node hash = parser.build_list_or_hash(std::move(four), true, 0, 4);
  EXPECT_EQ(hash.to_sexp(), "(hash ((number 0) (number 1)) ((number 2) (number 3)))");
  EXPECT_EQ(hash.location, (base::ByteSpan{0, 4}));
  EXPECT_EQ(parser.build_list_or_hash({}, false, 2, 2).to_sexp(), "(array )");
}

TEST(OperatorLadderTest, MissingRightOperandBecomesAPlaceholder) {
  const Outcome assign = assignment("$x = ;");
  EXPECT_EQ(assign.sexp(), "(assignment_assign (variable $ x) (missing_expression))");
  EXPECT_EQ(assign.recorded, std::vector<ParseError>{kMissingAt3});
  EXPECT_EQ(assign.node->kind.get_if<kinds::Assignment>()->rhs->location, (base::ByteSpan{3, 3}));
  EXPECT_EQ(assign.next, TokenKind::Semicolon);

  const Outcome logical = assignment("$a || ;");
  EXPECT_EQ(logical.sexp(), "(binary_|| (variable $ a) (missing_expression))");
  EXPECT_EQ(logical.recorded, std::vector<ParseError>{kMissingAt3});
  EXPECT_EQ(logical.node->location, (base::ByteSpan{0, 3})) << "ends at the operator's start";

  const Outcome binding = assignment("$a =~ }");
  EXPECT_EQ(binding.sexp(), "(binary_=~ (variable $ a) (missing_expression))");

  // Which next tokens mean a missing operand; the rest are parsed normally.
  struct Case {
    std::string_view source;
    bool missing;
  };
  for (const Case& c : std::vector<Case>{
           {"$x = sub { 1 }", false},
           {"$x = sub foo {}", true},
           {"$x = sub", true},
           {"$x = my $y", false},
           {"$x = my ($y)", false},
           {"$x = my;", true},
           {"$x + if", true},
           {"$x + )", true},
           {"$x + ]", true},
           {"$x +", true},
           {"$x = package Foo;", true},
           {"$x = BEGIN { }", true},
           {"$x = BEGIN", false},
           {"$x = given ($y)", true},
           {"$x = class Foo", true},
           {"$x = method foo", true},
           {"$x = defer { }", true},
       }) {
    const Outcome out = assignment(c.source);
    const bool recorded_missing = !out.recorded.empty() && out.recorded.front() == kMissingAt3;
    EXPECT_EQ(recorded_missing, c.missing) << c.source << " => " << out.sexp();
  }
}

TEST(OperatorLadderTest, ExpectTakesTheTokenInEveryCase) {
  Parser parser("; :");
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
  EXPECT_EQ(assignment(nots).error.value_or(ParseError{}).display(), ParseError::nesting_too_deep(129, 128).display());

  // Conditionals nested in the then branch count one level each.
  std::string then_chain;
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
    EXPECT_EQ(result->location, (base::ByteSpan{0, chain.source.size()}));
    EXPECT_EQ(parser.peek_kind(), TokenKind::Eof);
    const std::string sexp = result->to_sexp();
    EXPECT_EQ(sexp.substr(0, chain.sexp_prefix.size()), chain.sexp_prefix);
    Node moved = std::move(result).value(); // destroyed at scope end
    EXPECT_EQ(parser.recursion_depth_, 0u);
  }
}

// A whole program whose one statement is a 100,000-term sum: parsed, dumped
// and destroyed.
TEST(OperatorLadderTest, HundredThousandTermSumParsesAsAProgram) {
  std::string source = "my $sum = 1";
  source.reserve(source.size() + 2 * 100000 + 16);
  for (int i = 1; i < 100000; ++i) source += "+1";
  source += ";\nprint $sum;\n";
  std::optional<Node> program;
  {
    Parser parser(source);
    auto result = parser.parse();
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_TRUE(parser.errors_.empty());
    EXPECT_EQ(parser.recursion_depth_, 0u);
    program.emplace(std::move(result).value());
  }
  ASSERT_EQ(program->kind.get_if<kinds::Program>()->statements.size(), 2u);
  const std::string sexp = program->to_sexp();
  EXPECT_NE(sexp.find("(binary_+ (binary_+ (binary_+ (binary_+"), std::string::npos);
  EXPECT_TRUE(sexp.ends_with("(expression_statement (call print ((variable $ sum)))))")) << sexp.substr(sexp.size() - 80);
  program.reset();
}

// ---- Unary operators ----

Outcome unary(std::string_view source) { return run(source, [](Parser& p) { return p.parse_unary(); }); }

TEST(UnaryTest, PrefixOperators) {
  expect_sexps(
      {
          {"!$x", "(unary_not (variable $ x))"},
          {"~$x", "(unary_complement (variable $ x))"},
          {"\\$x", "(unary_ref (variable $ x))"},
          {"\\@x", "(unary_ref (variable @ x))"},
          {"-$x", "(unary_- (variable $ x))"},
          {"- -$x", "(unary_- (unary_- (variable $ x)))"},
          {"+$x", "(unary_+ (variable $ x))"},
          {"++$x", "(unary_++ (variable $ x))"},
          {"--$x", "(unary_-- (variable $ x))"},
          {"not $x", "(unary_not (variable $ x))"},
          {"!!$x", "(unary_not (unary_not (variable $ x)))"},
          {"await $x", "(unary_await (variable $ x))"},
          {"-e $file", "(unary_-e (variable $ file))"},
          {"-z $file", "(unary_-z (variable $ file))"},
          {"-e", "(unary_-e (variable $ _))"},
          {"-x => $y", "(string \"-x\")"},
          {"-and => $y", "(string \"-and\")"},
          {"-cmp => $y", "(string \"-cmp\")"},
          {"-bareword => $y", "(unary_- (string \"bareword\"))"},
          {"!;", "(unary_not (undef))"},
          {"not)", "(unary_not (undef))"},
          {"await;", "(unary_await (undef))"},
          {"*STDOUT", "(typeglob STDOUT)"},
          {"*;)", "(typeglob ;)"},
          {"*^W", "(typeglob ^W)"},
          {"*,", "(typeglob ,)"},
          {"*/;", "(typeglob /)"},
          {"*;", "(typeglob ;)"},
          {"*+;", "(typeglob +)"},
          {"*- ;", "(typeglob -)"},
          {"*0;", "(typeglob 0)"},
          {"*- $x", "(unary_* (unary_- (variable $ x)))"},
          {"*", "(unary_* (undef))"},
      },
      unary);
  EXPECT_EQ(assignment("-d && $y").sexp(), "(binary_&& (unary_-d (variable $ _)) (variable $ y))");
}

TEST(UnaryTest, PlaceholderAndImplicitOperandLocations) {
  const Outcome bang = assignment("!;");
  ASSERT_TRUE(bang.node);
  EXPECT_EQ(bang.node->location, (base::ByteSpan{0, 1}));
  EXPECT_EQ(bang.node->kind.get_if<kinds::Unary>()->operand->location, (base::ByteSpan{1, 1}));

  const Outcome test = assignment("-e;");
  ASSERT_TRUE(test.node);
  EXPECT_EQ(test.node->location, (base::ByteSpan{0, 2}));
  EXPECT_EQ(test.node->kind.get_if<kinds::Unary>()->operand->location, (base::ByteSpan{2, 2}));

  const Outcome glob = assignment("*^W;");
  ASSERT_TRUE(glob.node);
  EXPECT_EQ(glob.node->location, (base::ByteSpan{0, 3}));

  const Outcome key = assignment("-foo");
  ASSERT_TRUE(key.node);
  EXPECT_EQ(key.node->location, (base::ByteSpan{0, 4}));
}

TEST(UnaryTest, IncrementBeforeStatementEndIsAnOperandError) {
  const Outcome out = assignment("++;");
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), ParseError::Kind::UnexpectedToken);
}

TEST(UnaryTest, TypeglobPunctuationTerminators) {
  for (TokenKind kind : {TokenKind::RightParen, TokenKind::RightBrace, TokenKind::RightBracket, TokenKind::Semicolon,
                         TokenKind::Comma, TokenKind::Eof})
    EXPECT_TRUE(Parser::is_typeglob_punct_terminator(kind));
  EXPECT_TRUE(Parser::is_typeglob_punct_terminator(std::nullopt));
  for (TokenKind kind : {TokenKind::Identifier, TokenKind::Assign, TokenKind::LeftParen, TokenKind::Colon})
    EXPECT_FALSE(Parser::is_typeglob_punct_terminator(kind));
}

// ---- Bracketed lists and closers ----

Outcome primary(std::string_view source) {
  return run(source, [](Parser& p) { return p.parse_primary_inner(); });
}

TEST(ListTermTest, AnonymousArrays) {
  expect_sexps(
      {
          {"[]", "(array )"},
          {"[$a, $b]", "(array (variable $ a) (variable $ b))"},
          {"[$a,, $b,]", "(array (variable $ a) (variable $ b))"},
          {"[a => $x]", "(array (string \"a\") (variable $ x))"},
          {"[$a, b => $x, $c]", "(array (variable $ a) (string \"b\") (variable $ x) (variable $ c))"},
          {"[[$a], [$b]]", "(array (array (variable $ a)) (array (variable $ b)))"},
      },
      primary);

  const Outcome located = primary("[$a, $b] ");
  EXPECT_EQ(located.node->location, (base::ByteSpan{0, 8}));
}

TEST(ListTermTest, UnclosedAnonymousArray) {
  const Outcome recovered = primary("[$a, $b;");
  EXPECT_EQ(recovered.sexp(), "(array (variable $ a) (variable $ b))");
  EXPECT_EQ(recovered.recorded, std::vector<ParseError>{ParseError::recovered(
                                    RecoveryKind::InsertedCloser, RecoverySite::ArraySubscript, 7)});
  EXPECT_EQ(recovered.node->location, (base::ByteSpan{0, 7}));

  const Outcome failed = primary("[$a, $b foo");
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(*failed.error, ParseError::unexpected("']'", "identifier", 8));
  EXPECT_EQ(failed.depth, 0u);

  // The low-precedence word operators are allowed inside the brackets.
  const Outcome words = primary("[$a or $b]");
  EXPECT_EQ(words.sexp(), "(array (binary_or (variable $ a) (variable $ b)))");
}

TEST(ListTermTest, AnonymousArraysNestOnlyToTheDepthLimit) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const Outcome out = primary(deep);
  ASSERT_TRUE(out.error);
  EXPECT_EQ((*out.error).display(), ParseError::nesting_too_deep(129, 128).display());
  EXPECT_EQ(out.depth, 0u);
}

TEST(ListTermTest, ExpectClosingDelimiter) {
  struct Case {
    std::string_view source;
    TokenKind closer;
    std::optional<ParseError> recorded;
    std::optional<ParseError> error;
  };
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
  Parser consumed(") x");
  ASSERT_TRUE(consumed.expect_closing_delimiter(TokenKind::RightParen));
  EXPECT_EQ(consumed.last_end_, 1u);
  EXPECT_EQ(consumed.peek_kind(), TokenKind::Identifier);
}

TEST(ListTermTest, AutoquoteOnlyRewritesIdentifiers) {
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
  EXPECT_EQ(parser.last_end_, 3u);
  EXPECT_EQ(parser.peek_kind(), TokenKind::Identifier);
}

// ---- Blocks, label bodies and loop heads ----

Outcome block(std::string_view source) { return run(source, [](Parser& p) { return p.parse_block(); }); }

TEST(BlockTest, EmptyStatementsAndEmptyBlocksAreDropped) {
  expect_sexps({{"{}", "(block )"},
                {"{ ; ; }", "(block )"},
                {"{ {} ; { {} } }", "(block )"},
                {"{ $x; ; $y }", "(block (expression_statement (variable $ x)) (expression_statement (variable $ y)))"}},
               block);
  const Outcome spanned = block("{ $x } ");
  ASSERT_TRUE(spanned.node);
  EXPECT_EQ(spanned.node->location, (base::ByteSpan{0, 6}));
}

TEST(BlockTest, FailedStatementBecomesAnErrorNodeAndTheBlockGoesOn) {
  const Outcome out = block("{ $a ? $b ; if ($c) {} $d }");
  ASSERT_TRUE(out.node) << out.sexp();
  const auto& statements = out.node->kind.get_if<kinds::Block>()->statements;
  ASSERT_EQ(statements.size(), 3u) << out.sexp();
  const auto* error = statements[0].kind.get_if<kinds::Error>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message, "expected ':', found ';' at position 10");
  EXPECT_EQ(statements[2].to_sexp(), "(expression_statement (variable $ d))");
  EXPECT_EQ(out.recorded, (std::vector<ParseError>{ParseError::unexpected("':'", "';'", 10),
                                                   ParseError::unexpected("statement", "'if'", 12)}));
  EXPECT_EQ(out.next, TokenKind::Eof);
}

TEST(BlockTest, UnclosedBlockIsRecordedAndStillBuilt) {
  const Outcome out = block("{ $x;");
  EXPECT_EQ(out.sexp(), "(block (expression_statement (variable $ x)))");
  EXPECT_EQ(out.recorded, (std::vector<ParseError>{ParseError::syntax_error(
                              "Unclosed block: expected '}' but reached end of input", 5)}));
  EXPECT_EQ(out.recorded.front().display(),
            "Invalid syntax at position 5: Unclosed block: expected '}' but reached end of input");
  EXPECT_EQ(block("$x").error, ParseError::unexpected("'{'", "identifier", 0));
}

TEST(BlockTest, CancellationIsNoticedAtTheSixtyFourthStatement) {
  std::string source = "{";
  for (int i = 0; i < 70; ++i) source += " $x;";
  source += " }";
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

// The loop head after its `for` keyword (consumed here first).
Outcome loop(std::string_view source) {
  return run(source, [](Parser& p) -> ParseResult<Node> {
    const std::size_t start = p.current_position();
    auto keyword = p.consume_token();
    if (!keyword) return base::Err{std::move(keyword.error())};
    return p.parse_c_style_or_implicit_foreach(start);
  });
}

TEST(LoopHeadTest, CStyleAndImplicitForeach) {
  expect_sexps(
      {
          {"for (;;) {}", "(for () () () (block ))"},
          {"for ($i = 0; $i < $n; $i++) {}",
           "(for (assignment_assign (variable $ i) (number 0)) (binary_< (variable $ i) (variable $ n)) "
           "(unary_++ (variable $ i)) (block ))"},
          {"for (; $x;) {}", "(for () (variable $ x) () (block ))"},
          {"for (@a) { $x }", "(foreach (variable $ _) (variable @ a) (block (expression_statement (variable $ x))))"},
          {"for ($a, $b) {}", "(foreach (variable $ _) (array (variable $ a) (variable $ b)) (block ))"},
          {"for (;;) {} continue { $x }",
           "(for () () () (block )) (continue (block (expression_statement (variable $ x))))"},
          {"for (my $x = $y) {}", "(foreach (variable $ _) (my_declaration (variable $ x)(variable $ y)) (block ))"},
          {"for (@a) {} continue { $x }",
           "(foreach (variable $ _) (variable @ a) (block ) (block (expression_statement (variable $ x))))"},
      },
      loop);

  const Outcome implicit = loop("for (@a) {}");
  ASSERT_TRUE(implicit.node);
  EXPECT_EQ(implicit.node->location, (base::ByteSpan{0, 11}));
  EXPECT_EQ(implicit.node->kind.get_if<kinds::Foreach>()->variable->location, (base::ByteSpan{0, 0}));

  const Outcome declared = loop("for (my $i = 0; $i < 3; $i++) {}");
  ASSERT_TRUE(declared.node) << declared.sexp();
  const auto& c_style = *declared.node->kind.get_if<kinds::For>();
  EXPECT_TRUE(c_style.init && c_style.condition && c_style.update);
  EXPECT_TRUE(declared.recorded.empty());
}

TEST(LoopHeadTest, MissingSeparatorsAreRecordedAndTheLoopIsBuilt) {
  const Outcome init = loop("for ($i = 0 $i < 3; $i++) {}");
  ASSERT_TRUE(init.node) << init.sexp();
  EXPECT_EQ(init.recorded, (std::vector<ParseError>{ParseError::syntax_error(
                               "Missing ';' after for-loop init \u2014 recovered", 12)}));

  const Outcome condition = loop("for ($i = 0; $i < 3 $i++) {}");
  ASSERT_TRUE(condition.node) << condition.sexp();
  EXPECT_EQ(condition.recorded, (std::vector<ParseError>{ParseError::syntax_error(
                                    "Missing ';' after for-loop condition \u2014 recovered", 20)}));

  // A missing `)` before a recovery point is inserted; the body then fails.
  const Outcome closer = loop("for (;; 1 }");
  EXPECT_EQ(closer.recorded, (std::vector<ParseError>{ParseError::recovered(RecoveryKind::InsertedCloser,
                                                                            RecoverySite::ArgList, 10)}));
  EXPECT_EQ(closer.error, ParseError::unexpected("'{'", "'}'", 10));

  EXPECT_EQ(loop("for (;; 1 2) {}").error, ParseError::unexpected("')'", "number", 10));
}

} // namespace
} // namespace vandrel::parser
