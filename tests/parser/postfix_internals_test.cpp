// White-box tests of postfix chains, bare and name calls and argument lists,
// driven through their internal `Parser` entries on short texts: the
// look-ahead predicates (which consume nothing), what an entry leaves for its
// caller, declined forms, argument-list entries, and depths at the limit.
// Whole statements are tested through the public entry point in
// postfix_test.cpp. Trees are rendered in the compact form of
// compact_render.hpp.
#include "entry_harness.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser {
namespace {

using lexer::TokenKind;
using testing::Entry;
using testing::render;
using testing::run;

// Cases compared in the compact form.
void expect_postfix_cases(const Entry& entry, const std::vector<testing::Case>& cases) {
  // A refused entry renders as `<error: ...>` through the same member, so one table can hold
  // accepted and refused texts side by side, as the ParseArgs table does.
  testing::expect_cases(entry, cases, &testing::EntryOutcome::text);
}

// Enters at the postfix level with no expression levels above it. The depth numbers in the chain
// tests rely on this: started at 127, the primary takes level 128.
const Entry kPostfix = [](Parser& p) { return p.parse_postfix(); };
const Entry kExpression = [](Parser& p) { return p.parse_expression(); };

// ---- Predicates ----

TEST(PostfixPredicates, CanBeSubNameAcceptsWordsButNotElsifElseOrPunctuation) {
  // Walks the kinds by numeric value, so adding or moving a kind in the enumeration can shift
  // these ranges and make the test fail. The borders count on both sides: 5 is accepted, 6 and 7
  // are refused, and 8 is accepted again.
  for (unsigned v = 0; v < lexer::kTokenKindCount; ++v) {
    const bool expected = v <= 5 || (v >= 8 && v <= 40) || v == 79 || (v >= 84 && v <= 87) || v == 124;
    EXPECT_EQ(Parser::can_be_sub_name(static_cast<TokenKind>(v)), expected) << "kind " << v;
  }
  // These checks go by name and so hold whatever the numbering is. They tell a real change in the
  // predicate apart from a mere shift of the values used above.
  EXPECT_TRUE(Parser::can_be_sub_name(TokenKind::If));
  EXPECT_TRUE(Parser::can_be_sub_name(TokenKind::StringCompare));
  EXPECT_FALSE(Parser::can_be_sub_name(TokenKind::Elsif));
  EXPECT_FALSE(Parser::can_be_sub_name(TokenKind::ScalarSigil));
  EXPECT_FALSE(Parser::can_be_sub_name(lexer::kNoTokenKind));
}

TEST(PostfixPredicates, LooksLikeBareCall) {
  struct Row {
    std::string_view name;
    std::string_view rest; // the text after the name
    bool expected;
  };
  // Neighbouring rows often differ in one detail, and that detail decides. After `foo`, `-x` is an
  // argument, while `- 1` and `-$x` read as subtraction. `fields => 1` makes a call of `ListAttr`
  // but not of `STDERR`. When changing a rule, keep both rows of such a pair.
  const std::vector<Row> rows = {
      // Before a declaration any letter-initial or qualified name calls.
      {"foo", "my $x", true}, {"Foo", "my $x", true}, {"Foo::Bar", "our @x", true},
      {"", "my $x", false}, {"\xC3\xA9t\xC3\xA9", "my $x", false}, {"9x", "my $x", false},
      // The name itself must read like a lowercase function.
      {"Foo", "$x", false}, {"x", "$x", false}, {"eq", "$x", false}, {"isa", "$x", false},
      // Variables, strings, numbers, negation, references and file tests are
      // arguments (`ok 1`, `ok !$x`, `ok -e $f`); binary operators are not.
      {"foo", "$x", true}, {"foo", "@x", true}, {"foo", "%$h", true}, {"foo", "\"s\"", true},
      {"foo", "1", true}, {"foo", "'s'", true}, {"foo", "!$x", true}, {"foo", "\\@x", true},
      {"foo", "-e $f", true}, {"foo", "- 1", false}, {"foo", "-x", true}, {"foo", "-$x", false},
      {"foo", "= 1", false}, {"foo", ". 'x'", false}, {"foo", "", false},
      // A word argument: special words, qualified names, builtins, user words.
      {"foo", "__PACKAGE__", true}, {"foo", "Bar::baz->new", true}, {"foo", "Bar::baz $x", true},
      // A method before its class (`new_tmpfile IO::File;`), as perl reads it.
      {"foo", "Bar::baz;", true}, {"foo", "Bar $x", false},
      {"foo", "map { 1 } @x", true}, {"foo", "map @x", false},
      {"foo", "defined $x", true}, {"foo", "defined(1)", true}, {"foo", "defined 1", true},
      {"foo", "sprintf \"%d\", 1", true}, {"foo", "join \",\", @a", true}, {"foo", "wantarray, 1", true},
      {"foo", "length > 1", false},
      {"foo", "bar $x", true}, {"foo", "bar(1)", true}, {"foo", "bar => 1", true}, {"foo", "bar;", true}, {"foo", "bar if $x", true},
      {"foo", "bar + 1", false},
      // Imported sugar: any word before `=>`, word lists, anonymous subs,
      // `undef`, a call with a literal or a class after it, a reference.
      {"has", "class => 1", true}, {"has", "not => 1", true}, {"has", "default => 1", true},
      {"with", "qw(A B)", true}, {"foo", "sub { 1 }", true}, {"ctx", "undef", true},
      {"md5_sum", "encode 'UTF-8', $s", true}, {"subtype", "as Str;", true}, {"croak", "new Foo::Error(1)", true},
      {"Dumper", "\\%h", true}, {"STDERR", "\\$x", false},
      {"Construct", "Tk::Widget 'Name'", true}, {"Construct", "Tk::Widget + 1", false},
      {"subtype", "License, as Str", true}, {"import", "Encode if $ok", true},
      // Nested list operators: a word before a word and a term, `map EXPR,
      // LIST`, a mixed-case helper before a key and `=>`.
      {"quote", "strip_tail expand $row", true}, {"escape", "trim expand_tabs 'x'", true},
      {"quote", "strip_tail expand;", false}, {"quote", "strip_tail x $n", false},
      {"uniq", "map $_->name, @t", true}, {"uniq", "map $_, @t", true},
      {"with", "Plugin settings => 1", true}, {"ListAttr", "fields => 1", true},
      {"with", "PLUGIN settings => 1", false}, {"STDERR", "fields => 1", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " | " + std::string(r.rest));
    // The parser holds only what follows the name, and the name is passed in separately. This is
    // the state a caller is in once it has consumed the name and must choose between a call and a
    // bareword.
    Parser p(r.rest);
    EXPECT_EQ(p.looks_like_bare_call(r.name), r.expected);
    // `last_end_` is the end of the last consumed token; it becomes 1 after the one-byte comma in
    // the separator test below. Zero therefore shows that the look-ahead took no token.
    EXPECT_EQ(p.last_end_, 0u) << "a predicate consumes nothing";
  }
}

TEST(PostfixPredicates, SigilArgumentStart) {
  // Empty text is enough, because these answers depend on the kind and spelling passed in and not
  // on the stream.
  Parser p("");
  // A variable can arrive whole as an Identifier token, so here the first character decides. `&x`
  // is refused in this form even though the separate `&` kinds are accepted below.
  EXPECT_TRUE(p.is_sigil_argument_start(TokenKind::Identifier, "$x"));
  EXPECT_TRUE(p.is_sigil_argument_start(TokenKind::Identifier, "@x"));
  EXPECT_TRUE(p.is_sigil_argument_start(TokenKind::Identifier, "%h"));
  EXPECT_FALSE(p.is_sigil_argument_start(TokenKind::Identifier, "&x"));
  EXPECT_FALSE(p.is_sigil_argument_start(TokenKind::Identifier, "x"));
  EXPECT_FALSE(p.is_sigil_argument_start(TokenKind::Identifier, ""));
  // With an empty spelling the kind alone decides. The operator kinds for `*` and `&` count too,
  // since the same characters can open a glob or a sub call.
  for (TokenKind k : {TokenKind::ScalarSigil, TokenKind::ArraySigil, TokenKind::HashSigil, TokenKind::SubSigil,
                      TokenKind::GlobSigil, TokenKind::Star, TokenKind::BitwiseAnd, TokenKind::Backslash})
    EXPECT_TRUE(p.is_sigil_argument_start(k, "")) << lexer::token_kind::display_name(k);
  // A refusal here does not rule out an argument: `foo 1` and `foo -x` are calls in the table
  // above. This predicate answers for sigils and references only.
  EXPECT_FALSE(p.is_sigil_argument_start(TokenKind::Minus, "-"));
  EXPECT_FALSE(p.is_sigil_argument_start(TokenKind::Number, "1"));
}

TEST(PostfixPredicates, ExplicitSubSigilArgument) {
  // The `&` needs a name or a block after it. A space between them does not matter, and a keyword
  // serves as a name, so `& if` counts; a number or the end of input does not.
  EXPECT_TRUE(Parser("&foo").is_explicit_sub_sigil_argument_start());
  EXPECT_TRUE(Parser("&{ $x }").is_explicit_sub_sigil_argument_start());
  EXPECT_TRUE(Parser("& if").is_explicit_sub_sigil_argument_start());
  EXPECT_FALSE(Parser("& 1").is_explicit_sub_sigil_argument_start());
  EXPECT_FALSE(Parser("&").is_explicit_sub_sigil_argument_start());
  EXPECT_FALSE(Parser("$x").is_explicit_sub_sigil_argument_start());
}

TEST(PostfixPredicates, ContinueAfterBlock) {
  // Each text is what follows the closing brace of a block argument. A word such as `if` normally
  // ends the call as a modifier, but before `=>` it is only a key, so `if $x` stops the list and
  // `if => 1` continues it. End of input stops it as well.
  const std::vector<std::pair<std::string_view, bool>> rows = {
      {"@list", true}, {"$x", true}, {"bar { 1 }", true}, {"__END__\n", true},
      {"if $x", false}, {"if => 1", true}, {"when => 1", true}, {"for @x", false},
      {"or die", false}, {"? 1 : 2", false}, {")", false}, {"}", false}, {"]", false}, {";", false}, {"", false},
  };
  for (const auto& [rest, expected] : rows) {
    SCOPED_TRACE(std::string(rest));
    Parser p(rest);
    EXPECT_EQ(p.should_continue_bare_call_after_block(), expected);
  }
}

TEST(PostfixPredicates, ContinueAfterQualifiedArgument) {
  // The nodes are built by hand with empty spans, and the two lists below differ only in the `::`
  // inside the name. The opposite answers for the same `$x` therefore come from that
  // qualification.
  auto ident = [](std::string name) { return Node({0, 0}, kinds::Identifier{.name = std::move(name)}); };
  std::vector<Node> qualified;
  qualified.push_back(ident("Foo::Bar"));
  std::vector<Node> plain;
  plain.push_back(ident("Foo"));

  EXPECT_TRUE(Parser("$x").should_continue_bare_call_after_qualified_arg(qualified));
  EXPECT_TRUE(Parser("\\@x").should_continue_bare_call_after_qualified_arg(qualified));
  EXPECT_FALSE(Parser("1").should_continue_bare_call_after_qualified_arg(qualified));
  EXPECT_FALSE(Parser(";").should_continue_bare_call_after_qualified_arg(qualified));
  EXPECT_FALSE(Parser("$x").should_continue_bare_call_after_qualified_arg(plain));
  // An empty list must give false; there is no last argument to inspect.
  EXPECT_FALSE(Parser("$x").should_continue_bare_call_after_qualified_arg({}));
}

TEST(PostfixPredicates, LvalueAssignmentSeparatorOnlyForSubstr) {
  {
    Parser p(", = 'x'");
    auto r = p.consume_bare_lvalue_assignment_separator("substr");
    // The result has two layers: it tests true when no parse error occurred, and its value says
    // whether the comma was taken. A declined form is a success holding false, so both layers need
    // checking.
    ASSERT_TRUE(r);
    EXPECT_TRUE(r.value());
    EXPECT_EQ(p.last_end_, 1u);
    EXPECT_EQ(p.peek_kind(), TokenKind::Assign) << "the operator is left for the caller";
  }
  {
    // Compound assignments count as well as the plain `=`.
    Parser p(", .= 'x'");
    auto r = p.consume_bare_lvalue_assignment_separator("substr");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r.value());
  }
  // A comma is normally an argument separator, so it may be taken only when the name is `substr`
  // and an assignment operator follows. In the other cases it has to stay in place, or the
  // ordinary argument loop would lose its separator.
  for (auto [name, rest] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"substr", ", 1"}, {"substr", "= 1"}, {"substr", ","}, {"pos", ", = 1"}, {"vec", ", .= 1"}}) {
    SCOPED_TRACE(std::string(name) + " | " + std::string(rest));
    Parser p(rest);
    auto r = p.consume_bare_lvalue_assignment_separator(name);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r.value());
    EXPECT_EQ(p.current_position(), 0u) << "nothing consumed";
  }
}

// ---- The chain ----

TEST(PostfixChain, IncompleteArrowGivesAnErrorNodeAndLeavesTheToken) {
  for (auto [text, found, next] : std::vector<std::tuple<std::string_view, TokenKind, std::size_t>>{
           {"$x->", TokenKind::Eof, 4}, {"$x->)", TokenKind::RightParen, 4}}) {
    SCOPED_TRACE(std::string(text));
    auto out = run(text, kPostfix);
    // An incomplete arrow is not a failed parse: the entry returns a node and the message is
    // recorded beside it, so the caller can go on with the offending token.
    ASSERT_TRUE(out.node) << out.error;
    const auto* error = out.node->kind.get_if<kinds::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "Incomplete arrow expression");
    EXPECT_TRUE(error->expected.empty());
    ASSERT_TRUE(error->found);
    EXPECT_EQ(error->found->kind, found);
    ASSERT_TRUE(error->partial);
    // The part parsed before the arrow survives inside the error node. For `$x->)` the arrow is
    // found at 2, so the partial renders as `$x`, and the node's span is 0 to 4.
    EXPECT_EQ(render(*error->partial), text.substr(0, text.find("->")));
    // The node covers the arrow it took; the repair is reported at the arrow.
    EXPECT_EQ(out.node->location, (base::ByteSpan{0, text.find("->") + 2}));
    EXPECT_EQ(out.recorded, std::vector<std::string>{"Expected a method name, subscript or call after '->'"});
    EXPECT_EQ(out.recorded_at, std::vector<std::size_t>{text.find("->")});
    EXPECT_EQ(out.next_start, next) << "the offending token stays in the stream";
  }
}

TEST(PostfixChain, NestedParsesAreGuardedButTheLoopIsNot) {
  // The third argument is the depth at which the entry starts. From 127 the primary `$x` reaches
  // 128, which is still allowed, and the index expression inside the brackets asks for 129.
  auto at_limit = run("$x[0]", kPostfix, 127);
  EXPECT_EQ(at_limit.error, "Nesting depth limit exceeded: 129 > 128") << "primary at 128, index at 129";
  // `++` parses no nested expression, so only the primary takes a level and the same starting
  // depth is enough.
  auto plain = run("$x++", kPostfix, 127);
  EXPECT_TRUE(plain.node) << plain.error;
  // The level taken by the primary is given back on return; without that, a long run of siblings
  // would use up the limit.
  EXPECT_EQ(plain.depth, 127u);
}

// ---- Calls without parentheses ----

TEST(BareCalls, UndefAloneAtTheExpressionEntry) {
  // The statement level makes `undef;` a call; the expression entry keeps
  // the bare `undef` term.
  expect_postfix_cases(kExpression, {{"undef;", "undef"}});
}

TEST(BareCalls, FilehandleAndComparatorArgumentsAtTheExpressionEntry) {
  // At the start of a statement these are indirect-object calls or a
  // comparator call; inside an expression they are argument lists.
  expect_postfix_cases(kExpression, {
                                {"print $fh 'a', 'b';", "print($fh, 'a', 'b')"},
                                {"print STDERR 'x';", "print(STDERR, 'x')"},
                                {"sort by_len @words;", "sort(by_len, @words)"},
                            });
}

// ---- Calls with parentheses, blocks and brackets ----

TEST(NameCalls, BlockFilehandlesAndCallerIncrementsAtTheExpressionEntry) {
  // A statement starting so reads them as an indirect call or stops at the
  // operator; inside an expression they are calls.
  expect_postfix_cases(kExpression, {
                                {"print {$fh} 'a', 'b'", "print({$fh}, 'a', 'b')"},
                                {"print {$fh} 'a' or die", "(or print({$fh}, 'a') die())"},
                                {"caller ++$x", "caller((++ $x))"},
                                {"caller++", "(++ caller)"},
                            });
}

TEST(NameCalls, QwDeliveredAsANameKeepsWordsAndDropsOtherTokens) {
  Parser p("(a 'c' 1 \"d\") ;");
  // The tokens inside the parentheses are ordinary ones here. Quoted strings lose their quotes and
  // become words, and the number is dropped. The closing parenthesis sits at byte 12, so the list
  // ends at 13.
  auto result = p.parse_name_call_with_parens(Node({0, 0}, kinds::Identifier{.name = "qw"}));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(render(result.value()), "[\"a\", \"c\", \"d\"]");
  EXPECT_EQ(result.value().location, (base::ByteSpan{0, 13}));
  const auto& words = result.value().kind.get_if<kinds::ArrayLiteral>()->elements;
  EXPECT_EQ(words[1].location, (base::ByteSpan{3, 6})) << "a word sits at its own token";

  // A missing `)` fails outright in this form. The general argument list is more lenient:
  // `parse_args` below recovers from `(1` and records the error.
  Parser unclosed("(a");
  auto failed = unclosed.parse_name_call_with_parens(Node({0, 0}, kinds::Identifier{.name = "qw"}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "expected ')', found end of input at position 2");
}

TEST(NameCalls, DeclinedFormsLeaveTheTermUntouched) {
  {
    Parser p("{a}");
    Node term({0, 3}, kinds::Identifier{.name = "Foo"});
    // The term is passed by reference, and false means it was not replaced. That lets the caller
    // try another reading, and `Foo {a}` ends up as a subscript in postfix_test.cpp.
    auto r = p.try_parse_name_call_with_brace(term);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r.value());
    EXPECT_EQ(render(term), "Foo");
    EXPECT_EQ(p.current_position(), 0u);
  }
  {
    // No blank stands before the bracket, as in `foo[1]`, which is an index. With a blank, `foo
    // [1]` is a call that takes an array literal.
    Parser p("[1]");
    Node term({0, 3}, kinds::Identifier{.name = "foo"});
    auto r = p.try_parse_name_call_with_bracket(term);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r.value());
    EXPECT_EQ(render(term), "foo");
  }
  {
    // Nothing follows the operator that it could apply to, so it must be left to increment
    // `caller` itself. In `caller ++$x`, tested above, the increment belongs to the argument.
    Parser p("++;");
    Node term({0, 6}, kinds::Identifier{.name = "caller"});
    auto r = p.try_parse_caller_increment_call(term);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r.value());
    EXPECT_EQ(render(term), "caller");
  }
}

// ---- Argument lists ----

TEST(ArgumentLists, ParseArgs) {
  // An entry has to return a single node, while `parse_args` returns a list. The items are wrapped
  // in an array literal so that they can be rendered, and an error is passed on unchanged, so the
  // messages in the table are the parser's own.
  const Entry args = [](Parser& p) -> ParseResult<Node> {
    auto items = p.parse_args();
    if (!items) return base::Err{items.error()};
    return Node({0, p.last_end_}, kinds::ArrayLiteral{.elements = std::move(items).value()});
  };
  // Runs of `,` and `=>` collapse into one separator and leave no empty items. A word before `=>`
  // becomes a string even if it is a keyword, so `my => 1` is a key while `my $x` is a
  // declaration. A leading block needs no comma after it.
  expect_postfix_cases(args, {
                         {"()", "[]"},
                         {"(a => 1, b => 2)", "[\"a\", 1, \"b\", 2]"},
                         {"(my $x)", "[VariableDeclaration]"},
                         {"(my => 1)", "[\"my\", 1]"},
                         {"(1,,, 2)", "[1, 2]"},
                         {"(1, => 2)", "[1, 2]"},
                         {"(a => => 1)", "[\"a\", 1]"},
                         {"({ $_ } @x)", "[{$_}, @x]"},
                         {"(1, 2,)", "[1, 2]"},
                         {"(1 2)", "<error: expected ')', found number at position 3>"},
                         {"1)", "<error: expected '(', found number at position 0>"},
                     });

  auto key = run("(a => 1)", args);
  ASSERT_TRUE(key.node);
  const auto& items = key.node->kind.get_if<kinds::ArrayLiteral>()->elements;
  EXPECT_EQ(items[0].location, (base::ByteSpan{1, 2})) << "the autoquoted key keeps its location";

  // At `;` or at the end of input the missing `)` is repaired and the argument already read is
  // kept. Both texts report offset 2, just after the `1`. A second term without a comma, as in `(1
  // 2)`, is a hard error instead.
  for (std::string_view text : {"(1;", "(1"}) {
    auto recovered = run(text, args);
    EXPECT_EQ(recovered.text(), "[1]");
    EXPECT_EQ(recovered.recorded, std::vector<std::string>{"Missing closing ')'"});
    EXPECT_EQ(recovered.recorded_at, std::vector<std::size_t>{2});
  }
}

TEST(ArgumentLists, PrintParensArgsDetectAFilehandle) {
  const Entry args = [](Parser& p) -> ParseResult<Node> {
    auto items = p.parse_print_parens_args();
    if (!items) return base::Err{items.error()};
    return Node({0, p.last_end_}, kinds::ArrayLiteral{.elements = std::move(items).value()});
  };
  // A handle is recognised by the missing comma: in `($fh 'x')` a term follows the variable
  // directly. Before a comma, `=>` or `)` the variable is an ordinary argument. The handle comes
  // first in the list, so both readings render in the same shape.
  expect_postfix_cases(args, {
                         {"()", "[]"},
                         {"($fh 'x')", "[$fh, 'x']"},
                         {"($fh 'x', 'y')", "[$fh, 'x', 'y']"},
                         {"({$fh} 'x')", "[{$fh}, 'x']"},
                         {"($x)", "[$x]"},
                         {"($x, $y)", "[$x, $y]"},
                         {"($x => 1)", "[$x, 1]"},
                         {"('a', 'b',)", "['a', 'b']"},
                     });
}

TEST(ArgumentLists, BuiltinBlock) {
  const Entry block = [](Parser& p) { return p.parse_builtin_block(); };
  // The empty statement between the two semicolons leaves no node. Parsing stops after the brace
  // at byte 15, so the span ends at 16 and `@list` is left for the caller.
  auto ok = run("{ $_ * 2; ; $x } @list", block);
  ASSERT_TRUE(ok.node) << ok.error;
  EXPECT_EQ(ok.text(), "{(* $_ 2), $x}");
  EXPECT_EQ(ok.node->location, (base::ByteSpan{0, 16}));
  // Unlike an argument list, a block without its closing brace is not repaired.
  EXPECT_EQ(run("{ 1", block).error, "expected '}', found end of input at position 3");
}

TEST(ArgumentLists, GuardedEntriesRefuseDepthOver128) {
  // Only success, error and depth matter here, so the list entries return an empty node in place
  // of their items.
  const std::vector<std::pair<std::string_view, Entry>> entries = {
      {"()", [](Parser& p) -> ParseResult<Node> {
         auto r = p.parse_args();
         if (!r) return base::Err{r.error()};
         return Node();
       }},
      {"()", [](Parser& p) -> ParseResult<Node> {
         auto r = p.parse_print_parens_args();
         if (!r) return base::Err{r.error()};
         return Node();
       }},
      {"{}", [](Parser& p) { return p.parse_builtin_block(); }},
  };
  for (const auto& [text, entry] : entries) {
    // Starting at 128, the entry's own level would be the 129th. The refusal has to leave both the
    // depth and the stream as they were.
    auto out = run(text, entry, 128);
    EXPECT_EQ(out.error, "Nesting depth limit exceeded: 129 > 128");
    EXPECT_EQ(out.depth, 128u);
    EXPECT_EQ(out.next_start, 0u) << "nothing consumed";
    // One level lower the same text parses, which fixes the border exactly. The lists and the
    // block are empty, so nothing inside them needs a further level.
    EXPECT_TRUE(run(text, entry, 127).node);
  }
}

TEST(ArgumentLists, NamedUnaryStatementCall) {
  // The word is consumed by the caller; the call continues to statement level.
  auto call = [](std::string_view word) -> Entry {
    return [word](Parser& p) -> ParseResult<Node> {
      // Taking the word first puts the parser just behind it, where this entry expects to start.
      // The 0 passed on is the offset at which the word begins, and the call's span starts there.
      auto taken = p.consume_token();
      if (!taken) return base::Err{taken.error()};
      return p.parse_named_unary_statement_call(0, word);
    };
  };
  // The operand ends where perl's precedence ends it: `eq` binds more loosely than a named unary
  // operator, so `ref $r` closes before it, while `<<` binds more tightly and joins the operand.
  // `time` takes no operand at all, so in `time 1;` the number is left unread.
  const std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> rows = {
      {"time", "time - $t0;", "(- time() $t0)"},
      {"time", "time / 2 + 1;", "(+ (/ time() 2) 1)"},
      {"time", "time 1;", "time()"},
      {"time", "time % 60;", "(% time() 60)"},
      {"shift", "shift @a;", "shift(@a)"},
      {"shift", "shift;", "shift()"},
      {"caller", "caller 0;", "caller(0)"},
      {"defined", "defined $x or die;", "(or defined($x) die())"},
      {"defined", "defined &foo;", "defined(foo())"},
      {"length", "length < 3;", "(< length() 3)"},
      {"length", "length, 1;", "[length(), 1]"},
      {"ref", "ref $r eq 'HASH';", "(eq ref($r) 'HASH')"},
      {"ref", "ref $r << 1;", "ref((<< $r 1))"},
      {"pos", "pos $s = 0;", "(= pos($s) 0)"},
      {"pos", "pos = 0;", "(= pos() 0)"},
  };
  for (const auto& [word, text, expected] : rows) {
    SCOPED_TRACE(std::string(text));
    EXPECT_EQ(run(text, call(word)).text(), expected);
  }
  // The call inside the subtraction must end at its own word, byte 4, and not stretch over the
  // blank or the operator.
  auto spans = run("time - $t0;", call("time"));
  ASSERT_TRUE(spans.node);
  const auto* binary = spans.node->kind.get_if<kinds::Binary>();
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->left->location, (base::ByteSpan{0, 4}));
}

TEST(ArgumentLists, LvalueBuiltinAssignmentTail) {
  auto tail = [](std::string_view word) -> Entry {
    return [word](Parser& p) {
      // The tail receives a finished call and takes ownership of it, so a bare one with an empty
      // span will do. It hands back either that call unchanged or an assignment with the call on
      // its left.
      Node call({0, 0}, kinds::FunctionCall{.name = std::string(word), .args = {}});
      return p.parse_lvalue_builtin_assignment_tail(word, std::move(call));
    };
  };
  EXPECT_EQ(run("= 'x'", tail("substr")).text(), "(= substr() 'x')");
  EXPECT_EQ(run("|= 1", tail("vec")).text(), "(|= vec() 1)");
  EXPECT_EQ(run("&&= 1", tail("pos")).text(), "(&&= pos() 1)");
  // `length` is not assignable, so the tail returns the call alone. In the next line the word
  // qualifies, but `==` is a comparison and is declined as well.
  EXPECT_EQ(run("= 1", tail("length")).text(), "length()");
  EXPECT_EQ(run("== 1", tail("substr")).text(), "substr()");
  // The node runs from the call's start at 0 to the end of `'x'` at 5; the blank and the semicolon
  // stay outside.
  auto assigned = run("= 'x' ;", tail("substr"));
  ASSERT_TRUE(assigned.node);
  EXPECT_EQ(assigned.node->location, (base::ByteSpan{0, 5}));
}

} // namespace
} // namespace vandrel::parser
