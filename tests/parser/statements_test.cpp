// Statement-level behaviour that the S-expression dump cannot show, parsed
// as whole texts through the public entry point: node spans and fields the
// dump leaves out, the exact errors of statement parsers, and nesting limits.
#include "face_helpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser {
namespace {

using testing::displays;
using testing::find_first;
using testing::span_of;

// The file's tests read `p.output`; the outcome is that record.
struct StatementParse {
  // Holds the parse by value, so the tree, the error list and the nodes that tests point into all
  // live as long as this record.
  ParseOutcome output;
  // Precondition: the root node is a `Program`, since the `get_if` result is dereferenced without
  // a null test. The reference returned points into `output`, so the record must be kept in a
  // named variable while statements are read.
  const std::vector<Node>& statements() const { return output.tree.kind.get_if<kinds::Program>()->statements; }
};

StatementParse parse_statement_text(const std::string& text) { return StatementParse{parse(text)}; }

// ---- Indirect-object calls ----

TEST(IndirectCall, PlainCallsWithBinaryOperandsParseWithoutErrors) {
  // In these texts a word is followed by a scalar and then a binary or postfix operator, so the
  // scalar is an operand of the first argument and not the object of an indirect call.
  for (const char* text : {"ok $x == 1, 'name';", "is $x =~ /re/, 1;", "ok $x eq 'a', 'name';", "like $x++, 1;"}) {
    const StatementParse p = parse_statement_text(text);
    // googletest evaluates the streamed operands only when the check fails. Here that means
    // `errors` is not empty, so `front()` has an element to return. The same idiom recurs below.
    EXPECT_TRUE(p.output.errors.empty()) << text << ": " << displays(p.output.errors).front();
    ASSERT_EQ(p.statements().size(), 1u) << text << ": " << p.output.tree.to_sexp();
    EXPECT_EQ(p.statements()[0].kind.kind_name(), "ExpressionStatement") << text;
    // The S-expression is searched as a whole, so an indirect call nested anywhere in the
    // statement fails the test, not only one at its top.
    EXPECT_EQ(p.output.tree.to_sexp().find("indirect_call"), std::string::npos) << text;
  }
}

// The modifier wraps the call, so the call is reached through `modifier->statement`. Its span must
// stop after `"y"` at offset 18, before the space and the `if`, while both strings count as
// arguments and `$fh` does not.
TEST(IndirectCall, FieldsAndSpan) {
  const std::string text = "print $fh \"x\", \"y\" if $debug;";
  const StatementParse p = parse_statement_text(text);
  ASSERT_EQ(p.statements().size(), 1u);
  const auto* modifier = p.statements()[0].kind.get_if<kinds::StatementModifier>();
  ASSERT_NE(modifier, nullptr) << p.output.tree.to_sexp();
  const Node& call = *modifier->statement;
  const auto* indirect = call.kind.get_if<kinds::IndirectCall>();
  ASSERT_NE(indirect, nullptr);
  EXPECT_EQ(indirect->method, "print");
  EXPECT_EQ(indirect->args.size(), 2u);
  EXPECT_EQ(call.location, span_of(text, "print $fh \"x\", \"y\""));
}

TEST(IndirectCall, CommaAfterAPlainObjectIsLeftToTheList) {
  // `new Foo, 1` is `Foo->new, 1`: no missing-argument error.
  const StatementParse p = parse_statement_text("new Foo, 1;");
  EXPECT_TRUE(p.output.errors.empty()) << displays(p.output.errors).front();
  // The comma builds a list around the call: the call keeps an empty argument list `()`, and the
  // `1` is its sibling in the array.
  EXPECT_EQ(p.output.tree.to_sexp(), "(source_file (array (indirect_call new (identifier Foo) ()) (number 1)))");
}

// The counterpart of the plain `Foo` case: after `$$obj` the comma is taken as part of the call,
// so `1` becomes its one argument and the statement itself is the indirect call, not an array.
TEST(IndirectCall, CommaAfterADereferencedObjectIsSkipped) {
  const StatementParse p = parse_statement_text("frobnicate $$obj, 1;");
  ASSERT_EQ(p.statements().size(), 1u);
  const auto* call = p.statements()[0].kind.get_if<kinds::IndirectCall>();
  ASSERT_NE(call, nullptr) << p.output.tree.to_sexp();
  EXPECT_EQ(call->args.size(), 1u);
}

// ---- Dispatch: spans and fields the dump does not show ----

TEST(Dispatch, SemicolonBelongsToNoSpanAndEmptyStatementIsAnEmptyBlock) {
  // `close` covers 0 to 5, its semicolon is at 5 and the lone semicolon at 7. The second statement
  // is therefore a zero-width block at {7, 7}, placed at its own semicolon and not after it.
  const std::string text = "close; ;";
  const StatementParse p = parse_statement_text(text);
  ASSERT_EQ(p.statements().size(), 2u);
  const Node& statement = p.statements()[0];
  EXPECT_EQ(statement.location, span_of(text, "close"));
  // The wrapper and the expression inside it are checked separately, because either one could take
  // in the semicolon without the other.
  EXPECT_EQ(statement.kind.get_if<kinds::ExpressionStatement>()->expression->location, span_of(text, "close"));
  EXPECT_EQ(p.statements()[1], Node({7, 7}, kinds::Block{{}}));
}

// A declarator before `sub` widens the node to start at the declarator: 0 for `my`, 17 for
// `state`. The missing name after `state sub` is recorded as an error but does not stop the parse,
// so a `Subroutine` node still comes back with its declarator set.
TEST(Dispatch, LexicalSubroutineTakesTheDeclarator) {
  const std::string text = "my sub inner { }\nstate sub { }\n";
  const StatementParse p = parse_statement_text(text);
  ASSERT_EQ(p.statements().size(), 2u);
  const auto* named = p.statements()[0].kind.get_if<kinds::Subroutine>();
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->declarator, "my");
  EXPECT_EQ(p.statements()[0].location.start, 0u);
  const auto* anonymous = p.statements()[1].kind.get_if<kinds::Subroutine>();
  ASSERT_NE(anonymous, nullptr);
  EXPECT_EQ(anonymous->declarator, "state");
  EXPECT_EQ(p.statements()[1].location.start, text.find("state"));
  // Comparing the whole vector also proves that the named `my sub` adds no error. The position is
  // that of `state`, not of `sub` or the brace.
  EXPECT_EQ(p.output.errors, (std::vector<ParseError>{ParseError::syntax_error(
                                 "Expected subroutine name after scoped declarator", text.find("state"))}));
}

// The first sub gets `async` from the leading keyword alone. The second names it in both places
// and must still end up with a single entry, so the keyword has to be merged with the written
// attributes and not simply appended.
TEST(Dispatch, AsyncIsAddedToTheAttributesOnce) {
  const StatementParse p = parse_statement_text("async sub f { }\nasync sub g :async { }\n");
  ASSERT_EQ(p.statements().size(), 2u);
  for (const Node& statement : p.statements()) {
    const auto* sub = statement.kind.get_if<kinds::Subroutine>();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->attributes, (std::vector<std::string>{"async"}));
  }
}

// The body is written without the `sub` keyword, so the name is the first word of the statement:
// `name_span` is {0, 7} and the node runs from the name to the closing brace at 13.
TEST(Dispatch, SpecialMethodBodyIsASubroutineWithoutDeclarator) {
  const std::string text = "DESTROY { 1 }";
  const StatementParse p = parse_statement_text(text);
  ASSERT_EQ(p.statements().size(), 1u);
  const auto* sub = p.statements()[0].kind.get_if<kinds::Subroutine>();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->name, "DESTROY");
  EXPECT_EQ(sub->name_span, span_of(text, "DESTROY"));
  EXPECT_FALSE(sub->declarator);
  EXPECT_EQ(p.statements()[0].location, (base::ByteSpan{0, text.size()}));
}

TEST(Dispatch, ModifierSpansTheStatementAndTheWholeConditionList) {
  // A parenthesised condition's node leaves out its parentheses; the
  // statement does not.
  struct Case {
    // Each text is one statement whose final character is its semicolon. The expected end, `size()
    // - 1`, depends on that, so a new case must keep to it.
    const char* text;
    const char* modifier;
  };
  // In `next if ($x);` the condition node covers `$x`, 9 to 11, but the statement must end at 12,
  // after the `)`. The `unless ((f()))` case needs both closing parentheses, and `for 1, 2, 3`
  // must run through the last item and not stop at the first.
  for (const Case& c : {Case{"foo() for 1, 2, 3;", "for"}, Case{"next if ($x);", "if"},
                        Case{"$p = $p->[0] if(ref($p) eq 'ARRAY');", "if"}, Case{"f($_) foreach (@ARGV);", "foreach"},
                        Case{"return ($x) unless ((f()));", "unless"}}) {
    const std::string text = c.text;
    const StatementParse p = parse_statement_text(text);
    ASSERT_EQ(p.statements().size(), 1u) << text;
    const auto* modifier = p.statements()[0].kind.get_if<kinds::StatementModifier>();
    ASSERT_NE(modifier, nullptr) << text;
    EXPECT_EQ(modifier->modifier, c.modifier);
    EXPECT_EQ(p.statements()[0].location, (base::ByteSpan{0, text.size() - 1})) << text;
  }
}

// A label needs a statement to hold, and here the next token closes the block. The parser supplies
// an empty block of zero width at the brace, offset 8, and leaves the brace itself for the
// enclosing block, which is why no error is recorded.
TEST(Dispatch, LabelBeforeAClosingBraceLabelsAnEmptyStatement) {
  const std::string text = "{ LOOP: }";
  const StatementParse p = parse_statement_text(text);
  EXPECT_TRUE(p.output.errors.empty()) << displays(p.output.errors).front();
  const auto& inner = p.statements()[0].kind.get_if<kinds::Block>()->statements;
  ASSERT_EQ(inner.size(), 1u);
  const auto* labeled = inner[0].kind.get_if<kinds::LabeledStatement>();
  ASSERT_NE(labeled, nullptr);
  EXPECT_EQ(labeled->label, "LOOP");
  const std::size_t brace = text.rfind('}');
  // The start and the end both sit at the brace, so the made-up statement covers no source text.
  EXPECT_EQ(*labeled->statement, Node({brace, brace}, kinds::Block{{}}));
}

// ---- Expression statements: tie ----

TEST(TieStatement, FieldsAndTrailingComma) {
  // `args` holds only what follows the variable and the class name, here `1` and `2`. The comma
  // before the `)` adds neither an empty argument nor an error.
  const StatementParse p = parse_statement_text("tie(%h, 'C', 1, 2,);");
  ASSERT_EQ(p.statements().size(), 1u);
  const auto* tie = p.statements()[0].kind.get_if<kinds::ExpressionStatement>()->expression->kind.get_if<kinds::Tie>();
  ASSERT_NE(tie, nullptr);
  EXPECT_EQ(tie->args.size(), 2u);
  EXPECT_TRUE(p.output.errors.empty());
}

TEST(TieStatement, MissingCommaNamesTheNextKind) {
  // The failed statement's own error comes first; recovery's follows.
  const StatementParse p = parse_statement_text("tie %h;");
  ASSERT_FALSE(p.output.errors.empty());
  // Offset 6 is the semicolon, the token found where the comma was required. `Some(Semicolon)` is
  // part of the exact text compared, so a change in how the found token is worded breaks this
  // line.
  EXPECT_EQ(p.output.errors.front(), ParseError::unexpected("Comma", "Some(Semicolon)", 6));
  EXPECT_TRUE(p.statements()[0].kind.is<kinds::Error>()) << p.output.tree.to_sexp();
}

// ---- Control statements: spans and fields ----

TEST(Conditionals, UnlessNegatesOnlyTheFirstConditionOverItsHead) {
  // `unless` is expressed as an `If` whose condition is wrapped in a `Unary` node. That node has
  // no operator text of its own to point at, so it spans the head `unless ($a)`, 0 to 11. The
  // `elsif` condition stays a bare variable, because negating it too would change the meaning of
  // the program.
  const std::string text = "unless ($a) { } elsif ($b) { }";
  const StatementParse p = parse_statement_text(text);
  const auto* node = p.statements()[0].kind.get_if<kinds::If>();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->keyword, "unless");
  EXPECT_EQ(node->condition->location, span_of(text, "unless ($a)"));
  EXPECT_TRUE(node->condition->kind.is<kinds::Unary>());
  ASSERT_EQ(node->elsif_branches.size(), 1u);
  EXPECT_TRUE(node->elsif_branches[0].first.kind.is<kinds::Variable>());
  EXPECT_EQ(p.statements()[0].location, (base::ByteSpan{0, text.size()}));
}

// An `else` with no `if` before it is reported and still kept as an `If` node, so the code in its
// block stays in the tree. The keywords are at offsets 5 and 18, which are the positions in the
// two messages.
TEST(Conditionals, StrayElseHasAnEmptyConstantConditionAtTheKeyword) {
  const std::string text = "f();\nelse { g() }\nelse;";
  const StatementParse p = parse_statement_text(text);
  ASSERT_EQ(p.statements().size(), 3u);
  const std::size_t first_else = text.find("else");
  const auto* with_block = p.statements()[1].kind.get_if<kinds::If>();
  ASSERT_NE(with_block, nullptr);
  // The condition is the constant `1` with zero width at the keyword, since no condition was
  // written. `keyword` stays unset, unlike the `unless` form.
  EXPECT_EQ(*with_block->condition, Node({first_else, first_else}, kinds::Number{"1"}));
  EXPECT_FALSE(with_block->keyword);
  EXPECT_EQ(p.statements()[1].location, span_of(text, "else { g() }"));

  const std::size_t second_else = text.rfind("else");
  const auto* bare = p.statements()[2].kind.get_if<kinds::If>();
  ASSERT_NE(bare, nullptr);
  // With no block to parse, the empty `then_branch` covers the keyword itself, 18 to 22. It is not
  // zero-width like the made-up condition.
  EXPECT_EQ(*bare->then_branch, Node({second_else, second_else + 4}, kinds::Block{{}}));
  EXPECT_EQ(displays(p.output.errors),
            (std::vector<std::string>{"Invalid syntax at position 5: 'else' without preceding 'if' or 'unless'",
                                      "Invalid syntax at position 18: 'else' without preceding 'if' or 'unless'"}));
}

// Each head error makes the statement an `Error` node, and the position is the start of the
// offending token. In `else if` it is the `if` at 17. In the unclosed `given`, the only `}` closes
// the `when`, so the error falls at the end of the text, 25.
TEST(Conditionals, HeadErrors) {
  struct Case {
    const char* text;
    ParseError error;
  };
  for (const Case& c : {Case{"if $a { }", ParseError::unexpected("'('", "identifier", 3)},
                        Case{"if ($a) { } else if ($b) { }", ParseError::unexpected("'{'", "'if'", 17)},
                        Case{"while $x { }", ParseError::unexpected("'('", "identifier", 6)},
                        Case{"for my $x @a { }", ParseError::unexpected("'('", "identifier", 10)},
                        Case{"given ($x) [", ParseError::unexpected("'{'", "'['", 11)},
                        Case{"given ($x) { when (1) { }", ParseError::unexpected("'}'", "end of input", 25)}}) {
    const StatementParse p = parse_statement_text(c.text);
    ASSERT_FALSE(p.output.errors.empty()) << c.text;
    // Only the first error is compared, since recovery may add others after it.
    EXPECT_EQ(p.output.errors.front(), c.error) << c.text;
    EXPECT_TRUE(p.statements()[0].kind.is<kinds::Error>()) << c.text << ": " << p.output.tree.to_sexp();
  }
}

// An empty condition means loop forever, so it becomes the constant `1`. It has zero width at the
// `)`, offset 7, which keeps it inside the loop's span without claiming any source text.
TEST(Loops, EmptyWhileConditionIsAConstantAtTheClosingParenthesis) {
  const std::string text = "while () { }";
  const StatementParse p = parse_statement_text(text);
  const auto* loop = p.statements()[0].kind.get_if<kinds::While>();
  ASSERT_NE(loop, nullptr);
  const std::size_t paren = text.find(')');
  EXPECT_EQ(*loop->condition, Node({paren, paren}, kinds::Number{"1"}));
  EXPECT_FALSE(loop->keyword);
}

// `until` shares the `While` node. `keyword` records the spelling, and the negated condition spans
// the head, 0 to 13, as it does for `unless`. The node must reach the end of the `continue` block
// and not stop at the loop body.
TEST(Loops, UntilNegatesOverItsHeadAndKeepsTheContinueBlock) {
  const std::string text = "until ($done) { } continue { }";
  const StatementParse p = parse_statement_text(text);
  const auto* loop = p.statements()[0].kind.get_if<kinds::While>();
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->keyword, "until");
  EXPECT_EQ(loop->condition->location, span_of(text, "until ($done)"));
  EXPECT_TRUE(loop->continue_block);
  EXPECT_EQ(p.statements()[0].location, (base::ByteSpan{0, text.size()}));
}

// `for` and `foreach` are one keyword to perl: either loop starts at it.
TEST(Loops, ForeachSpanStartsAtTheKeywordForBothSpellings) {
  const std::string text = "for my $x (@list) { }\nforeach my $y (@list) { }";
  const StatementParse p = parse_statement_text(text);
  ASSERT_EQ(p.statements().size(), 2u);
  EXPECT_EQ(p.statements()[0].location, span_of(text, "for my $x (@list) { }"));
  EXPECT_EQ(p.statements()[1].location, span_of(text, "foreach my $y (@list) { }"));
}

// The label is kept as written, so a scalar label includes its `$`. `END` is accepted as a label
// although the word also names a special block in Perl.
TEST(Loops, LoopControlLabelsAreWordsOrScalars) {
  struct Case {
    const char* text;
    const char* op;
    std::optional<std::string> label;
  };
  for (const Case& c : {Case{"next LINE;", "next", "LINE"}, Case{"last;", "last", std::nullopt},
                        Case{"redo END;", "redo", "END"}, Case{"next $label;", "next", "$label"},
                        Case{"last @x;", "last", std::nullopt}}) {
    const StatementParse p = parse_statement_text(c.text);
    // "@x" is no label: the statement ends before it.
    ASSERT_FALSE(p.statements().empty()) << c.text;
    const auto* control = p.statements()[0].kind.get_if<kinds::LoopControl>();
    ASSERT_NE(control, nullptr) << c.text;
    EXPECT_EQ(control->op, c.op);
    EXPECT_EQ(control->label, c.label) << c.text;
  }
}

// The keyword is followed by something that cannot begin a value: `;`, `}`, a modifier, or the
// low-precedence `or`. `find_first` is used because the return may sit below a block, a modifier
// or an operator. In `{ return }` it covers 2 to 8.
TEST(Loops, ReturnWithoutValueSpansTheKeyword) {
  // A closing brace ends it too: there the statement closes a block.
  for (const char* text : {"return;", "{ return }", "return if $x;", "return or die;"}) {
    const StatementParse p = parse_statement_text(text);
    EXPECT_TRUE(p.output.errors.empty()) << text << ": " << displays(p.output.errors).front();
    const Node* node = find_first<kinds::Return>(p.output.tree);
    ASSERT_NE(node, nullptr) << text;
    const std::size_t at = std::string_view(text).find("return");
    EXPECT_EQ(*node, Node({at, at + 6}, kinds::Return{})) << text;
  }
  const StatementParse with_value = parse_statement_text("return ($a, $b) ;");
  const Node* node = find_first<kinds::Return>(with_value.output.tree);
  ASSERT_NE(node, nullptr);
  // The span takes in the `)` that ends at 15 but not the space or the semicolon after it.
  EXPECT_EQ(node->location, (base::ByteSpan{0, 15}));
}

// Two spans are checked per text: that of the `Return` node and that of the statement around it.
// They differ where a modifier or an operator encloses the return: in `return (1) if $x;` the
// return ends at 10 and the statement at 16.
TEST(Loops, ReturnSpansThroughItsValue) {
  // A parenthesised value's node leaves out its own parentheses; the return
  // holding it does not, nor does its statement (`f() or return (1)` too).
  struct Case {
    const char* text;
    const char* ret;
  };
  for (const Case& c : {Case{"return (1);", "return (1)"}, Case{"return ($x) ;", "return ($x)"},
                        Case{"return (f());", "return (f())"}, Case{"return +(1);", "return +(1)"},
                        Case{"return (wantarray ? @a : $a[0]);", "return (wantarray ? @a : $a[0])"},
                        Case{"return (qw(a b));", "return (qw(a b))"}, Case{"return (1) if $x;", "return (1)"},
                        Case{"return { a => 1 };", "return { a => 1 }"}, Case{"$x or return (1);", "return (1)"},
                        Case{"$x = return (1);", "return (1)"}, Case{"return <<EOT;\nbody\nEOT\n", "return <<EOT"}}) {
    const std::string text = c.text;
    const StatementParse p = parse_statement_text(text);
    EXPECT_TRUE(p.output.errors.empty()) << text << ": " << displays(p.output.errors).front();
    const Node* node = find_first<kinds::Return>(p.output.tree);
    ASSERT_NE(node, nullptr) << text;
    EXPECT_EQ(node->location, span_of(text, c.ret)) << text;
    // Finds the expected end of the statement by stepping back over spaces from the first
    // semicolon. For `return ($x) ;` the semicolon is at 12, the last non-space before it at 10,
    // so the end is 11. For the heredoc it is 12, which leaves the body lines out. The first `;`
    // of a text must therefore be its terminator.
    const std::size_t end = text.find_last_not_of(' ', text.find(';') - 1) + 1;
    ASSERT_EQ(p.statements().size(), 1u) << text;
    EXPECT_EQ(p.statements()[0].location, (base::ByteSpan{0, end})) << text;
  }
}

// The `&` belongs to the target, so the span runs from the keyword through `&handler`, 0 to 13.
TEST(Loops, GotoSpansTheKeywordAndTheTarget) {
  const StatementParse p = parse_statement_text("goto &handler;");
  ASSERT_EQ(p.statements().size(), 1u);
  EXPECT_TRUE(p.output.errors.empty());
  EXPECT_EQ(p.statements()[0].location, (base::ByteSpan{0, 13}));
}

// ---- try, defer, given ----

TEST(TryStatement, SpanEndsAtTheLastPart) {
  struct Case {
    const char* text;
    // Counts the `catch` blocks only; a `finally` is not one of them.
    std::size_t handlers;
  };
  for (const Case& c : {Case{"try { } catch ($e) { } finally { }", 1}, Case{"try { }", 0},
                        Case{"try { } catch { } catch ($x) { }", 2}}) {
    const std::string text = c.text;
    // The added space and semicolon give the parser something to run into, so a span that took in
    // trailing text would be longer than `text`. The last part is in turn a `finally`, the `try`
    // block itself and a second `catch`.
    const StatementParse p = parse_statement_text(text + " ;");
    const auto* node = p.statements()[0].kind.get_if<kinds::Try>();
    ASSERT_NE(node, nullptr) << text;
    EXPECT_EQ(node->catch_blocks.size(), c.handlers);
    EXPECT_EQ(p.statements()[0].location, (base::ByteSpan{0, text.size()})) << text;
  }
}

// The handler is kept despite the error, with nothing in its variable slot, as the class name is
// not a variable. The error points at the handler's own brace, offset 24, which `rfind` picks out
// from the earlier one of the `try` block.
TEST(TryStatement, ClassFormWithoutWithIsRecordedAtTheBlock) {
  const std::string text = "try { } catch My::Error { }";
  const StatementParse p = parse_statement_text(text);
  ASSERT_EQ(p.statements().size(), 1u);
  const auto* node = p.statements()[0].kind.get_if<kinds::Try>();
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->catch_blocks.size(), 1u);
  EXPECT_FALSE(node->catch_blocks[0].first);
  EXPECT_EQ(p.output.errors, (std::vector<ParseError>{ParseError::syntax_error(
                                 "Expected 'with' before catch block", text.rfind('{'))}));
}

// The body block includes both of its braces, 11 to the end of the text. Plain statements are
// allowed beside the clauses, so `f()` is the third entry in source order.
TEST(GivenStatement, BodyAndClauseSpans) {
  const std::string text = "given ($x) { when (1) { } default { } f(); }";
  const StatementParse p = parse_statement_text(text);
  const auto* given = p.statements()[0].kind.get_if<kinds::Given>();
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(p.statements()[0].location, (base::ByteSpan{0, text.size()}));
  EXPECT_EQ(given->body->location, (base::ByteSpan{text.find('{'), text.size()}));
  const auto& body = given->body->kind.get_if<kinds::Block>()->statements;
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[0].location, span_of(text, "when (1) { }"));
  EXPECT_EQ(body[1].location, span_of(text, "default { }"));
}

// ---- Nesting ----

TEST(Nesting, DeepControlStructuresFailWithTheLimitInsteadOfTheStack) {
  struct Case {
    const char* open;
    const char* close;
  };
  for (const Case& c : {Case{"if (1) { ", "} "}, Case{"while (1) { ", "} "}, Case{"for my $x (1) { ", "} "},
                        Case{"try { ", "} "}, Case{"given ($x) { ", "} "}, Case{"L: ", ""}}) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += c.open;
    text += "1; ";
    for (int i = 0; i < 2000; ++i) text += c.close;
    const ParseOutcome outcome = parse(text);
    // The limit is reported through `fatal` and not through the `errors` list. This check must
    // stop the test on failure, because the next line dereferences `fatal`.
    ASSERT_TRUE(outcome.fatal) << c.open;
    EXPECT_TRUE(outcome.fatal->is<ParseError::NestingTooDeep>()) << c.open << ": " << *outcome.fatal;
  }
}

// ---- Parenthesised items at a node's ends ----

TEST(Spans, AParenthesisedItemAtEitherEndStaysInsideItsParent) {
  // A parenthesised term's node spans its inside only; the list, call or
  // operator around it runs through its `(` and `)`, never through a
  // trailing comma. Were it cut short, deleting or moving the statement
  // would leave a bracket behind.
  using Find = const Node* (*)(const Node&);
  // Pointers to instances of one template, so the table can choose a node kind for each case at
  // run time. Pre-order makes the outermost match win: in `$x = $y * ($z + 1)` the `*` is found
  // before the `+` within the parentheses.
  const Find list = &find_first<kinds::ArrayLiteral>, call = &find_first<kinds::FunctionCall>,
             binary = &find_first<kinds::Binary>;
  struct Case {
    const char* text;
    Find find; // the first node of the kind in pre-order
    const char* covered;
  };
  // The lists inside hash braces leave those braces out, while `(a => g(), ...)` includes its own
  // parentheses. With `(b => 2), }` the span stops after the `)` and before the comma. The text
  // with `or die` appears twice: `or` binds looser than `=`, so the binary covers the whole
  // statement, while the call starts at `die` and must still reach the last `)`.
  for (const Case& c : {
           Case{"my $h = { a => 1, (2 ? (b => 1) : ()) };", list, "a => 1, (2 ? (b => 1) : ())"},
           Case{"my @a; my $h = { (map { $_ } @a), b => 1 };", list, "(map { $_ } @a), b => 1"},
           Case{"my $h = { a => 1, (b => 2), };", list, "a => 1, (b => 2)"},
           Case{"sub g {} my @o = (a => g(), (1 ? (b => 2) : ()));", list, "(a => g(), (1 ? (b => 2) : ()))"},
           Case{"my %h; my $r = { map { $_ => 1 } (keys %h) };", call, "map { $_ => 1 } (keys %h)"},
           Case{"my $v = `true` or die \"e\" . ($? >> 8);", binary, "my $v = `true` or die \"e\" . ($? >> 8)"},
           Case{"my $v = `true` or die \"e\" . ($? >> 8);", call, "die \"e\" . ($? >> 8)"},
           Case{"my ($x, $y, $z) = (1, 2, 3); $x = $y * ($z + 1);", binary, "$y * ($z + 1)"},
           Case{"sub f {} print 1 and (f());", binary, "print 1 and (f())"},
       }) {
    const std::string text = c.text;
    const StatementParse p = parse_statement_text(text);
    EXPECT_TRUE(p.output.errors.empty()) << text << ": " << displays(p.output.errors).front();
    const Node* node = c.find(p.output.tree);
    ASSERT_NE(node, nullptr) << text;
    EXPECT_EQ(node->location, span_of(text, c.covered)) << text << " " << node->kind.kind_name();
  }
}

} // namespace
} // namespace vandrel::parser
