// Postfix chains and calls with and without parentheses, parsed as whole
// statements through the public entry point. Trees are rendered in the
// compact call-like form of compact_render.hpp, which shows the names the
// S-expression dump leaves out. The predicates and entries on their own are
// white-box tests in postfix_internals_test.cpp.
#include "compact_render.hpp"
#include "face_helpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser {
namespace {

using testing::as_statement;
using testing::only_expression;
using testing::parse_text;
using testing::Parsed;
using testing::render;
using testing::why_not_one_expression;

struct PostfixCase {
  std::string_view text;
  std::string_view expected;
};

// Each text, as a statement of its own, is one expression that renders so,
// with no error.
void expect_cases(const std::vector<PostfixCase>& cases) {
  // Cases may be written with or without a closing semicolon, since `as_statement` prepares the
  // text before it is parsed.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const Parsed p = parse_text(as_statement(c.text));
    const Node* e = only_expression(p);
    // A fatal assertion returns from this helper, so a text that is not one expression skips the
    // rest of its table. A wrong rendering below is only recorded, and the loop goes on.
    ASSERT_NE(e, nullptr) << why_not_one_expression(p);
    EXPECT_EQ(render(*e), c.expected);
  }
}

// ---- The chain ----

TEST(PostfixChain, FormsKeepTheirOperatorsAndNames) {
  // The outermost operator in each rendering is the last step of the chain: `$x->[0][1]` is an
  // index applied to the result of `->[]`. The call in `$h{a}(1)` has no written arrow but is
  // shown as `->()`, because perl lets the arrow be left out after a subscript.
  expect_cases({
      {"$x->@*", "(->@* $x)"},
      {"$aref->$#*", "(->$#* $aref)"},
      {"$x->[0][1]", "([] (->[] $x 0) 1)"},
      {"$h{a}(1)", "->()(({} $h a), 1)"},
      {"$code->(1, 2)", "->()($code, 1, 2)"},
      {"$obj->SUPER::new()", "$obj->SUPER::new()"},
      {"$obj->$m(1)", "$obj->$m(1)"},
      {"$obj->if", "$obj->if()"},
      {"$i++ ++", "(++ (++ $i))"},
      // Arrow slices keep their slice operators.
      {"$h->@{'a'}", "(->@{} $h 'a')"},
      {"$h->%{'a'}", "(->%{} $h 'a')"},
      {"$x->@[0]", "(->@[] $x 0)"},
      {"$x->%[0]", "(->%[] $x 0)"},
      {"undef($x)", "undef($x)"},
      {"foo(1)->[0]", "(->[] foo(1) 0)"},
  });
}

TEST(PostfixChain, LocationsStartAtTheTermAndEndAtTheLastToken) {
  struct Row {
    std::string_view text;
    base::ByteSpan span;
  };
  // The blanks and semicolons after the expressions are there to show that they are not counted.
  // In `$x->[0] ;` the closing bracket is byte 6, so the span ends at 7 and not at 8.
  for (const auto& r : std::vector<Row>{
           {"$i++;", {0, 4}},
           {"$x->[0] ;", {0, 7}},
           {"$obj->new ;", {0, 9}},
           {"$h{a}(1) ;", {0, 8}},
           {"time;", {0, 4}},
           {"foo $x, 2;", {0, 9}},
           {"Foo::bar 'x', 2;", {0, 15}},
       }) {
    SCOPED_TRACE(std::string(r.text));
    // The text is parsed as it stands and not passed through `as_statement`, so the offsets can be
    // read straight off the literal.
    const Parsed p = parse_text(std::string(r.text));
    const Node* e = only_expression(p);
    ASSERT_NE(e, nullptr) << why_not_one_expression(p);
    EXPECT_EQ(e->location, r.span);
  }
}

TEST(PostfixChain, AllowsOneHundredTwentyEightStepsPerChain) {
  // Builds one flat chain, `$x[0][0]...`, in which no subscript contains another. The limit met
  // here is therefore a count of steps and not of nested levels, although both are reported with
  // the same message.
  auto subscripts = [](std::size_t n) {
    std::string text = "$x";
    for (std::size_t i = 0; i < n; ++i) text += "[0]";
    return text + ";";
  };
  EXPECT_FALSE(parse(subscripts(128)).fatal);
  const ParseOutcome over = parse(subscripts(129));
  // Has to be a fatal assertion, because the next line dereferences the optional error.
  ASSERT_TRUE(over.fatal);
  EXPECT_EQ(over.fatal->display(), "Nesting depth limit exceeded: 129 > 128");

  // Calls on names are not steps; `undef(...)` is.
  std::string calls = "foo(1)";
  // The text holds 127 steps after this loop. One more makes 128, which `foo(1)` still allows
  // because its call is not counted. `undef(1)` counts as a step itself, so it reaches 128 with
  // the loop alone and 129 with the extra subscript.
  for (int i = 0; i < 127; ++i) calls += "->[0]";
  EXPECT_FALSE(parse(calls + "->[0];").fatal);
  std::string undefs = "undef(1)";
  for (int i = 0; i < 127; ++i) undefs += "->[0]";
  EXPECT_FALSE(parse(undefs + ";").fatal);
  const ParseOutcome undef_over = parse(undefs + "->[0];");
  ASSERT_TRUE(undef_over.fatal);
  EXPECT_EQ(undef_over.fatal->display(), "Nesting depth limit exceeded: 129 > 128");
}

// ---- Calls without parentheses ----

TEST(BareCalls, DecideBetweenCallAndBareword) {
  // A plain word alone stays a bareword, while `time` alone becomes a call. Once an argument
  // follows, the call takes the whole comma list, and each argument is a full expression: `foo $x
  // + 1, 2` has two, the first being the sum.
  expect_cases({
      {"foo;", "foo"},
      {"Foo::Bar;", "Foo::Bar"},
      {"STDERR;", "STDERR"},
      {"foo => 1", "{\"foo\" => 1}"},
      {"time;", "time()"},
      {"caller 0;", "caller(0)"},
      {"foo $x + 1, 2;", "foo((+ $x 1), 2)"},
      {"foo $x == 1;", "foo((== $x 1))"},
      {"ok $x == 1, 'n';", "ok((== $x 1), 'n')"},
      {"Foo::bar 'x', 2;", "Foo::bar('x', 2)"},
      {"Foo::bar key => 1;", "Foo::bar(\"key\", 1)"},
      {"foo bar $x;", "foo(bar($x))"},
      {"CORE::print 'x';", "CORE::print('x')"},
      {"undef $x;", "undef($x)"},
  });
}

TEST(BareCalls, NullaryBuiltinsTakeOnlyAVariable) {
  // An operator after the name is never taken as the start of an operand, so `time - $t0`
  // subtracts and `shift || 1` tests an empty call. `shift @a` does take its variable. The
  // `CORE::` prefix stays in the name and changes nothing in the reading.
  expect_cases({
      {"time - $t0;", "(- time() $t0)"},
      {"time + 1;", "(+ time() 1)"},
      {"time % 60;", "(% time() 60)"},
      {"CORE::time - $t0;", "(- CORE::time() $t0)"},
      {"shift @a;", "shift(@a)"},
      {"shift || 1;", "(|| shift() 1)"},
      {"wantarray ? 1 : 0;", "(?: wantarray() 1 0)"},
  });
}

TEST(BareCalls, BuiltinArgumentForms) {
  // `ref` stops before `eq`, whereas the list operator `print` reads on until the low-precedence
  // `or`. The `substr` row depends on the comma before `=` being dropped; otherwise the assignment
  // would have no call on its left.
  expect_cases({
      {"length > 5;", "(> length() 5)"},
      {"CORE::length > 5;", "(> CORE::length() 5)"},
      {"defined &foo;", "defined(foo())"},
      {"lc, 1;", "[lc(), 1]"},
      {"ref $x eq 'HASH';", "(eq ref($x) 'HASH')"},
      {"print $x, $y or die;", "(or print($x, $y) die())"},
      {"sort $cmp @list;", "sort($cmp, @list)"},
      {"split /,/, $line;", "split(qr/,/, $line)"},
      {"grep ++$i, @list;", "grep((++ $i), @list)"},
      {"substr $s, 1, 2, = 'x';", "(= substr($s, 1, 2) 'x')"},
  });
}

// ---- Calls without parentheses that nest, as perl reads them ----

TEST(BareCalls, NestedListOperatorsIndirectObjectsAndBlockSubs) {
  // Each expected text is perl's own reading (B::Deparse), with the subs
  // imported from a module and the constants declared.
  expect_cases({
      {"$v = quote strip_tail expand $row->[1]", "(= $v quote(strip_tail(expand((->[] $row 1)))))"},
      {"escape trim_tail expand_tabs 'x', 2", "escape(trim_tail(expand_tabs('x', 2)))"},
      {"(uniq map $_->name || '', @t) > 1", "(> uniq(map((|| $_->name() ''), @t)) 1)"},
      {"Timer::after $delay, 0, Cb::make", "Timer::after($delay, 0, Cb::make)"},
      {"$w = AE::idle Coro::rouse_cb", "(= $w AE::idle(Coro::rouse_cb))"},
      {"$m = Coro::new Coro::", "(= $m Coro::->Coro::new())"},
      {"with Plugin settings => (merge => 1)", "with(Plugin(\"settings\", {\"merge\" => 1}))"},
      {"$g = add $group make_job sub { 1 }", "(= $g $group->add(make_job(Subroutine)))"},
      {"$r = push_on $queue wrap_task 'x', $arg", "(= $r $queue->push_on(wrap_task('x', $arg)))"},
      {"croak sprintf ERR_BAD, $x", "croak(sprintf(ERR_BAD, $x))"},
      {"try { 1 } or warn 'no'", "(or try({1}) warn('no'))"},
      {"try { 1 } catch { 0 } finally { 2 } or next", "(or try({1}, catch({0}, finally({2}))) LoopControl)"},
      {"$ok and !try { 1 }", "(and $ok (! try({1})))"},
      {"WHEN_TRUE { 1 } OTHERWISE { 2 }", "WHEN_TRUE({1}, OTHERWISE({2}))"},
      {"BOOL { 0 } DEFAULT { 1 } SCALAR { 2 }", "BOOL({0}, DEFAULT({1}, SCALAR({2})))"},
      {"{ quick => 1 }->{$mode} or die", "(or (->{} {\"quick\" => 1} $mode) die())"},
      {"wantarray ? @r = run() : $r[0] = run()", "(= (?: wantarray() (= @r run()) ([] $r 0)) run())"},
      {"check($x),\n or die", "(or check($x) die())"},
  });
}

// ---- Calls with parentheses, blocks and brackets ----

TEST(NameCalls, ParenthesesBlocksAndBrackets) {
  // What stands in the braces or before the bracket decides the reading. `FILTER { 1 }` is a call
  // with a block, `Foo {a}` a subscript, and `{ a => 1 }` after `bless` a hash. A blank separates
  // `foo [1]`, a call, from `foo[1]`, an index.
  expect_cases({
      {"Foo(1)", "Foo(1)"},
      {"print('x')", "print('x')"},
      {"print($fh 'x')", "print($fh, 'x')"},
      {"send(SOCK, $m, 0)", "send(SOCK, $m, 0)"},
      {"map { $_ * 2 } @list, @more", "map({(* $_ 2)}, @list, @more)"},
      {"bless { a => 1 }, $class", "bless({\"a\" => 1}, $class)"},
      {"foo { 1 } bar { 2 }", "foo({1}, bar({2}))"},
      {"Foo {a}", "({} Foo a)"},
      {"FILTER { 1 }", "FILTER({1})"},
      {"push [1], 2", "push([1], 2)"},
      {"foo [1]", "foo([1])"},
      {"foo[1]", "([] foo 1)"},
  });
}

} // namespace
} // namespace vandrel::parser
