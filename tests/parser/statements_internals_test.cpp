// White-box tests of the statement dispatch: the indirect-object look-ahead
// and the statement-end test on their own (pure look-aheads: nothing consumed,
// nothing recorded), and the cancellation poll and nesting guard of a
// statement started from a given parser state. None of these can be reached
// through parser/parse.hpp, so this file includes the internal `Parser`;
// whole-parse behaviour is in statements_test.cpp.
#include "parser/grammar/parser.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>

namespace vandrel::parser {
namespace {

using lexer::TokenKind;

// ---- Indirect-object calls: the look-ahead test ----

struct IndirectCase {
  const char* text; // begins with the word under test
  bool expected;
};

void PrintTo(const IndirectCase& c, std::ostream* os) { *os << c.text; }

class IndirectPatternTest : public ::testing::TestWithParam<IndirectCase> {};

TEST_P(IndirectPatternTest, DecidesFromTheWordAndTheNextTwoTokens) {
  const std::string text = GetParam().text;
  Parser parser(text);
  const std::string word = text.substr(0, text.find(' '));
  EXPECT_EQ(parser.is_indirect_call_pattern(word), GetParam().expected) << text;
  // A pure look-ahead: nothing consumed, nothing recorded.
  EXPECT_EQ(parser.current_position(), 0u);
  EXPECT_TRUE(parser.errors_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, IndirectPatternTest,
    ::testing::Values(
        // "new" with a class name, else the general rule.
        IndirectCase{"new Foo;", true}, IndirectCase{"new Foo(1, 2);", true}, IndirectCase{"new Foo::Bar", true},
        IndirectCase{"new foo;", false}, IndirectCase{"new $class;", false},
        IndirectCase{"new $class @args;", true},
        // Filehandle builtins.
        IndirectCase{"print STDERR \"x\";", true}, IndirectCase{"print \"x\";", false},
        IndirectCase{"print FOO, 1;", false}, IndirectCase{"print FOO => 1;", false},
        IndirectCase{"print Foo->new;", false}, IndirectCase{"print {$fh} \"x\";", true},
        IndirectCase{"say {*STDOUT} \"x\";", true}, IndirectCase{"print {foo} \"x\";", true},
        IndirectCase{"print $fh \"x\", \"y\";", true}, IndirectCase{"print $fh @lines;", true},
        IndirectCase{"print $x, $y;", false}, IndirectCase{"print $x;", false},
        IndirectCase{"open $fh, \"<\", $f;", false}, IndirectCase{"close $fh;", false},
        IndirectCase{"printf STDERR", true}, IndirectCase{"close;", false},
        // Excluded builtins and the general method word.
        IndirectCase{"chomp $line;", false}, IndirectCase{"keys %h;", false},
        IndirectCase{"ref $x eq \"A\";", false}, IndirectCase{"frobnicate $obj 1, 2;", true},
        IndirectCase{"method $obj @args;", true}, IndirectCase{"method $obj \"text\";", true},
        IndirectCase{"method $obj", true}, IndirectCase{"foo $x;", false}, IndirectCase{"foo $x, 1;", false},
        IndirectCase{"foo $x->bar;", false}, IndirectCase{"foo $ x;", false}, IndirectCase{"Foo $x 1;", false},
        // A variable followed by a binary operator is an operand, not an
        // invocant: these are plain calls.
        IndirectCase{"ok $x == 1, 'name';", false}, IndirectCase{"is $x =~ /re/, 1;", false},
        IndirectCase{"ok $x eq 'a', 'name';", false}, IndirectCase{"ok $x != 2;", false},
        IndirectCase{"ok $x + 1;", false}, IndirectCase{"ok $x . 'a';", false},
        IndirectCase{"ok $x && $y;", false}, IndirectCase{"ok $x ? 1 : 0;", false},
        IndirectCase{"ok $x = 1;", false}, IndirectCase{"ok $x .. 3;", false}, IndirectCase{"like $x++, 1;", false},
        IndirectCase{"ok $obj isa 'Foo';", false}, IndirectCase{"method $obj \\@args;", true},
        IndirectCase{"new $class %args;", true}, IndirectCase{"ok $n % 2 == 0;", false},
        IndirectCase{"ok $n %2;", false}, IndirectCase{"ok $n & $m;", false},
        // Non-ASCII first letters are classed by Unicode case.
        IndirectCase{"\xC3\xA9" "crire $obj 1;", true}, IndirectCase{"print \xC3\x89" "CRAN \"x\";", true}));

TEST(IndirectPattern, AskedOnlyAtTheStartOfAStatement) {
  Parser parser("frobnicate $obj 1, 2;");
  ASSERT_TRUE(parser.is_indirect_call_pattern("frobnicate"));
  parser.at_statement_start_ = false;
  EXPECT_FALSE(parser.is_indirect_call_pattern("frobnicate"));
  EXPECT_FALSE(Parser("x").is_indirect_call_pattern(""));
}


TEST(Dispatch, AtStatementEnd) {
  struct Case {
    const char* text;
    bool expected;
  };
  for (const Case& c : {Case{"if", true}, Case{"foreach", true}, Case{"and", true}, Case{"not", true},
                        Case{"?", true}, Case{")", true}, Case{"}", true}, Case{"]", true}, Case{";", true},
                        Case{"__END__\n", true}, Case{"", true}, Case{"when", false}, Case{"=", false},
                        Case{",", false}, Case{"$x", false}, Case{"||", false}}) {
    Parser parser(c.text);
    EXPECT_EQ(parser.is_at_statement_end(), c.expected) << c.text;
  }
}


TEST(GivenStatement, CancellationIsPolledPerBodyStatement) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  Parser parser("given ($x) { a(); b(); }", flag);
  parser.statement_count_ = 62;
  flag->store(true);
  auto statement = parser.parse_statement_inner();
  ASSERT_FALSE(statement);
  EXPECT_EQ((statement.error()).display(), ParseError::cancelled().display());
  EXPECT_EQ(parser.statement_count_, 64u);
}


TEST(Nesting, GuardedStatementAtTheLimitFailsWithDepthAndMaximum) {
  Parser parser("if (1) { }");
  parser.recursion_depth_ = kMaxRecursionDepth;
  auto statement = parser.parse_statement_inner();
  ASSERT_FALSE(statement);
  EXPECT_EQ((statement.error()).display(), ParseError::nesting_too_deep(129, 128).display());
  EXPECT_EQ(parser.recursion_depth_, kMaxRecursionDepth);
}

} // namespace
} // namespace vandrel::parser
