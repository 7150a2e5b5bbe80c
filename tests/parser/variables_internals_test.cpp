// White-box tests of variables and dereferences, declaration expressions,
// eval and do, the hash-or-block decision and hash subscript keys, each
// driven through its own internal `Parser` entry on a short text: what an
// entry makes of a text a statement reads otherwise, the end of the last
// consumed token, the token left next, failures of an entry and the depth
// restored after refusals. Whole statements are tested through the public
// entry point in variables_test.cpp.
#include "entry_harness.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser {
namespace {

using testing::Entry;
using testing::expect_cases;
using testing::run;

const Entry kVariable = [](Parser& p) { return p.parse_variable(); };
const Entry kPrimary = [](Parser& p) { return p.parse_primary_inner(); };
const Entry kDeclaration = [](Parser& p) { return p.parse_declaration_expression(); };
const Entry kHashOrBlock = [](Parser& p) { return p.parse_hash_or_block_with_context(); };

// Takes `count` tokens first, for entries that start inside a construct.
Entry after_tokens(std::size_t count, Entry entry) {
  return [count, entry](Parser& p) -> ParseResult<Node> {
    for (std::size_t i = 0; i < count; ++i) {
      auto t = p.tokens_.next();
      if (!t) return base::Err{t.error()};
    }
    return entry(p);
  };
}

TEST(VariableNameKindTest, KeywordsButElseAndElsifNameVariables) {
  using lexer::TokenKind;
  for (auto k : {TokenKind::Identifier, TokenKind::My, TokenKind::If, TokenKind::Unless, TokenKind::Sub,
                 TokenKind::Format, TokenKind::Undef, TokenKind::Defer, TokenKind::StringCompare, TokenKind::WordAnd,
                 TokenKind::WordOr, TokenKind::WordNot, TokenKind::WordXor})
    EXPECT_TRUE(Parser::is_variable_name_kind(k)) << lexer::token_kind::display_name(k);
  for (auto k : {TokenKind::Elsif, TokenKind::Else, TokenKind::Assign, TokenKind::Number, TokenKind::ScalarSigil,
                 TokenKind::DoubleColon, TokenKind::Eof, TokenKind::Unknown, lexer::kNoTokenKind})
    EXPECT_FALSE(Parser::is_variable_name_kind(k)) << static_cast<int>(k);
}

TEST(VariableNameKindTest, UnbracedScalarDerefNames) {
  // `${x}` is `$x` written with braces: `@${x}` dereferences it.
  for (std::string_view n : {"$x", "$_", "$1", "$Foo", "$\xC3\xA9t\xC3\xA9", "${x}", "${_a}"})
    EXPECT_TRUE(Parser::is_unbraced_scalar_deref_name(n)) << n;
  for (std::string_view n : {"", "$", "$$", "$$x", "x", "$:", "${}", "${:}", "${x", "@x", "$\xC3"})
    EXPECT_FALSE(Parser::is_unbraced_scalar_deref_name(n)) << n;
}

TEST(VariablesTest, GlobOfAScalarAtTheVariableEntry) {
  // A statement reads `*$fh` as a multiplication's operand; the variable
  // entry makes it a glob.
  expect_cases(kVariable, {{"*$fh", "(typeglob $fh)"}});
}

TEST(VariablesTest, AmpersandCallsEndOfTheLastConsumedToken) {
  // Name tokens are taken without moving the end of the last consumed one.
  struct AmpCase {
    std::string_view text;
    std::size_t last_end;
  };
  for (const auto& c : std::vector<AmpCase>{
           {"&foo", 1}, {"&foo(1, 2)", 10}, {"&$code(1)", 9}, {"&Foo::bar()", 11}, {"&{$c}(1)", 8}}) {
    SCOPED_TRACE(std::string(c.text));
    auto o = run(c.text, kPrimary);
    ASSERT_TRUE(o.node) << o.error;
    EXPECT_EQ(o.last_end, c.last_end);
  }
}

TEST(VariablesTest, SplitFormNameTokensAreTakenNotConsumed) {
  // `$` then `::x`: the name tokens leave the end of the sigil as the last end.
  auto o = run("$::x", kPrimary);
  EXPECT_EQ(o.node->location, (base::ByteSpan{0, 4}));
  EXPECT_EQ(o.last_end, 1u);
}

TEST(VariablesTest, FailuresCarryTheirMessagesAndPositions) {
  struct ErrorCase {
    std::string_view text;
    Entry entry;
    std::string_view error;
    std::string_view rest; // the token the failure left next
  };
  for (const auto& c : std::vector<ErrorCase>{
           {"$x ::;", kVariable,
            "Invalid syntax at position 5: Expected identifier after :: in package-qualified variable", "';'"},
           {"@`x", kVariable, "Invalid syntax at position 1: Unexpected character after sigil: `x", "unknown token"},
           {"foo", kVariable, "Invalid syntax at position 0: Expected variable, found 'foo'", "end of input"},
           {"", kVariable, "Invalid syntax at position 0: Expected variable, found ''", "end of input"},
           {"&foo(1 2)", kVariable, "Invalid syntax at position 7: Expected comma or right parenthesis", "number"},
           {"&foo(1", kVariable, "expected ')', found end of input at position 6", "end of input"},
           {"${ $x ;", kVariable, "expected '}', found end of input at position 7", "end of input"},
       }) {
    SCOPED_TRACE(std::string(c.text));
    auto o = run(c.text, c.entry);
    EXPECT_FALSE(o.node) << o.sexp();
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(o.rest, c.rest);
  }
}

TEST(VariablesTest, NestingGuardRefusesAndRestoresTheDepth) {
  for (std::string_view text : {"${ $x }", "@{ $x }", "&{ $c }", "$#{ $x }"}) {
    SCOPED_TRACE(std::string(text));
    auto o = run(text, kVariable, kMaxRecursionDepth);
    EXPECT_EQ(o.error, "Nesting depth limit exceeded: 129 > 128");
    EXPECT_EQ(o.depth, kMaxRecursionDepth);
    auto fine = run(text, kVariable, 0);
    EXPECT_TRUE(fine.node) << fine.error;
    EXPECT_EQ(fine.depth, 0u);
  }
}

TEST(DeclarationExpressionTest, ShapesAtTheDeclarationEntry) {
  // A statement reads these through its own declaration forms.
  expect_cases(kDeclaration, {
                                 {"my $x == 1", "(binary_== (my_declaration (variable $ x)) (number 1))"},
                                 {"local ($h{a}) = 1", "(local_declaration (binary_{} (variable $ h) (identifier a))(number 1))"},
                                 {"local ($x) = 1", "(local_declaration ((variable $ x))(number 1))"},
                             });
}

TEST(DeclarationExpressionTest, ListFailures) {
  EXPECT_EQ(run("my ($a $b)", kDeclaration).error,
            "Invalid syntax at position 7: Expected comma or closing parenthesis in variable list");
  EXPECT_EQ(run("my ($a, ($b $c))", kDeclaration).error,
            "Invalid syntax at position 12: Expected comma or closing parenthesis in nested variable list");
  // An item must be followed by `,` or `)`; at the end of input the `)` is
  // repaired and recorded.
  EXPECT_EQ(run("my ($a, $b;", kDeclaration).error,
            "Invalid syntax at position 10: Expected comma or closing parenthesis in variable list");
  auto o = run("my ($a, $b,", kDeclaration);
  ASSERT_TRUE(o.node) << o.error;
  EXPECT_EQ(o.sexp(), "(my_declaration ((variable $ a) (variable $ b)))");
  EXPECT_EQ(o.recorded, std::vector<std::string>{"Missing closing ')'"});
  EXPECT_EQ(o.recorded_at, std::vector<std::size_t>{11});
}

TEST(DeclarationExpressionTest, NestedListsAreBoundedByTheNestingGuard) {
  const std::string deep = "my " + std::string(300, '(') + "$x" + std::string(300, ')');
  auto o = run(deep, kDeclaration);
  EXPECT_EQ(o.error, "Nesting depth limit exceeded: 129 > 128");
  EXPECT_EQ(o.depth, 0u);
}

TEST(EvalDoTest, EntriesBeforeACloserAndAtTheLimit) {
  const Entry eval = [](Parser& p) { return p.parse_eval(); };
  const Entry do_ = [](Parser& p) { return p.parse_do(); };
  // A bare `eval` before the enclosing block's "}" works on `$_`.
  auto closer = run("eval }", eval);
  ASSERT_TRUE(closer.node) << closer.error;
  EXPECT_EQ(closer.sexp(), "(eval (variable $ _))");
  EXPECT_EQ(closer.node->location, (base::ByteSpan{0, 4}));
  EXPECT_EQ(run("do;", do_).error, "expected expression, found ';' at position 2");
  EXPECT_EQ(run("eval $x", eval, kMaxRecursionDepth).error, "Nesting depth limit exceeded: 129 > 128");
}

TEST(HashOrBlockTest, Shapes) {
  expect_cases(kHashOrBlock, {
                                 {"{}", "(hash )"},
                                 {"{ a => 1, b => 2 }", "(hash ((string \"a\") (number 1)) ((string \"b\") (number 2)))"},
                                 {"{ 1, 2 }", "(hash ((number 1) (number 2)))"},
                                 {"{ 1, 2, 3 }", "(block (array (number 1) (number 2) (number 3)))"},
                                 {"{ $x }", "(block (variable $ x))"},
                                 {"{ $x; f() }", "(block (variable $ x) (expression_statement (function_call_expression (function))))"},
                                 {"{ if }", "(block (identifier if))"},
                             });
}

TEST(HashOrBlockTest, SpansOfTheBraceTerm) {
  struct SpanCase {
    std::string_view text;
    base::ByteSpan span;
    std::size_t last_end;
  };
  for (const auto& c : std::vector<SpanCase>{
           {"{}", {0, 2}, 2},
           {"{ a => 1 }", {0, 10}, 10}, // the braces are the hash's own
           {"{ a => 1, b => 2, }", {0, 19}, 19},
           {"{ (a => 1) }", {0, 12}, 12},
           {"{ 1, 2 }", {0, 8}, 8},
           {"{ $x }", {0, 6}, 6},
           {"{ $x; $y }", {0, 10}, 10},
       }) {
    SCOPED_TRACE(std::string(c.text));
    auto o = run(c.text, kHashOrBlock);
    ASSERT_TRUE(o.node) << o.error;
    EXPECT_EQ(o.node->location, c.span);
    EXPECT_EQ(o.last_end, c.last_end);
  }
}

TEST(HashOrBlockTest, MissingClosersAndFailedContent) {
  // A hash before a statement end is closed with a recorded repair.
  auto o = run("{ a => 1;", kHashOrBlock);
  ASSERT_TRUE(o.node) << o.error;
  EXPECT_EQ(o.sexp(), "(block (hash ((string \"a\") (number 1))))");
  EXPECT_EQ(o.recorded, std::vector<std::string>{"Missing closing '}'"});
  EXPECT_EQ(o.recorded_at, std::vector<std::size_t>{8});
  // Before anything else the brace term fails.
  EXPECT_EQ(run("{ a => 1 $x }", kHashOrBlock).error, "expected '}', found identifier at position 9");
  // Content that is no expression gives an empty block at a recovery point;
  // the failure itself is dropped.
  auto empty = run("{ ; $x }", kHashOrBlock);
  EXPECT_EQ(empty.sexp(), "(block )");
  EXPECT_EQ(empty.recorded, std::vector<std::string>{"Missing closing '}'"});
  EXPECT_EQ(empty.recorded_at, std::vector<std::size_t>{2});
  EXPECT_EQ(empty.rest, "';'");
  EXPECT_EQ(run("{ $x; $y", kHashOrBlock).error, "expected '}', found end of input at position 8");
}

TEST(HashOrBlockTest, CostsTwoLevelsAndRestoresTheDepth) {
  for (std::size_t depth : {kMaxRecursionDepth, kMaxRecursionDepth - 1}) {
    auto o = run("{}", kHashOrBlock, depth);
    EXPECT_EQ(o.error, "Nesting depth limit exceeded: 129 > 128") << depth;
    EXPECT_EQ(o.depth, depth);
  }
  auto empty = run("{}", kHashOrBlock, kMaxRecursionDepth - 2);
  EXPECT_TRUE(empty.node) << empty.error;
  // The content costs a third level; a depth failure there is not swallowed.
  auto full = run("{ 1 }", kHashOrBlock, kMaxRecursionDepth - 2);
  EXPECT_EQ(full.error, "Nesting depth limit exceeded: 129 > 128");
  EXPECT_EQ(full.depth, kMaxRecursionDepth - 2);
}

// The subscript key entry starts after `$h{`.
const Entry kSubscriptKey = after_tokens(2, [](Parser& p) { return p.parse_hash_subscript_key(); });

TEST(HashSubscriptKeyTest, BarewordPredicatesLookTwoTokensAhead) {
  struct PeekCase {
    std::string_view text;
    bool keyword;
    bool quote_op;
  };
  for (const auto& c : std::vector<PeekCase>{
           {"$h{eval}", true, false},
           {"$h{untie,1}", true, false},
           {"$h{eval => 1}", false, false},
           {"$h{if}", false, false},
           {"$h{qw}", false, true},
           {"$h{tr}", false, true},
           {"$h{s => 1}", false, false},
           {"$h{foo}", false, false},
       }) {
    SCOPED_TRACE(std::string(c.text));
    Parser p(c.text);
    ASSERT_TRUE(p.tokens_.next());
    ASSERT_TRUE(p.tokens_.next());
    EXPECT_EQ(p.peek_is_keyword_bareword_key(), c.keyword);
    EXPECT_EQ(p.peek_is_quote_op_bareword(), c.quote_op);
  }
}

} // namespace
} // namespace vandrel::parser
