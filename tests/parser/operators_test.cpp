// Operators, unary operators, bracketed lists, blocks and loop heads parsed as
// whole statements through the public entry point: precedence and grouping,
// node locations, missing operands, closers, the nesting limit, and very
// long operator chains. What one operator level leaves unparsed, the
// restored nesting depth and the single-step helpers are white-box tests in
// operators_internals_test.cpp.
#include "face_helpers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser {
namespace {

using testing::displays;
using testing::find_first;
using testing::parse_text;
using testing::Parsed;

using testing::expect_sexps;
using testing::expression_of_text;

// The repair after the operator `op` at offset 3, which names the operator.
ParseError missing_at_3(std::string op) {
  // Sources used with this helper need a two-byte operand and a space before the operator, as in
  // "$x = ;", so that the operator starts at byte 3.
  return ParseError::recovered(RecoveryKind::MissingOperand, RecoverySite::InfixRhs, 3, std::move(op));
}

// The dump is fully parenthesised, so in a row with two operators the inner node is the one that
// binds tighter. "$a << $b + $c" gives `<<` over `+`, which puts the shift below addition.
TEST(OperatorLadderTest, PrecedenceAndGrouping) {
  // Rows with operators of one level show the direction of grouping: `.` and `<` fold to the left,
  // `**` to the right. A sign before a power covers the whole power, yet `**` accepts a signed
  // right operand, so "-$a ** $b" and "$a ** -$b" nest in opposite ways. `isa` and `ISA` are both
  // accepted and keep their spelling in the node.
  expect_sexps({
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
  });
}

TEST(OperatorLadderTest, EllipsisIsARangeOperator) {
  // The three-dot form has the same shape as `..` but keeps its own text, so later code can tell
  // the two apart.
  expect_sexps({{"$a ... $b", "(binary_... (variable $ a) (variable $ b))"}});
}

TEST(OperatorLadderTest, BindingOperatorsFoldPatternsIntoTheirTarget) {
  // A pattern literal on the right gives a dedicated node that holds the target, whereas a plain
  // variable such as `$re` stays an ordinary binary operator. Negation is shown in two ways: a
  // match becomes `not_match`, a substitution gains a `(negated)` mark. The last row shows that
  // the folding happens before `==` takes its operands.
  expect_sexps({
      {"$x =~ /foo/i", "(match (variable $ x) (regex \"/foo/\" \"i\"))"},
      {"$x !~ m{foo}", "(not_match (variable $ x) (regex \"{foo}\" \"\"))"},
      {"$x =~ s/a/b/g", "(substitution (variable $ x) \"a\" \"b\" \"g\")"},
      {"$x !~ s/a/b/", "(substitution (variable $ x) \"a\" \"b\" \"\" (negated))"},
      {"$x =~ tr/a-z/A-Z/", "(transliteration (variable $ x) \"a-z\" \"A-Z\" \"\")"},
      {"$x =~ /a/ == $y", "(binary_== (match (variable $ x) (regex \"/a/\" \"\")) (variable $ y))"},
  });
}

TEST(OperatorLadderTest, RepetitionWord) {
  // `x3` without a space is split into the operator and the number 3, also when repeated: "$s x3
  // x2" folds to the left like two separate operators. The count may itself be a power or a signed
  // term.
  expect_sexps({
      {"$s x 3", "(binary_x (variable $ s) (number 3))"},
      {"@a x $n", "(binary_x (variable @ a) (variable $ n))"},
      {"$s x -$n", "(binary_x (variable $ s) (unary_- (variable $ n)))"},
      {"$s x3", "(binary_x (variable $ s) (number 3))"},
      {"$s x3 x2", "(binary_x (binary_x (variable $ s) (number 3)) (number 2))"},
      {"$s x $n ** $m", "(binary_x (variable $ s) (binary_** (variable $ n) (variable $ m)))"},
  });
  // The count written together with `x` is located after the `x`.
  const Parsed glued = parse_text("$s x3;");
  const Node* node = expression_of_text(glued);
  ASSERT_NE(node, nullptr);
  const auto& binary = *node->kind.get_if<kinds::Binary>();
  // In "$s x3;" the `x` is at byte 3, so the digit alone spans 4 to 5, and the whole expression
  // ends with it at 5.
  EXPECT_EQ(binary.right->location, (base::ByteSpan{4, 5}));
  EXPECT_EQ(node->location, (base::ByteSpan{0, 5}));
}

TEST(OperatorLadderTest, AssignmentGroupsToTheRightAndStoresFixedOperatorTexts) {
  // The dump writes the `=` of an operator as "assign", so `//=` appears as `//assign` and a plain
  // `=` as `assign`. The else branch does not take an assignment, so in "$a ? $b : $c = $d" the
  // whole conditional becomes the target.
  expect_sexps({
      {"$a = $b += $c", "(assignment_assign (variable $ a) (assignment_+assign (variable $ b) (variable $ c)))"},
      {"$x //= $y", "(assignment_//assign (variable $ x) (variable $ y))"},
      {"$x **= $y", "(assignment_**assign (variable $ x) (variable $ y))"},
      {"$x <<= $y", "(assignment_<<assign (variable $ x) (variable $ y))"},
      {"$a ? $b : $c = $d", "(assignment_assign (ternary (variable $ a) (variable $ b) (variable $ c)) (variable $ d))"},
      {"$x = not $y", "(assignment_assign (variable $ x) (unary_not (variable $ y)))"},
  });
}

TEST(OperatorLadderTest, ConditionalOperator) {
  // The then branch is enclosed by `?` and `:`, so it may hold an assignment, another conditional
  // or even a comma list. A conditional after the colon nests in the else branch, which groups the
  // chain to the right.
  expect_sexps({
      {"$a ? $b : $c ? $d : $e",
       "(ternary (variable $ a) (variable $ b) (ternary (variable $ c) (variable $ d) (variable $ e)))"},
      {"$a ? $b = $x : $c", "(ternary (variable $ a) (assignment_assign (variable $ b) (variable $ x)) "
                            "(variable $ c))"},
      {"$a ? $b ? $c : $d : $e",
       "(ternary (variable $ a) (ternary (variable $ b) (variable $ c) (variable $ d)) (variable $ e))"},
      {"$c ? $x, $y : $z", "(ternary (variable $ c) (array (variable $ x) (variable $ y)) (variable $ z))"},
  });

  const Parsed nested = parse_text("$a ? $b : $c ? $d : $e;");
  const Node* node = expression_of_text(nested);
  ASSERT_NE(node, nullptr);
  // The second `$c` starts at byte 10 and `$e` ends at 22, so the inner conditional spans 10 to 22
  // and the outer one 0 to 22, without the semicolon.
  EXPECT_EQ(node->location, (base::ByteSpan{0, 22}));
  EXPECT_EQ(node->kind.get_if<kinds::Ternary>()->else_expr->location, (base::ByteSpan{10, 22}));

  const Parsed unfinished = parse_text("$a ? $b ;");
  ASSERT_FALSE(unfinished.errors().empty());
  // At the public entry the same failure shows up as the first entry of the error list instead of
  // as a returned error.
  EXPECT_EQ(unfinished.errors().front(), ParseError::unexpected("':'", "';'", 8));
}

TEST(OperatorLadderTest, WordOperatorsNotAndAnd) {
  // `and` is weaker than the comma, so "$b and $c, $d and $e" splits at the two `and` words first,
  // and `$c, $d` becomes one array operand between them. The two operators then fold to the left.
  expect_sexps({
      {"not not $a", "(unary_not (unary_not (variable $ a)))"},
      {"$b and $c, $d and $e",
       "(binary_and (binary_and (variable $ b) (array (variable $ c) (variable $ d))) (variable $ e))"},
      // `not` is below the list operators: it negates the whole list.
      {"not $a, $b", "(unary_not (array (variable $ a) (variable $ b)))"},
  });
}

TEST(OperatorLadderTest, ListsAndHashesAtTheCommaLevel) {
  // A list becomes a hash when it has an arrow and an even number of items. "a => $x, $y" has
  // three items and "k =>;" one, so both stay arrays, but their keys are still quoted. In "a, b =>
  // c, d" the arrow quotes `b` alone, while the pairs are (a, b) and (c, d). Repeated separators
  // add no items.
  expect_sexps({
      {"a => $x, b => $y", "(hash ((string \"a\") (variable $ x)) ((string \"b\") (variable $ y)))"},
      {"a => $x, $y", "(array (string \"a\") (variable $ x) (variable $ y))"},
      {"$a, $b, $c", "(array (variable $ a) (variable $ b) (variable $ c))"},
      {"$a,", "(array (variable $ a))"},
      {"$a,, $b", "(array (variable $ a) (variable $ b))"},
      {"k => => $v", "(hash ((string \"k\") (variable $ v)))"},
      {"k =>;", "(array (string \"k\"))"},
      {"$a, if => $x", "(array (variable $ a) (string \"if\") (variable $ x))"},
      {"and => $x", "(hash ((string \"and\") (variable $ x)))"},
      // The pairs follow the item order, not the arrows.
      {"a, b => c, d", "(hash ((identifier a) (string \"b\")) ((identifier c) (identifier d)))"},
      {"$x => $y", "(hash ((variable $ x) (variable $ y)))"},
  });
  // A list ends at its last item, not at a trailing separator.
  const Parsed trailing = parse_text("$a, $b,;");
  const Node* node = expression_of_text(trailing);
  ASSERT_NE(node, nullptr);
  // `$b` ends at byte 6, and the comma after it at byte 6 to 7 is left out of the span.
  EXPECT_EQ(node->location, (base::ByteSpan{0, 6}));
}

TEST(OperatorLadderTest, MissingRightOperandBecomesAPlaceholder) {
  // The statement survives the repair: the assignment is built with a placeholder and one error is
  // recorded.
  const Parsed assign = parse_text("$x = ;");
  ASSERT_EQ(assign.statements().size(), 1u) << assign.sexp();
  const Node& assignment = testing::expression_of(assign.statements().front());
  EXPECT_EQ(assignment.to_sexp(), "(assignment_assign (variable $ x) (missing_expression))");
  EXPECT_EQ(assign.errors(), std::vector<ParseError>{missing_at_3("=")});
  // The placeholder has zero width and sits where the `=` starts, at byte 3, not at the semicolon
  // at byte 5.
  EXPECT_EQ(assignment.kind.get_if<kinds::Assignment>()->rhs->location, (base::ByteSpan{3, 3}));

  const Parsed logical = parse_text("$a || ;");
  ASSERT_EQ(logical.statements().size(), 1u) << logical.sexp();
  const Node& binary = testing::expression_of(logical.statements().front());
  EXPECT_EQ(binary.to_sexp(), "(binary_|| (variable $ a) (missing_expression))");
  EXPECT_EQ(logical.errors(), std::vector<ParseError>{missing_at_3("||")});
  EXPECT_EQ(binary.location, (base::ByteSpan{0, 3})) << "ends at the operator's start";

  // Which next tokens mean a missing operand; the rest are parsed normally.
  struct Case {
    std::string_view source;
    bool missing;
  };
  // Some words depend on what follows. `sub` is an operand with a block but not with a name or at
  // the end of input, `my` needs a variable or a parenthesis after it, and `BEGIN` counts as an
  // operand only without a block.
  for (const Case& c : std::vector<Case>{
           {"$x = sub { 1 }", false},
           {"$x = sub foo {}", true},
           {"$x = sub", true},
           {"$x = my $y", false},
           {"$x = my ($y)", false},
           {"$x = my;", true},
           {"$x + if", true},
           {"$x +", true},
           {"$x = package Foo;", true},
           {"$x = BEGIN { }", true},
           {"$x = BEGIN", false},
           {"$x = given ($y)", true},
           {"$x = class Foo", true},
           {"$x = method foo", true},
           {"$x = defer { }", true},
       }) {
    const Parsed out = parse_text(std::string(c.source));
    // The sources use just two operators, both at byte 3, so that byte decides which text the
    // expected error must name.
    const std::string op = c.source[3] == '=' ? "=" : "+";
    const bool recorded_missing = !out.errors().empty() && out.errors().front() == missing_at_3(op);
    EXPECT_EQ(recorded_missing, c.missing) << c.source << " => " << out.sexp();
  }
}

// A whole program whose one statement is a 100,000-term sum: parsed, dumped
// and destroyed.
TEST(OperatorLadderTest, HundredThousandTermSumParsesAsAProgram) {
  std::string source = "my $sum = 1";
  // Each "+1" adds two bytes, and the 16 extra bytes hold the 14-byte tail, so the appends need no
  // further allocation.
  source.reserve(source.size() + 2 * 100000 + 16);
  // The source already holds the first `1`, so 99,999 additions give 100,000 terms.
  for (int i = 1; i < 100000; ++i) source += "+1";
  source += ";\nprint $sum;\n";
  std::optional<Node> program;
  {
    ParseOutcome outcome = parse(source);
    ASSERT_FALSE(outcome.fatal) << *outcome.fatal;
    EXPECT_TRUE(outcome.errors.empty());
    // The tree is moved out so that it outlives the outcome, which ends with this inner scope; the
    // dump below then works on a tree standing on its own.
    program.emplace(std::move(outcome.tree));
  }
  ASSERT_EQ(program->kind.get_if<kinds::Program>()->statements.size(), 2u);
  const std::string sexp = program->to_sexp();
  EXPECT_NE(sexp.find("(binary_+ (binary_+ (binary_+ (binary_+"), std::string::npos);
  // The closing statement must still be complete at the end of the dump, which shows that the long
  // sum before it did not disturb the parse of the `print` call.
  EXPECT_TRUE(sexp.ends_with("(expression_statement (call print ((variable $ sum)))))")) << sexp.substr(sexp.size() - 80);
  // Destroys the deep tree at a known point inside the test, so that a stack overflow in the
  // destructor would show up here.
  program.reset();
}

// ---- Unary operators ----

TEST(UnaryTest, PrefixOperators) {
  // A file test without an operand falls back to `$_`, also when an operator follows as in "-d &&
  // $y", while `!` and `await` get undef. After `*`, punctuation is a glob name if a terminator
  // comes next: "*- ;" is the glob `-`, but in "*- $x" the minus is a sign and `*` stays an
  // operator.
  expect_sexps({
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
      {"!;", "(unary_not (undef))"},
      {"await;", "(unary_await (undef))"},
      {"*STDOUT", "(typeglob STDOUT)"},
      {"*^W", "(typeglob ^W)"},
      {"*,", "(typeglob ,)"},
      {"*/;", "(typeglob /)"},
      {"*;", "(typeglob ;)"},
      {"*+;", "(typeglob +)"},
      {"*- ;", "(typeglob -)"},
      {"*0;", "(typeglob 0)"},
      {"*- $x", "(unary_* (unary_- (variable $ x)))"},
      {"-d && $y", "(binary_&& (unary_-d (variable $ _)) (variable $ y))"},
  });
}

TEST(UnaryTest, PlaceholderAndImplicitOperandLocations) {
  const Parsed bang = parse_text("!;");
  const Node* node = expression_of_text(bang);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->location, (base::ByteSpan{0, 1}));
  // The undef was not written in the source, so it gets an empty span right after the operator,
  // and the outer node ends at that same byte.
  EXPECT_EQ(node->kind.get_if<kinds::Unary>()->operand->location, (base::ByteSpan{1, 1}));

  const Parsed test = parse_text("-e;");
  node = expression_of_text(test);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->location, (base::ByteSpan{0, 2}));
  // The implied `$_` follows the same rule: zero width at byte 2, directly behind `-e`.
  EXPECT_EQ(node->kind.get_if<kinds::Unary>()->operand->location, (base::ByteSpan{2, 2}));

  const Parsed glob = parse_text("*^W;");
  node = expression_of_text(glob);
  ASSERT_NE(node, nullptr);
  // The caret and the letter both belong to the name, so the span covers three bytes.
  EXPECT_EQ(node->location, (base::ByteSpan{0, 3}));

  const Parsed key = parse_text("-foo;");
  node = expression_of_text(key);
  ASSERT_NE(node, nullptr);
  // The dash is part of the span, which covers four bytes for `-foo`.
  EXPECT_EQ(node->location, (base::ByteSpan{0, 4}));
}

// Unlike `!`, an increment gets no undef when its operand is absent. The check is on the kind of
// the first error, so the wording may change freely.
TEST(UnaryTest, IncrementBeforeStatementEndIsAnOperandError) {
  const Parsed out = parse_text("++;");
  ASSERT_FALSE(out.errors().empty());
  EXPECT_EQ(out.errors().front().kind(), ParseError::Kind::UnexpectedToken);
}

// ---- Bracketed lists and closers ----

TEST(ListTermTest, AnonymousArrays) {
  // An arrow inside brackets quotes the word before it but builds no pairs: "[a => $x]" has two
  // flat items, where the same text in a bare list would be a hash. Doubled and trailing commas
  // add nothing.
  expect_sexps({
      {"[]", "(array )"},
      {"[$a, $b]", "(array (variable $ a) (variable $ b))"},
      {"[$a,, $b,]", "(array (variable $ a) (variable $ b))"},
      {"[a => $x]", "(array (string \"a\") (variable $ x))"},
      {"[$a, b => $x, $c]", "(array (variable $ a) (string \"b\") (variable $ x) (variable $ c))"},
      {"[[$a], [$b]]", "(array (array (variable $ a)) (array (variable $ b)))"},
      // The low-precedence word operators are allowed inside the brackets.
      {"[$a or $b]", "(array (binary_or (variable $ a) (variable $ b)))"},
  });

  const Parsed located = parse_text("[$a, $b] ;");
  const Node* node = expression_of_text(located);
  ASSERT_NE(node, nullptr);
  // Both brackets count towards the span: the `]` is at byte 7, so the array ends at 8, before the
  // space.
  EXPECT_EQ(node->location, (base::ByteSpan{0, 8}));
}

TEST(ListTermTest, UnclosedAnonymousArray) {
  // The semicolon at byte 7 is a point where the missing `]` may be inserted. The array keeps both
  // items and ends at 7, the position the recorded error carries too.
  const Parsed recovered = parse_text("[$a, $b;");
  ASSERT_EQ(recovered.statements().size(), 1u) << recovered.sexp();
  const Node& array = testing::expression_of(recovered.statements().front());
  EXPECT_EQ(array.to_sexp(), "(array (variable $ a) (variable $ b))");
  EXPECT_EQ(recovered.errors(), std::vector<ParseError>{ParseError::recovered(RecoveryKind::InsertedCloser,
                                                                               RecoverySite::ArraySubscript, 7)});
  EXPECT_EQ(array.location, (base::ByteSpan{0, 7}));

  // A plain word in the same place does not allow the insertion, so this is an unexpected token at
  // byte 8 and not a repair.
  const Parsed failed = parse_text("[$a, $b foo");
  ASSERT_FALSE(failed.errors().empty());
  EXPECT_EQ(failed.errors().front(), ParseError::unexpected("']'", "identifier", 8));
}

TEST(ListTermTest, AnonymousArraysNestOnlyToTheDepthLimit) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const ParseOutcome out = parse(deep);
  // Exceeding the depth stops the whole parse: it is reported through `fatal`, not through the
  // list that holds the repaired errors.
  ASSERT_TRUE(out.fatal);
  EXPECT_EQ(out.fatal->display(), ParseError::nesting_too_deep(129, 128).display());
}

// ---- Blocks and loop heads ----

TEST(BlockTest, EmptyStatementsAndEmptyBlocksAreDropped) {
  // Dropping works from the inside out. In "{ {} ; { {} } }" the innermost pair goes first, which
  // leaves its parent empty, so that goes as well. The outermost block is kept even when nothing
  // remains in it.
  expect_sexps({{"{}", "(block )"},
                {"{ ; ; }", "(block )"},
                {"{ {} ; { {} } }", "(block )"},
                {"{ $x; ; $y }", "(block (expression_statement (variable $ x)) (expression_statement (variable $ y)))"}});
  const Parsed spanned = parse_text("{ $x } ");
  const Node* node = expression_of_text(spanned);
  ASSERT_NE(node, nullptr);
  // The span ends behind the closing brace at byte 5; the trailing space is outside.
  EXPECT_EQ(node->location, (base::ByteSpan{0, 6}));
}

TEST(BlockTest, FailedStatementBecomesAnErrorNodeAndTheBlockGoesOn) {
  // The first statement fails at the `;` at byte 10, where a colon was required, and the next
  // error is reported at the `if` at byte 12. `$d` must still come out as the third statement,
  // which shows that parsing resumes inside the same block.
  const Parsed out = parse_text("{ $a ? $b ; if ($c) {} $d }");
  ASSERT_EQ(out.statements().size(), 1u) << out.sexp();
  const auto* block = out.statements().front().kind.get_if<kinds::Block>();
  ASSERT_NE(block, nullptr) << out.sexp();
  const auto& statements = block->statements;
  ASSERT_EQ(statements.size(), 3u) << out.sexp();
  const auto* error = statements[0].kind.get_if<kinds::Error>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text(), "expected ':', found ';' at position 10");
  // The error node keeps the structured cause besides its text, and the same error is also in the
  // outcome's list, so a consumer can use either.
  EXPECT_EQ(error->cause, ParseError::unexpected("':'", "';'", 10));
  EXPECT_EQ(statements[2].to_sexp(), "(expression_statement (variable $ d))");
  EXPECT_EQ(out.errors(), (std::vector<ParseError>{ParseError::unexpected("':'", "';'", 10),
                                                   ParseError::unexpected("statement", "'if'", 12)}));
}

TEST(BlockTest, UnclosedBlockIsRecordedAndStillBuilt) {
  const Parsed out = parse_text("{ $x;");
  ASSERT_EQ(out.statements().size(), 1u) << out.sexp();
  EXPECT_EQ(out.statements().front().to_sexp(), "(block (expression_statement (variable $ x)))");
  // The source is five bytes long, so the position is the end of input and not that of the opening
  // brace.
  EXPECT_EQ(out.errors(), (std::vector<ParseError>{ParseError::syntax_error(
                              "Unclosed block: expected '}' but reached end of input", 5)}));
  EXPECT_EQ(out.errors().front().display(),
            "Invalid syntax at position 5: Unclosed block: expected '}' but reached end of input");
}

TEST(LoopHeadTest, CStyleAndImplicitForeach) {
  // Semicolons in the head choose the C-style form; without them the head is a list to iterate
  // over with `$_`, even for `my $x = $y`. A `continue` block is stored inside a foreach node, but
  // after a C-style loop it appears as a separate node next to the loop.
  expect_sexps({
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
  });

  const Parsed implicit = parse_text("for (@a) {}");
  const Node* node = expression_of_text(implicit);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->location, (base::ByteSpan{0, 11}));
  // The loop variable was not written, so it is given an empty span at the start of the loop.
  EXPECT_EQ(node->kind.get_if<kinds::Foreach>()->variable->location, (base::ByteSpan{0, 0}));

  const Parsed declared = parse_text("for (my $i = 0; $i < 3; $i++) {}");
  node = expression_of_text(declared);
  ASSERT_NE(node, nullptr);
  const auto& c_style = *node->kind.get_if<kinds::For>();
  // Here the same kind of declaration is followed by semicolons, so it becomes the init part, and
  // the three optional parts must be set.
  EXPECT_TRUE(c_style.init && c_style.condition && c_style.update);
}

TEST(LoopHeadTest, MissingSeparatorsAreRecordedAndTheLoopIsBuilt) {
  const Parsed init = parse_text("for ($i = 0 $i < 3; $i++) {}");
  ASSERT_NE(find_first<kinds::For>(init.outcome.tree), nullptr) << init.sexp();
  // The reported position is the start of the token found instead of the semicolon: byte 12 is the
  // second `$i`. Comparing the full list shows that the rest of the head parses without further
  // errors.
  EXPECT_EQ(init.errors(), (std::vector<ParseError>{ParseError::syntax_error(
                               "Missing ';' after for-loop init \u2014 recovered", 12)}));

  const Parsed condition = parse_text("for ($i = 0; $i < 3 $i++) {}");
  ASSERT_NE(find_first<kinds::For>(condition.outcome.tree), nullptr) << condition.sexp();
  // The same rule for the second separator: `$i++` starts at byte 20.
  EXPECT_EQ(condition.errors(), (std::vector<ParseError>{ParseError::syntax_error(
                                    "Missing ';' after for-loop condition \u2014 recovered", 20)}));

  // A missing `)` before a recovery point is inserted; the body then fails.
  const Parsed closer = parse_text("for (;; 1 }");
  ASSERT_GE(closer.errors().size(), 2u) << ::testing::PrintToString(displays(closer.errors()));
  EXPECT_EQ(closer.errors()[0],
            ParseError::recovered(RecoveryKind::InsertedCloser, RecoverySite::ArgList, 10));
  // Both errors are at byte 10 because inserting the `)` does not consume the `}`; the body then
  // meets that same token where it needs an opening brace.
  EXPECT_EQ(closer.errors()[1], ParseError::unexpected("'{'", "'}'", 10));

  // A number is no point for inserting a closer, so the `2` at byte 10 is an unexpected token and
  // not a repaired `)`.
  const Parsed unclosed = parse_text("for (;; 1 2) {}");
  ASSERT_FALSE(unclosed.errors().empty());
  EXPECT_EQ(unclosed.errors().front(), ParseError::unexpected("')'", "number", 10));
}

} // namespace
} // namespace vandrel::parser
