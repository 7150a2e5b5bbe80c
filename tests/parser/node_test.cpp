// Tests of the syntax tree's shape-independent operations: child order, kind
// names, structural equality, deep copy and destruction, including trees far
// deeper than any recursion could survive.
#include "parser/syntax/node.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace vandrel::parser {
namespace {

using base::ByteSpan;

// A leaf whose name tells which child slot it sits in.
Node id(std::string name, std::size_t at = 0) {
  // The length is read before the call because argument evaluation order is unspecified: sizing
  // `name` inside the same expression could see a string already moved from. `id("foo", 4)` gives
  // the span 4..7.
  const std::size_t len = name.size();
  return Node({at, at + len}, kinds::Identifier{std::move(name)});
}
// The leaf's name is the slot label that `child_names` reads back. Its span begins at 0, so
// `C("p")` lies at 0..1, a value the offset tests rely on.
Child C(std::string name) { return box(id(std::move(name))); }

// The comma fold pushes the arguments left to right, so the vector keeps argument order.
// Forwarding moves temporaries in, which matters for the deep trees below: an initializer list
// would copy each subtree instead. With no arguments the result is an empty vector.
template <class... Ns>
std::vector<Node> list(Ns&&... nodes) {
  std::vector<Node> out;
  (out.push_back(std::forward<Ns>(nodes)), ...);
  return out;
}
// Works like `list`, but each argument is a `std::pair` of nodes: key and value for a hash,
// condition and block for an elsif part.
template <class... Ps>
kinds::NodePairs pairs(Ps&&... ps) {
  kinds::NodePairs out;
  (out.push_back(std::forward<Ps>(ps)), ...);
  return out;
}

// Every table node gets the same span, 0..100, so when two of them compare unequal the difference
// lies in the kind and not in the location.
Node at(NodeKind k) { return Node({0, 100}, std::move(k)); }

// The names of the identifier children, in the order `children` yields them.
std::string child_names(const Node& n) {
  // A child that is not an identifier is shown by its kind name, so a wrong node in a slot still
  // appears in the failure message. A node without children gives "", which the table expects for
  // leaf kinds.
  std::string out;
  for (const Node* c : n.children()) {
    if (!out.empty()) out += ',';
    const auto* ident = c->kind.get_if<kinds::Identifier>();
    out += ident ? ident->name : std::string(c->kind.kind_name());
  }
  return out;
}

// The end offset follows from the text length: `token("x", 7)` covers 7..8, and the default start
// gives 3..4 for one character. It is computed before the text is moved into the shared string.
FoundToken token(std::string text, std::size_t start = 3) {
  const std::size_t end = start + text.size();
  return FoundToken{lexer::TokenKind::Identifier, std::make_shared<const std::string>(std::move(text)), start, end};
}

// Returned by value from `every_kind`, so each test owns its instances and may move the nodes out.
struct KindCase {
  Node node;
  std::string children; // expected child names in order
};

// One instance of every kind, with every optional child present, so that each
// child slot shows up in the expected order.
std::vector<KindCase> every_kind() {
  std::vector<KindCase> v;
  // `k` takes a kind struct by implicit conversion to `NodeKind`. The expected text lists child
  // nodes only: names, operators, attributes, flags and spans are fields that the child walk must
  // not yield.
  auto add = [&](NodeKind k, std::string expected) { v.push_back({at(std::move(k)), std::move(expected)}); };
  add(kinds::Program{list(id("a"), id("b"))}, "a,b");
  add(kinds::ExpressionStatement{C("e")}, "e");
  add(kinds::VariableDeclaration{"my", C("v"), {"shared"}, C("i")}, "v,i");
  add(kinds::VariableListDeclaration{"our", list(id("a"), id("b")), {"x"}, C("i")}, "a,b,i");
  add(kinds::NestedVariableList{list(id("a"), id("b"))}, "a,b");
  add(kinds::Variable{"$", "x"}, "");
  add(kinds::VariableWithAttributes{C("v"), {"shared"}}, "v");
  add(kinds::Assignment{C("l"), C("r"), "="}, "l,r");
  add(kinds::Binary{"+", C("l"), C("r")}, "l,r");
  add(kinds::Ternary{C("c"), C("t"), C("e")}, "c,t,e");
  add(kinds::Unary{"-", C("o")}, "o");
  add(kinds::Diamond{}, "");
  add(kinds::Ellipsis{}, "");
  add(kinds::Undef{}, "");
  add(kinds::Readline{"STDIN"}, "");
  add(kinds::Glob{"*.c"}, "");
  add(kinds::Typeglob{"FH"}, "");
  add(kinds::Number{"42"}, "");
  add(kinds::String{"s", true}, "");
  // The body span 5..9 is used again by the tree-moving test, whose refused guard, 6..7, lies
  // inside it. Changing it here can change what that test covers.
  add(kinds::Heredoc{"EOT", "body", true, true, false, ByteSpan{5, 9}}, "");
  add(kinds::ArrayLiteral{list(id("a"), id("b"))}, "a,b");
  // Pairs are flattened key first, then value, one pair after the other, and not all keys followed
  // by all values.
  add(kinds::HashLiteral{pairs(std::pair{id("k1"), id("v1")}, std::pair{id("k2"), id("v2")})}, "k1,v1,k2,v2");
  add(kinds::Block{list(id("s1"), id("s2"))}, "s1,s2");
  add(kinds::Eval{C("b")}, "b");
  add(kinds::Do{C("b")}, "b");
  add(kinds::Defer{C("b")}, "b");
  {
    // One clause has a variable and one has none. The variable is plain text, so neither adds a
    // child; only the clause blocks appear, between the body and the final block.
    kinds::CatchClauses catches;
    catches.emplace_back("$e", id("c1"));
    catches.emplace_back(std::nullopt, id("c2"));
    add(kinds::Try{C("body"), std::move(catches), C("fin")}, "body,c1,c2,fin");
  }
  // Each elsif part yields its condition and then its block, and all of them come before the else
  // branch. The trailing "unless" is text and yields nothing.
  add(kinds::If{C("c"), C("t"), pairs(std::pair{id("c1"), id("b1")}, std::pair{id("c2"), id("b2")}), C("e"),
                "unless"},
      "c,t,c1,b1,c2,b2,e");
  add(kinds::LabeledStatement{"L", C("s")}, "s");
  add(kinds::While{C("c"), C("b"), C("k"), "until"}, "c,b,k");
  add(kinds::Tie{C("v"), C("p"), list(id("a1"), id("a2"))}, "v,p,a1,a2");
  add(kinds::Untie{C("v")}, "v");
  add(kinds::For{C("i"), C("c"), C("u"), C("b"), C("k")}, "i,c,u,b,k");
  add(kinds::Foreach{C("v"), C("l"), C("b"), C("k")}, "v,l,b,k");
  add(kinds::Given{C("e"), C("b")}, "e,b");
  add(kinds::When{C("c"), C("b")}, "c,b");
  add(kinds::Default{C("b")}, "b");
  add(kinds::StatementModifier{C("s"), "if", C("c")}, "s,c");
  add(kinds::Subroutine{"f", ByteSpan{4, 5}, "my", C("p"), C("sig"), {"lvalue"}, C("b")}, "p,sig,b");
  add(kinds::Prototype{"$$"}, "");
  add(kinds::Signature{list(id("a"), id("b"))}, "a,b");
  add(kinds::MandatoryParameter{C("v")}, "v");
  add(kinds::OptionalParameter{C("v"), C("d")}, "v,d");
  add(kinds::SlurpyParameter{C("v")}, "v");
  add(kinds::NamedParameter{C("v")}, "v");
  add(kinds::Method{"m", ByteSpan{7, 8}, C("sig"), {"common"}, C("b")}, "sig,b");
  add(kinds::Return{C("v")}, "v");
  add(kinds::LoopControl{"next", "OUTER"}, "");
  add(kinds::Goto{C("t")}, "t");
  add(kinds::MethodCall{C("o"), "m", list(id("a1"), id("a2"))}, "o,a1,a2");
  add(kinds::FunctionCall{"f", list(id("a1"), id("a2"))}, "a1,a2");
  add(kinds::IndirectCall{"new", C("o"), list(id("a1"))}, "o,a1");
  add(kinds::Regex{"a+", "b", "g", true}, "");
  add(kinds::Match{C("e"), "x", "i", false, true}, "e");
  add(kinds::Substitution{C("e"), "x", "y", "g", false, false}, "e");
  add(kinds::Transliteration{C("e"), "a-z", "A-Z", "r", false}, "e");
  add(kinds::Package{"Foo", ByteSpan{8, 11}, C("b")}, "b");
  add(kinds::Use{"strict", {"refs"}, false}, "");
  add(kinds::No{"warnings", {}, false}, "");
  add(kinds::PhaseBlock{"BEGIN", ByteSpan{0, 5}, C("b")}, "b");
  add(kinds::DataSection{"__DATA__", "x\n"}, "");
  add(kinds::Class{"Point", ByteSpan{6, 11}, {"Base"}, C("b")}, "b");
  add(kinds::Format{"STDOUT", ByteSpan{7, 13}, "@<<<\n"}, "");
  add(kinds::Identifier{"foo"}, "");
  // Only the partial node is a child. The found token, at 3..4 here, holds offsets of its own, and
  // the expected kinds hold none, so neither shows up in the walk.
  add(kinds::Error{"oops", {lexer::TokenKind::Semicolon}, token("x"), C("p")}, "p");
  add(kinds::MissingExpression{}, "");
  add(kinds::MissingStatement{}, "");
  add(kinds::MissingIdentifier{}, "");
  add(kinds::MissingBlock{}, "");
  add(kinds::UnknownRest{}, "");
  return v;
}

TEST(NodeChildren, EveryKindInWalkerOrder) {
  // Collects variant indices, so two entries of one kind count once and cannot hide a kind that is
  // absent. A kind newly added to the variant fails the count below until `every_kind` gets an
  // entry for it.
  std::set<std::size_t> seen;
  for (const auto& c : every_kind()) {
    seen.insert(c.node.kind.index());
    EXPECT_EQ(child_names(c.node), c.children) << c.node.kind.kind_name();
  }
  EXPECT_EQ(seen.size(), kNodeKindCount) << "every kind appears in the table";
}

TEST(NodeChildren, AbsentOptionalsAreSkipped) {
  struct Case {
    Node node;
    std::string children;
  };
  // Null child slots, empty lists and fields left out by designated initializers must all vanish
  // from the walk without leaving a gap. In the second case the missing slot between "i" and "u"
  // gives "i,u,b", with no empty name between them.
  std::vector<Case> cases;
  cases.push_back({at(kinds::For{nullptr, nullptr, nullptr, C("b"), nullptr}), "b"});
  cases.push_back({at(kinds::For{C("i"), nullptr, C("u"), C("b"), nullptr}), "i,u,b"});
  cases.push_back({at(kinds::Subroutine{.name = "f", .name_span = ByteSpan{4, 5}, .attributes = {"x"}, .body = C("b")}),
                   "b"});
  cases.push_back({at(kinds::Subroutine{.body = C("b")}), "b"});
  cases.push_back({at(kinds::Try{C("body"), {}, nullptr}), "body"});
  cases.push_back({at(kinds::If{C("c"), C("t"), {}, nullptr, std::nullopt}), "c,t"});
  cases.push_back({at(kinds::VariableDeclaration{"my", C("v"), {}, nullptr}), "v"});
  cases.push_back({at(kinds::Error{"msg", {}, token("x"), nullptr}), ""});
  cases.push_back({at(kinds::Error{"msg", {}, std::nullopt, nullptr}), ""});
  cases.push_back({at(kinds::Return{}), ""});
  cases.push_back({at(kinds::Package{"P", ByteSpan{8, 9}, nullptr}), ""});
  cases.push_back({at(kinds::Method{.name = "m", .body = C("b")}), "b"});
  cases.push_back({at(kinds::MethodCall{C("o"), "m", {}}), "o"});
  cases.push_back({at(kinds::Block{}), ""});
  for (const auto& c : cases) EXPECT_EQ(child_names(c.node), c.children) << debug_string(c.node);
}

TEST(NodeChildren, ReferToTheNodesInsideTheParent) {
  Node n = at(kinds::Binary{"+", C("l"), C("r")});
  // This reference points into the storage of `n`, so it stays usable only while `n` is neither
  // moved nor reassigned. The checks compare addresses, which proves that the walk hands out the
  // stored nodes and not copies.
  const auto& bin = *n.kind.get_if<kinds::Binary>();
  const auto kids = n.children();
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0], bin.left.get());
  EXPECT_EQ(kids[1], bin.right.get());

  // The mutable walk sees the same nodes and can fill them in.
  for (Node* c : n.mutable_children()) c->location = {1, 2};
  EXPECT_EQ(bin.left->location, (ByteSpan{1, 2}));
  EXPECT_EQ(bin.right->location, (ByteSpan{1, 2}));
}

TEST(NodeChildren, ChildWalkWithoutAListMatchesChildren) {
  Node n = at(kinds::If{.condition = C("c"), .then_branch = C("t"),
                        .elsif_branches = {}, .else_branch = C("e")});
  // The element type matches what `children` returns, so a single comparison checks both the
  // identity of the visited nodes and their order. The empty elsif list must add nothing between
  // "t" and "e".
  std::vector<const Node*> walked;
  n.for_each_child([&](Node& c) { walked.push_back(&c); });
  EXPECT_EQ(walked, n.children());
}

// Moving a tree after an edit moves every offset a node keeps in its own
// fields: its span, a heredoc's body, an error's found token and cause.
TEST(NodeOffsets, OwnOffsetsAreEveryOffsetTheFieldsHold) {
  // Takes the node by value, edits that copy and returns it. Adding 100 to each offset it is given
  // makes one that was skipped stand out, since it keeps its small value.
  auto shifted = [](Node n) {
    n.for_each_own_offset([](std::size_t& p) { p += 100; });
    return n;
  };
  const Node heredoc = shifted(Node(ByteSpan{1, 2}, kinds::Heredoc{.delimiter = "E", .body_span = ByteSpan{3, 4}}));
  EXPECT_EQ(heredoc.location, (ByteSpan{101, 102}));
  EXPECT_EQ(heredoc.kind.get_if<kinds::Heredoc>()->body_span, (ByteSpan{103, 104}));

  const Node error = shifted(Node(ByteSpan{5, 6}, kinds::Error{.found = token("x", 7), .partial = C("p"),
                                                               .cause = ParseError::syntax_error("m", 9)}));
  const auto& e = *error.kind.get_if<kinds::Error>();
  EXPECT_EQ(e.found->start, 107u);
  EXPECT_EQ(e.found->end, 108u);
  // The cause keeps its own position, which must move too. The text checked next is built from
  // that position, so it reads 109 after the shift and not the 9 the error was made with.
  EXPECT_EQ(e.cause->location(), 109u);
  EXPECT_EQ(e.text(), "Invalid syntax at position 109: m");
  EXPECT_EQ(e.partial->location, (ByteSpan{0, 1})); // its children's offsets are their own
}

// The one-pass move of a whole tree moves the same offsets as a walk over
// every node's own ones (every kind, nested), refuses offsets without an
// image, and with a guard refuses only the kinds whose kept text lies over it.
TEST(NodeOffsets, MovingATreeMovesEveryOffsetOnce) {
  // Moves all the table's nodes under one block, so a single move has to handle every kind of
  // field. `tree` stays constant, and each case below works on a fresh copy of it.
  std::vector<Node> all;
  for (KindCase& c : every_kind()) all.push_back(std::move(c.node));
  const Node tree(ByteSpan{0, 100}, kinds::Block{.statements = std::move(all)});
  struct Case {
    const char* name;
    OffsetMove move;
    bool ok;
  };
  // A heredoc body at 5..9, formats and data sections over 0..100.
  OffsetMove guard_kept{.split = 2, .delta = 5, .guarded = true, .guard_lo = 6, .guard_hi = 7};
  // The range 200..300 lies past every offset in the tree, whose root ends at 100, so this guard
  // overlaps no kept text and the shift goes through.
  OffsetMove guard_clear{.split = 2, .delta = 5, .guarded = true, .guard_lo = 200, .guard_hi = 300};
  // The two cases with `lo` 5 and `hi` 9 are refused because of offsets in the table: the `Class`
  // name starts at 6 and the `Method` name covers 7..8. Edits to those spans can leave these cases
  // with nothing to refuse.
  const std::vector<Case> cases = {
      {"everything after 0 grows", {.split = 0, .delta = 7}, true},
      {"offsets from 5 on shrink", {.split = 5, .delta = -1}, true},
      {"an offset inside a removed range", {.split = 9, .delta = -4, .lo = 5, .hi = 9}, false},
      {"a guard over kept text", guard_kept, false},
      {"a guard clear of every kept text", guard_clear, true},
      // A move by nothing keeps the tree, but a hole or a guard still refuses.
      {"nothing moves", {.split = 0, .delta = 0}, true},
      {"no shift, an offset inside a removed range", {.split = 0, .delta = 0, .lo = 5, .hi = 9}, false},
      {"no shift, a guard over kept text", {.split = 0, .delta = 0, .guarded = true, .guard_lo = 6, .guard_hi = 7}, false},
  };
  for (const Case& c : cases) {
    Node moved = tree;
    EXPECT_EQ(moved.move_offsets(c.move), c.ok) << c.name;
    // For a refused move only the return value is checked; the state it leaves the tree in is not
    // part of this test.
    if (!c.ok) continue;
    Node expected = tree;
    // Builds the reference result the slow way, with an explicit stack of nodes still to visit.
    // The visiting order does not matter because each node's own offsets are mapped independently.
    // The stored pointers stay valid because the walk changes offsets and never the child lists.
    std::vector<Node*> pending{&expected};
    while (!pending.empty()) {
      Node* n = pending.back();
      pending.pop_back();
      // Applying the move changes `p` in place. Its result is dropped because only moves expected
      // to succeed reach this point.
      n->for_each_own_offset([&](std::size_t& p) { (void)c.move(p); });
      n->for_each_child([&](Node& child) { pending.push_back(&child); });
    }
    EXPECT_EQ(moved, expected) << c.name;
    // Without this check, a move that did nothing in both the fast and the slow path would pass.
    // The root's end alone must change whenever `delta` is not zero: 100 becomes 107 in the first
    // case.
    if (c.move.delta != 0) {
      EXPECT_NE(moved, tree) << c.name;
    }
  }
}

TEST(NodeKindName, TableInDeclarationOrder) {
  // A name's position in this table is its kind's index in the variant, so inserting or reordering
  // a kind means changing the same place here.
  const char* expected[] = {
      "Program", "ExpressionStatement", "VariableDeclaration", "VariableListDeclaration",
      "NestedVariableList", "Variable", "VariableWithAttributes", "Assignment", "Binary",
      "Ternary", "Unary", "Diamond", "Ellipsis", "Undef", "Readline", "Glob", "Typeglob",
      "Number", "String", "Heredoc", "ArrayLiteral", "HashLiteral", "Block", "Eval", "Do",
      "Defer", "Try", "If", "LabeledStatement", "While", "Tie", "Untie", "For", "Foreach",
      "Given", "When", "Default", "StatementModifier", "Subroutine", "Prototype", "Signature",
      "MandatoryParameter", "OptionalParameter", "SlurpyParameter", "NamedParameter", "Method",
      "Return", "LoopControl", "Goto", "MethodCall", "FunctionCall", "IndirectCall", "Regex",
      "Match", "Substitution", "Transliteration", "Package", "Use", "No", "PhaseBlock",
      "DataSection", "Class", "Format", "Identifier", "Error", "MissingExpression",
      "MissingStatement", "MissingIdentifier", "MissingBlock", "UnknownRest"};
  static_assert(std::size(expected) == kNodeKindCount);
  for (std::size_t i = 0; i < kNodeKindCount; ++i) EXPECT_EQ(NodeKind::kind_name(i), expected[i]) << i;
  // An index one past the last kind gives an empty name instead of reading outside the table.
  EXPECT_EQ(NodeKind::kind_name(kNodeKindCount), "");

  // Instances agree with the table, so the variant order matches the names.
  for (const auto& c : every_kind()) EXPECT_EQ(c.node.kind.kind_name(), expected[c.node.kind.index()]);
  EXPECT_EQ(NodeKind(kinds::VariableListDeclaration{}).kind_name(), "VariableListDeclaration");
  EXPECT_EQ(NodeKind(kinds::UnknownRest{}).kind_name(), "UnknownRest");
  // Index 0 must stay `Program`, since a kind without storage reads as an empty `Program`. The
  // other two pin a position near the end and the last one, so a shift in the order fails at
  // compile time.
  static_assert(NodeKind::index_of<kinds::Program>() == 0);
  static_assert(NodeKind::index_of<kinds::Error>() == 64);
  static_assert(NodeKind::index_of<kinds::UnknownRest>() == 69);
}

TEST(NodeEquality, CopiesOfEveryKindAreEqual) {
  for (const auto& c : every_kind()) {
    const Node copy = c.node;
    EXPECT_EQ(copy, c.node) << c.node.kind.kind_name();
    EXPECT_EQ(copy.kind, c.node.kind);
    EXPECT_EQ(copy.to_sexp(), c.node.to_sexp());
  }
}

TEST(NodeEquality, DifferentKindsNeverEqual) {
  const auto all = every_kind();
  // Compares all 70 kinds in both directions, 4830 ordered pairs. Some differ in nothing but the
  // kind: `Eval`, `Do` and `Defer` each hold just the child "b", so a comparison that looked only
  // at fields would call them equal.
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = 0; j < all.size(); ++j)
      if (i != j) {
        EXPECT_NE(all[i].node.kind, all[j].node.kind) << i << " vs " << j;
      }
  // Field-less kinds of one variant are always equal.
  EXPECT_EQ(NodeKind(kinds::Diamond{}), NodeKind(kinds::Diamond{}));
}

TEST(NodeEquality, LocationsBelowTheRootCount) {
  // Puts the leaf two levels below the root and varies only its position: `tree(2)` has "x" at
  // 2..3 and `tree(3)` has it at 3..4. A kind ignores its own node's location but includes those
  // of its descendants, so the kinds differ as well.
  auto tree = [](std::size_t inner_start) {
    return Node({0, 10}, kinds::Block{list(Node({1, 9}, kinds::ExpressionStatement{box(id("x", inner_start))}))});
  };
  EXPECT_EQ(tree(2), tree(2));
  EXPECT_NE(tree(2), tree(3));
  EXPECT_NE(tree(2).kind, tree(3).kind);

  // Equal kinds, different own locations: kinds equal, nodes not.
  const Node a({0, 3}, kinds::Number{"1"});
  const Node b({4, 7}, kinds::Number{"1"});
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_NE(a, b);
}

TEST(NodeEquality, FieldDifferences) {
  // Each case changes one detail and leaves the rest alike, so a failure names the field that the
  // comparison missed.
  struct Case {
    const char* what;
    NodeKind a, b;
  };
  std::vector<Case> cases;
  cases.push_back({"absent vs empty filehandle", kinds::Readline{std::nullopt}, kinds::Readline{""}});
  cases.push_back({"filehandle text", kinds::Readline{"A"}, kinds::Readline{"B"}});
  cases.push_back({"flag", kinds::String{"s", false}, kinds::String{"s", true}});
  // The span 1..1 is empty but present, and must not compare equal to no span at all.
  cases.push_back({"absent vs present span", kinds::Heredoc{"E", "", false, false, false, std::nullopt},
                   kinds::Heredoc{"E", "", false, false, false, ByteSpan{1, 1}}});
  cases.push_back({"span end", kinds::Package{"P", ByteSpan{1, 2}, nullptr}, kinds::Package{"P", ByteSpan{1, 3}, nullptr}});
  cases.push_back({"string list length", kinds::Use{"M", {"a"}, false}, kinds::Use{"M", {"a", "b"}, false}});
  cases.push_back({"absent vs present child", kinds::Return{}, kinds::Return{C("v")}});
  // The shorter list is a prefix of the longer one, so a comparison that stopped at the end of the
  // shorter list would miss the difference.
  cases.push_back({"node list length", kinds::Block{list(id("a"))}, kinds::Block{list(id("a"), id("a"))}});
  cases.push_back({"nested child content", kinds::Block{list(id("a"))}, kinds::Block{list(id("b"))}});
  cases.push_back({"pair content", kinds::HashLiteral{pairs(std::pair{id("k"), id("v")})},
                   kinds::HashLiteral{pairs(std::pair{id("k"), id("w")})}});
  {
    kinds::CatchClauses x, y;
    x.emplace_back(std::nullopt, id("b"));
    y.emplace_back("", id("b"));
    cases.push_back({"absent vs empty catch variable", kinds::Try{C("t"), std::move(x), nullptr},
                     kinds::Try{C("t"), std::move(y), nullptr}});
  }
  cases.push_back({"absent vs empty subroutine name", kinds::Subroutine{.name = std::nullopt, .body = C("b")},
                   kinds::Subroutine{.name = "", .body = C("b")}});
  cases.push_back({"expected kinds", kinds::Error{"m", {}, std::nullopt, nullptr},
                   kinds::Error{"m", {lexer::TokenKind::Comma}, std::nullopt, nullptr}});
  cases.push_back({"found absent vs present", kinds::Error{"m", {}, std::nullopt, nullptr},
                   kinds::Error{"m", {}, token("x"), nullptr}});
  cases.push_back({"found text", kinds::Error{"m", {}, token("x"), nullptr}, kinds::Error{"m", {}, token("y"), nullptr}});
  cases.push_back({"found offsets", kinds::Error{"m", {}, token("x", 1), nullptr},
                   kinds::Error{"m", {}, token("x", 2), nullptr}});
  cases.push_back({"cause location", kinds::Error{.cause = ParseError::syntax_error("m", 1)},
                   kinds::Error{.cause = ParseError::syntax_error("m", 2)}});
  for (const auto& c : cases) {
    EXPECT_NE(c.a, c.b) << c.what;
    // Compares each left side with a copy of itself, so an equality that answered false to
    // everything could not pass the whole table.
    EXPECT_EQ(c.a, NodeKind(c.a)) << c.what;
  }
  // Found tokens compare their text by content, not by identity.
  EXPECT_EQ(NodeKind(kinds::Error{"m", {}, token("x"), nullptr}), NodeKind(kinds::Error{"m", {}, token("x"), nullptr}));
}

TEST(NodeCopy, ErrorTokenTextIsShared) {
  auto original = std::make_unique<Node>(ByteSpan{5, 5}, kinds::Error{"bad", {}, token("tok"), C("p")});
  // `text` is a shared owner itself and is already counted in `before`. Copying the node must
  // therefore add exactly one owner, which shows that the token's string was shared and not
  // duplicated.
  const auto text = original->kind.get_if<kinds::Error>()->found->text;
  const long before = text.use_count();

  Node copy = *original;
  const auto& found = copy.kind.get_if<kinds::Error>()->found;
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->text.get(), text.get());
  EXPECT_EQ(text.use_count(), before + 1);

  // With the original gone, the copy must still have its own location and its own partial child:
  // child nodes are copied deeply, and only the token text is shared.
  original.reset();
  EXPECT_EQ(found->text_view(), "tok");
  EXPECT_EQ(copy.location, (ByteSpan{5, 5}));
  EXPECT_EQ(child_names(copy), "p");
}

TEST(NodeCopy, CopiesAreIndependent) {
  Node original({0, 9}, kinds::Program{list(Node({0, 5}, kinds::Binary{"+", C("a"), C("b")}))});
  Node copy = original;
  // The edits reach one field of the nested node and one of its child, so sharing at either level
  // would show up in the original's S-expression.
  auto& bin = *copy.kind.get_if<kinds::Program>()->statements[0].kind.get_if<kinds::Binary>();
  bin.op = "-";
  bin.left->kind.get_if<kinds::Identifier>()->name = "z";
  EXPECT_NE(copy, original);
  EXPECT_EQ(original.to_sexp(), "(source_file (binary_+ (identifier a) (identifier b)))");

  // Copy assignment over an existing tree replaces it entirely.
  copy = original;
  EXPECT_EQ(copy, original);
  const Node& same = copy;
  // An assignment that released its target before reading the source would lose the tree here,
  // because both are the same object.
  copy = same; // self-assignment keeps the tree
  EXPECT_EQ(copy, original);
}

TEST(NodeMove, AssignSubtreeIntoItsAncestor) {
  Node n({0, 9}, kinds::Binary{"+", box(Node({0, 5}, kinds::Unary{"-", C("x")})), C("y")});
  Node& left = *n.kind.get_if<kinds::Binary>()->left;
  // The assignment has to take the source's contents out before it destroys the old tree, which
  // owns the source. Afterwards the node is the unary at 0..5, and the former right operand "y" is
  // gone.
  n = std::move(left); // the source lives inside the node being replaced
  EXPECT_EQ(n.to_sexp(), "(unary_- (identifier x))");
  EXPECT_EQ(n.location, (ByteSpan{0, 5}));

  // Repeats the check for `NodeKind`'s own assignment, this time with the source inside a
  // statement list instead of a single child slot.
  NodeKind k = kinds::Block{list(Node({1, 2}, kinds::Do{C("b")}))};
  NodeKind& inner = k.get_if<kinds::Block>()->statements[0].kind;
  k = std::move(inner);
  EXPECT_TRUE(k.is<kinds::Do>());
  EXPECT_EQ(child_names(Node({}, std::move(k))), "b");
}

TEST(NodeDebug, NamesFieldsAndShowsChildrenShallowly) {
  const Node n({0, 5}, kinds::Binary{"+", box(Node({0, 1}, kinds::Number{"1"})), box(Node({4, 5}, kinds::Number{"2"}))});
  EXPECT_EQ(debug_string(n), "Node { kind: Binary { op: \"+\", left: Number@0..1, right: Number@4..5 }, location: 0..5 }");
  EXPECT_EQ(debug_string(NodeKind(kinds::Diamond{})), "Diamond");
  EXPECT_EQ(debug_string(NodeKind(kinds::Readline{})), "Readline { filehandle: None }");
  std::ostringstream os;
  os << NodeKind(kinds::Error{"m", {lexer::TokenKind::Comma}, token("x", 1), nullptr});
  // The display names are looked up and not spelled out, so this test checks the layout of the
  // debug text and does not depend on how token kinds are worded.
  const std::string comma(lexer::token_kind::display_name(lexer::TokenKind::Comma));
  const std::string ident(lexer::token_kind::display_name(lexer::TokenKind::Identifier));
  EXPECT_EQ(os.str(), "Error { message: \"m\", expected: [" + comma + "], found: Some(Token { kind: " + ident +
                          ", text: \"x\", start: 1, end: 2 }), partial: None, cause: None }");
}

// --- deep trees: every operation must run without recursion ------------------

constexpr std::size_t kDepth = 100'000;

// ((1 + 1) + 1) + ... with `depth` operators; the deepest leaf is the first "1".
Node left_deep_sum(std::size_t depth) {
  Node acc({0, 1}, kinds::Number{"1"});
  for (std::size_t i = 1; i <= depth; ++i) {
    // Each " + 1" adds four bytes, so the sum with `i` operators ends at 4 * i + 1. For `i` = 1
    // that is 5: the new right leaf sits at 4..5 and the node covers 0..5.
    const std::size_t end = 4 * i + 1;
    acc = Node({0, end}, kinds::Binary{"+", box(std::move(acc)), box(Node({end - 1, end}, kinds::Number{"1"}))});
  }
  return acc;
}

// { { { ... } } } nested `depth` times.
Node nested_blocks(std::size_t depth) {
  // Yields `depth` + 1 blocks in all, with the empty one innermost. For `depth` = 2 the spans from
  // the inside out are 2..4, 1..5 and 0..6, as in "{{{}}}". Testing `i` before the decrement ends
  // the loop at 0 without wrapping the unsigned counter.
  Node acc({depth, depth + 2}, kinds::Block{});
  for (std::size_t i = depth; i-- > 0;) acc = Node({i, 2 * depth + 2 - i}, kinds::Block{list(std::move(acc))});
  return acc;
}

Node* deepest_binary_leaf(Node& root) {
  // Follows left operands in a loop, so that the helper itself uses no stack on a chain of 100,000
  // nodes.
  Node* n = &root;
  while (auto* b = n->kind.get_if<kinds::Binary>()) n = b->left.get();
  return n;
}

TEST(NodeDeep, LeftNestedBinaryChain) {
  Node tree = left_deep_sum(kDepth);
  Node copy = tree;
  EXPECT_TRUE(copy == tree);
  EXPECT_EQ(copy.children().size(), 2u);

  // The changed leaf is at the very bottom, so equality must walk the whole chain to notice it.
  // Putting the span back must make the trees equal again; the later change of the number's text
  // then tests the comparison of kinds at the same depth.
  deepest_binary_leaf(copy)->location = {0, 2};
  EXPECT_FALSE(copy == tree);
  deepest_binary_leaf(copy)->location = {0, 1};
  EXPECT_TRUE(copy == tree);
  deepest_binary_leaf(copy)->kind = kinds::Number{"2"};
  EXPECT_FALSE(copy.kind == tree.kind);

  copy = tree; // copy assignment over a deep tree destroys the old one
  EXPECT_TRUE(copy == tree);
}

TEST(NodeDeep, NestedBlockChain) {
  Node tree = nested_blocks(kDepth);
  Node copy = tree;
  EXPECT_TRUE(copy == tree);
  // Steps down to the innermost, empty block and adds a statement there, so the two trees differ
  // only at the deepest level.
  Node* n = &copy;
  while (!n->kind.get_if<kinds::Block>()->statements.empty()) n = &n->kind.get_if<kinds::Block>()->statements[0];
  n->kind.get_if<kinds::Block>()->statements.push_back(Node({0, 0}, kinds::Undef{}));
  EXPECT_FALSE(copy == tree);

  // Destroying through an owning pointer and through a list both stay flat.
  auto owned = std::make_unique<Node>(std::move(copy));
  owned.reset();
  std::vector<Node> forest;
  forest.push_back(nested_blocks(kDepth));
  forest.push_back(left_deep_sum(kDepth));
  forest.clear();
}

TEST(NodeDeep, DeepChainUnderManyKinds) {
  // Alternates kinds whose children sit in different slot types.
  Node acc({0, 0}, kinds::Undef{});
  for (std::size_t i = 0; i < kDepth; ++i) {
    // The chain passes in turn through a pair's value, a catch clause, a single boxed child and a
    // node list, 25,000 times each. Copying, comparing, printing and destroying must avoid
    // recursion through every one of these containers, not just the one a simple chain uses.
    switch (i % 4) {
    case 0: acc = Node({i, i + 1}, kinds::HashLiteral{pairs(std::pair{id("k"), std::move(acc)})}); break;
    case 1: {
      kinds::CatchClauses c;
      c.emplace_back("$e", std::move(acc));
      acc = Node({i, i + 1}, kinds::Try{C("t"), std::move(c), nullptr});
      break;
    }
    case 2: acc = Node({i, i + 1}, kinds::Return{box(std::move(acc))}); break;
    default: acc = Node({i, i + 1}, kinds::FunctionCall{"f", list(std::move(acc))}); break;
    }
  }
  const Node copy = acc;
  EXPECT_TRUE(copy == acc);
  const std::string sexp = copy.to_sexp();
  // "(undef)" comes only from the innermost node, so finding it proves that printing reached the
  // bottom. The names used in the tree contain no parentheses, so equal counts below mean that
  // every opened level was closed.
  EXPECT_NE(sexp.find("(undef)"), std::string::npos);
  EXPECT_EQ(std::count(sexp.begin(), sexp.end(), '('), std::count(sexp.begin(), sexp.end(), ')'));
}

} // namespace
} // namespace vandrel::parser
