// Variables and dereferences, declaration expressions, eval and do, and hash
// subscript keys, parsed as whole statements through the public entry point:
// the tree (S-expression), key fields and spans. The entries on their own
// (what they leave next, the end of the last consumed token, the depth
// restored after refusals, the hash-or-block decision in its context) are
// white-box tests in variables_internals_test.cpp.
#include "face_helpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser {
namespace {

using testing::as_statement;
using testing::expression_sexp;
using testing::parse_text;
using testing::Parsed;
using testing::expect_sexps;
using testing::expression_of_text;

// Forms whose tree shape is the point; fuller files live in data/variables.
TEST(VariablesTest, ShapesOfSigilForms) {
  // A simple dereference such as `$$x` becomes a unary node, but `@$$x` stays one variable node
  // whose name is `$$x`. Braces differ too: `${name}` keeps them in the variable's name, while
  // `${Foo::bar}` is a dereference of `$Foo::bar`.
  expect_sexps({
      {"$x", "(variable $ x)"},
      {"$::x", "(variable $ ::x)"},
      {"$$", "(variable $ $)"},
      {"$$x", "(unary_${} (variable $ x))"},
      {"@$x", "(unary_@{} (variable $ x))"},
      {"%$x", "(unary_%{} (variable $ x))"},
      {"@$$x", "(variable @ $$x)"},
      {"$0", "(variable $ 0)"},
      {"$:", "(variable $ :)"},
      {"$^W", "(variable $ ^W)"},
      {"$#arr", "(variable $ #arr)"},
      {"$#$r", "(unary_$# (variable $ r))"},
      {"$#{ $x; }", "(unary_$# (variable $ x))"},
      {"@{ $x; }", "(unary_@{} (variable $ x))"},
      {"${Foo::bar}", "(unary_${} (variable $ Foo::bar))"},
      {"${name}", "(variable $ {name})"},
      {"*STDOUT", "(typeglob STDOUT)"},
      {"&foo", "(function_call_expression (function))"},
  });
}

TEST(VariablesTest, AmpersandCallsKeepTheirNameAndCoverTheirArguments) {
  struct AmpCase {
    std::string_view text;
    // A call through `&{...}` has no name to give, so it carries the fixed text `&{}`; `&$code`
    // keeps its sigil.
    std::string_view name;
    std::size_t args;
    base::ByteSpan span;
  };
  for (const auto& c : std::vector<AmpCase>{
           {"&foo", "foo", 0, {0, 4}},
           {"&foo(1, 2)", "foo", 1, {0, 10}}, // one comma expression per argument slot
           {"&$code(1)", "$code", 1, {0, 9}},
           {"&Foo::bar()", "Foo::bar", 0, {0, 11}},
           {"&{$c}(1)", "&{}", 2, {0, 8}},
       }) {
    SCOPED_TRACE(std::string(c.text));
    const Parsed p = parse_text(as_statement(c.text));
    const Node* node = expression_of_text(p);
    // An ASSERT failure returns from the whole test, not just this round, so a null pointer is not
    // used below and the cases after it are not run.
    ASSERT_NE(node, nullptr);
    const auto* call = node->kind.get_if<kinds::FunctionCall>();
    ASSERT_NE(call, nullptr) << node->to_sexp();
    EXPECT_EQ(call->name, c.name);
    EXPECT_EQ(call->args.size(), c.args);
    // The span starts at the ampersand and takes in the closing parenthesis: `&$code(1)` fills
    // bytes 0 to 9, end excluded.
    EXPECT_EQ(node->location, c.span);
  }
  // The code dereference itself is the first argument of `&{...}(...)`.
  const Parsed p = parse_text("&{$c}(1);");
  const Node* node = expression_of_text(p);
  ASSERT_NE(node, nullptr);
  const auto& args = node->kind.get_if<kinds::FunctionCall>()->args;
  EXPECT_EQ(args[0].to_sexp(), "(unary_&{} (variable $ c))");
  // The dereference ends with its brace at byte 5, while the call around it runs on to 8.
  EXPECT_EQ(args[0].location, (base::ByteSpan{0, 5}));
  EXPECT_EQ(expression_sexp("&{$c}"), "(unary_&{} (variable $ c))");
}

TEST(VariablesTest, SpansOfDereferences) {
  struct SpanCase {
    std::string_view text;
    base::ByteSpan outer;
    // Span of the operand; the empty span 0 to 0 marks a case that has none.
    base::ByteSpan inner;
  };
  for (const auto& c : std::vector<SpanCase>{
           {"@$x", {0, 3}, {1, 3}},
           {"$$x", {0, 3}, {1, 3}},
           {"${ $x }", {0, 7}, {3, 5}},
           {"$#$r", {0, 4}, {2, 4}},
           {"$#{$r}", {0, 6}, {3, 5}},
           // `$` then `::x`: a name split over tokens still ends the node.
           {"$::x", {0, 4}, {0, 0}},
       }) {
    SCOPED_TRACE(std::string(c.text));
    const Parsed p = parse_text(as_statement(c.text));
    const Node* node = expression_of_text(p);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->location, c.outer);
    // `$::x` is a plain variable, so the unary lookup below would give null and stop the test.
    if (c.inner == base::ByteSpan{0, 0}) continue;
    const auto* unary = node->kind.get_if<kinds::Unary>();
    ASSERT_NE(unary, nullptr) << node->to_sexp();
    // For `${ $x }` the operand covers just `$x`, bytes 3 to 5, while the outer node also covers
    // the braces and blanks.
    EXPECT_EQ(unary->operand->location, c.inner);
  }
}

TEST(DeclarationExpressionTest, Shapes) {
  // Nested lists take their shape from their length: two variables give a nested_variable_list,
  // one is lifted into the outer list and none becomes undef. The initializer of `my $x = 1` is
  // the declaration's second child, but `local $h{a} = 1` wraps the whole assignment as its only
  // child.
  expect_sexps({
      {"my $x", "(my_declaration (variable $ x))"},
      {"my $x = 1", "(my_declaration (variable $ x)(number 1))"},
      {"my ($a, $b) = @_", "(my_declaration ((variable $ a) (variable $ b))(variable @ _))"},
      {"my ($a, undef, $b)", "(my_declaration ((variable $ a) (undef) (variable $ b)))"},
      {"my ($a, ($b, $c))", "(my_declaration ((variable $ a) (nested_variable_list (variable $ b) (variable $ c))))"},
      {"my ($a, ($b))", "(my_declaration ((variable $ a) (variable $ b)))"},
      {"my ($a, ())", "(my_declaration ((variable $ a) (undef)))"},
      {"my ()", "(my_declaration ())"},
      {"local $h{a} = 1", "(local_declaration (assignment_assign (binary_{} (variable $ h) (identifier a)) (number 1)))"},
      {"state $n = 0", "(state_declaration (variable $ n)(number 0))"},
  });
}

TEST(DeclarationExpressionTest, SpansAndAttributes) {
  const Parsed p = parse_text("my ($a, ($b, $c)) = @_;");
  const Node* node = expression_of_text(p);
  ASSERT_NE(node, nullptr);
  const auto* list = node->kind.get_if<kinds::VariableListDeclaration>();
  ASSERT_NE(list, nullptr) << node->to_sexp();
  EXPECT_EQ(list->declarator, "my");
  EXPECT_TRUE(list->attributes.empty());
  // The nested list counts its own parentheses: in this text they sit at bytes 8 and 15, so the
  // end is 16.
  EXPECT_EQ(list->variables[1].location, (base::ByteSpan{8, 16}));
  EXPECT_EQ(node->location.start, 0u);

  const Parsed empty = parse_text("my ($a, ());");
  node = expression_of_text(empty);
  ASSERT_NE(node, nullptr);
  // The undef put in for `()` takes the span of the two parentheses, so the slot still maps to
  // source text.
  EXPECT_EQ(node->kind.get_if<kinds::VariableListDeclaration>()->variables[1].location, (base::ByteSpan{8, 10}));
}

TEST(EvalDoTest, BlockOrExpressionSpanningFromTheKeyword) {
  struct EvalCase {
    std::string_view text;
    std::string_view sexp;
    base::ByteSpan span;
  };
  for (const auto& c : std::vector<EvalCase>{
           {"eval { 1 }", "(eval (block (expression_statement (number 1))))", {0, 10}},
           {"eval $code;", "(eval (variable $ code))", {0, 10}},
           {"do \"file.pl\";", "(do (string_interpolated \"\\\"file.pl\\\"\"))", {0, 12}},
           {"do { 1 }", "(do (block (expression_statement (number 1))))", {0, 8}},
           // A bare `eval` works on `$_`, implied right after the word.
           {"eval;", "(eval (variable $ _))", {0, 4}},
       }) {
    SCOPED_TRACE(std::string(c.text));
    const Parsed p = parse_text(as_statement(c.text));
    const Node* node = expression_of_text(p);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->to_sexp(), c.sexp);
    // The terminating semicolon is left out: `eval $code;` is 11 bytes long and the node ends at
    // 10.
    EXPECT_EQ(node->location, c.span);
  }
  const Parsed bare = parse_text("eval;");
  const Node* node = expression_of_text(bare);
  ASSERT_NE(node, nullptr);
  // The implied `$_` has an empty span just behind the four-letter word, so slicing the source
  // with it gives no text, not `$_`.
  EXPECT_EQ(node->kind.get_if<kinds::Eval>()->block->location, (base::ByteSpan{4, 4}));
}

// What follows a word decides its node: before `}`, `eval` is an identifier but `q` a string; `qw`
// before a comma opens a quoted list; `s` before `=>` starts a hash pair. A lone key stands bare,
// while a comma list is wrapped in an array.
TEST(HashSubscriptKeyTest, BarewordKeysAndKeyLists) {
  // Each key as the subscript of `$h{...}`.
  for (const testing::SexpCase& c : std::vector<testing::SexpCase>{
           {"$h{eval}", "(identifier eval)"},
           {"$h{cmp}", "(identifier cmp)"},
           {"$h{and}", "(identifier and)"},
           {"$h{tie}", "(identifier tie)"},
           {"$h{local}", "(identifier local)"},
           {"$h{if}", "(identifier if)"}, // through the expression, not the keyword test
           {"$h{q}", "(string \"q\")"},
           {"$h{tr}", "(string \"tr\")"},
           {"$h{qw,a b,}", "(array (string \"a\") (string \"b\"))"}, // commas delimit, as in perl
           {"$h{eval, 1}", "(array (identifier eval) (number 1))"},
           {"$h{eval, do}", "(array (identifier eval) (identifier do))"},
           {"$h{s => 1}", "(hash ((string \"s\") (number 1)))"},
           {"$h{$k}", "(variable $ k)"},
           // Any simple identifier alone is the key, as perl reads it: no calls.
           {"$h{shift}", "(identifier shift)"},
           {"$h{time}", "(identifier time)"},
           {"$h{__PACKAGE__}", "(identifier __PACKAGE__)"},
           {"$h{return}", "(identifier return)"},
           {"$h{undef}", "(identifier undef)"},
           {"$h{ print }", "(identifier print)"},
           // Anything more is an expression.
           {"$h{shift()}", "(call shift ())"},
           {"$h{+shift}", "(unary_+ (call shift ()))"},
           {"$h{shift @a}", "(call shift ((variable @ a)))"},
       }) {
    // The fixed prefix pins the hash as left operand, so each case lists just its key. EXPECT lets
    // the remaining cases run after a mismatch.
    EXPECT_EQ(expression_sexp(c.text), "(binary_{} (variable $ h) " + std::string(c.sexp) + ")") << c.text;
  }
  const Parsed p = parse_text("$h{eval, 1};");
  const Node* node = expression_of_text(p);
  ASSERT_NE(node, nullptr);
  const auto* subscript = node->kind.get_if<kinds::Binary>();
  ASSERT_NE(subscript, nullptr) << node->to_sexp();
  // A key list spans from its first key to its last: `eval` starts at 3 and `1` ends at 10. The
  // closing brace at byte 10 belongs to the subscript node, which therefore ends at 11.
  EXPECT_EQ(subscript->right->location, (base::ByteSpan{3, 10}));
  EXPECT_EQ(node->location, (base::ByteSpan{0, 11}));
}

} // namespace
} // namespace vandrel::parser
