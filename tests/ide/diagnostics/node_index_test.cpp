// The index the whole-file lints share: asked for some kinds, it hands out
// the very nodes a walk of the whole tree reaches of those kinds, in the
// walk's order, for trees of every shape (nested subs, package blocks,
// heredocs, statement modifiers, parse errors, deep nesting).
#include "ide/diagnostics/node_index.hpp"
#include "ide/diagnostics/statement_reuse.hpp"
#include "ide/diagnostics/walker.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vandrel::ide::diagnostics {
namespace {

namespace k = parser::kinds;

std::vector<const parser::Node*> walked(const parser::Node& root, const std::vector<std::size_t>& kinds) {
  std::vector<const parser::Node*> out;
  walk_node(root, [&](const parser::Node& node) {
    for (const std::size_t kind : kinds)
      if (node.kind.index() == kind) out.push_back(&node);
  });
  return out;
}

template <class... Kinds>
std::vector<const parser::Node*> indexed(const NodeIndex& nodes) {
  std::vector<const parser::Node*> out;
  nodes.for_each<Kinds...>([&](const parser::Node& node) { out.push_back(&node); });
  return out;
}

std::string deeply_nested() {
  std::string text = "my $x = ";
  for (int i = 0; i < 300; ++i) text += "(1 + ";
  text += "f(1)";
  for (int i = 0; i < 300; ++i) text += ")";
  return text + ";\n";
}

// An operator chain nests its operands as deep as it is long (the
// parser's own nesting stays shallow), with blocks, subs and calls at every
// depth: their spans close where their subtrees do, however deep.
std::string deep_chain() {
  std::string text = "my $x = ";
  for (int i = 0; i < 400; ++i) text += "do { if ($y) { sub { 1 } } } + f(" + std::to_string(i) + ") + ";
  return text + "1;\nsub after { { 1 } }\n";
}

TEST(NodeIndexTest, HandsOutWhatAWalkReachesInWalkOrder) {
  const std::vector<std::string> texts = {
      "",
      "package A;\nuse strict;\nuse warnings;\nsub f { my ($x) = @_; return $x + 1 if $x; }\n1;\n",
      "package A { sub f { sub { goto &g } } }\npackage B;\nuse parent -norequire, 'A';\n",
      "BEGIN { use strict; unshift @INC, 'lib'; }\nOUTER: for my $i (1..3) { next OUTER if $i == 2; }\n",
      "my $t = <<\"EOT\" . f(<<'X');\nbody $x\nEOT\nraw\nX\nprint $t while $t =~ s/a//;\n",
      "our @EXPORT = qw(a b);\n@EXPORT_OK = ('c');\nmy %h = (a => 1, a => 2);\nprintf(\"%s\\n\", 1, 2);\n",
      "method m { last L; }\nclass C { field $f = 1; }\nsub g { if ($a = 1) { } elsif ($b) { } }\n",
      "sub broken { my $x = ;\nif ($y { print }\nuse Foo::Bar qw(x);\n",
      deeply_nested(),
      deep_chain(),
  };
  // The deep fixture reaches deeper than any walk recurses.
  EXPECT_GT(NodeIndex(parser::parse(deep_chain()).tree).deepest(), 600u);
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    const auto outcome = parser::parse(text);
    const NodeIndex nodes(outcome.tree);
    EXPECT_EQ(&nodes.root(), &outcome.tree);
    EXPECT_EQ(indexed<k::Use>(nodes), walked(outcome.tree, {parser::kind_index_v<k::Use>}));
    EXPECT_EQ(indexed<k::FunctionCall>(nodes), walked(outcome.tree, {parser::kind_index_v<k::FunctionCall>}));
    EXPECT_EQ((indexed<k::Subroutine, k::Method, k::LoopControl>(nodes)),
              walked(outcome.tree, {parser::kind_index_v<k::Subroutine>, parser::kind_index_v<k::Method>,
                                    parser::kind_index_v<k::LoopControl>}));
    EXPECT_EQ((indexed<k::Binary, k::FunctionCall, k::If, k::While, k::For, k::StatementModifier>(nodes)),
              walked(outcome.tree, {parser::kind_index_v<k::Binary>, parser::kind_index_v<k::FunctionCall>,
                                    parser::kind_index_v<k::If>, parser::kind_index_v<k::While>,
                                    parser::kind_index_v<k::For>, parser::kind_index_v<k::StatementModifier>}));
    EXPECT_EQ((indexed<k::Heredoc, k::Assignment, k::VariableDeclaration>(nodes)),
              walked(outcome.tree, {parser::kind_index_v<k::Heredoc>, parser::kind_index_v<k::Assignment>,
                                    parser::kind_index_v<k::VariableDeclaration>}));
    EXPECT_EQ(nodes.holds<k::PhaseBlock>(), !walked(outcome.tree, {parser::kind_index_v<k::PhaseBlock>}).empty());
    // Each gathered node's span in walk order covers exactly its subtree;
    // the depth is the deepest node's.
    std::vector<const parser::Node*> order;
    walk_node(outcome.tree, [&](const parser::Node& node) { order.push_back(&node); });
    nodes.for_each_spanned<k::Block, k::Subroutine, k::Package>([&](const parser::Node& node, NodeIndex::Span at) {
      ASSERT_LT(at.position, order.size());
      EXPECT_EQ(order[at.position], &node);
      std::size_t below = 0;
      walk_node(node, [&](const parser::Node&) { ++below; });
      EXPECT_EQ(at.end, at.position + below);
    });
    const auto depth_of = [](const parser::Node& root) {
      std::size_t deepest_seen = 0;
      std::vector<std::pair<const parser::Node*, std::size_t>> stack{{&root, 0}};
      while (!stack.empty()) {
        // Not a structured binding: clang 14 cannot capture one in the lambda below.
        const parser::Node* node = stack.back().first;
        const std::size_t d = stack.back().second;
        stack.pop_back();
        deepest_seen = std::max(deepest_seen, d);
        node->for_each_child([&](const parser::Node& child) { stack.emplace_back(&child, d + 1); });
      }
      return deepest_seen;
    };
    EXPECT_EQ(nodes.deepest(), depth_of(outcome.tree));
    // Made in the same walk as the statement keys, the index and the keys
    // are those made apart.
    const KeyedTree keyed = keyed_tree(outcome.tree, text);
    EXPECT_EQ((indexed<k::Use, k::Subroutine, k::Heredoc>(keyed.nodes)), (indexed<k::Use, k::Subroutine, k::Heredoc>(nodes)));
    const auto keys = statement_keys(outcome.tree, text);
    ASSERT_EQ(keyed.statements.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keyed.statements[i].node, keys[i].node);
      EXPECT_EQ(keyed.statements[i].key, keys[i].key);
    }
  }
}

// Everything the index answers, as lists of node addresses and numbers.
struct Answers {
  std::vector<const parser::Node*> uses, calls, subs_and_controls, conditions, declarations, exporting;
  std::vector<std::uint32_t> spans, positions, between;
  std::vector<std::size_t> counts;
  std::uint32_t size = 0;
  std::size_t deepest = 0;
  bool in_order = true;
  bool operator==(const Answers&) const = default;
};

Answers answers_of(const NodeIndex& nodes) {
  Answers a;
  // Asked in an order that gathers a kept statement's nodes in the middle
  // of the queries rather than first.
  a.counts = {nodes.count<k::Package>(), nodes.count<k::Use>(), nodes.count<k::Subroutine>(),
              nodes.count<k::Heredoc>(), nodes.count<k::Goto>(), nodes.count<k::PhaseBlock>()};
  a.size = nodes.size();
  a.deepest = nodes.deepest();
  a.in_order = nodes.starts_in_walk_order();
  a.positions = nodes.statement_positions();
  nodes.for_each_spanned<k::Package>([&](const parser::Node&, NodeIndex::Span at) {
    a.spans.insert(a.spans.end(), {at.position, at.end});
  });
  nodes.for_each_spanned<k::Subroutine>([&](const parser::Node&, NodeIndex::Span at) {
    a.spans.insert(a.spans.end(), {at.position, at.end});
  });
  a.uses = indexed<k::Use>(nodes);
  for (std::size_t i = 0; i < a.positions.size(); ++i) {
    const std::uint32_t to = i + 1 < a.positions.size() ? a.positions[i + 1] : nodes.size();
    nodes.for_each_between<k::Binary, k::FunctionCall>(a.positions[i], to, [&](const parser::Node& node) {
      a.between.push_back(node.location.start);
    });
    nodes.for_each_merged_between<k::If, k::While, k::For, k::StatementModifier>(
        a.positions[i], to, [&](const parser::Node& node) { a.between.push_back(node.location.end); });
  }
  nodes.for_each_naming_exports<k::VariableDeclaration, k::Assignment>(
      [&](const parser::Node& node) { a.exporting.push_back(&node); });
  a.subs_and_controls = indexed<k::Subroutine, k::Method, k::LoopControl>(nodes);
  a.calls = indexed<k::FunctionCall>(nodes);
  a.conditions = indexed<k::If, k::While, k::For, k::Foreach, k::StatementModifier>(nodes);
  a.declarations = indexed<k::VariableDeclaration, k::Assignment, k::Heredoc>(nodes);
  nodes.for_each_spanned<k::Block, k::Subroutine, k::Package>([&](const parser::Node&, NodeIndex::Span at) {
    a.spans.insert(a.spans.end(), {at.position, at.end});
  });
  return a;
}

// An index that takes the records of the statements an edit kept from the
// last version's index answers every query as one made afresh: whatever the
// edit (inside a statement, across statements, a sub or package added or
// removed, the syntax broken and repaired, at either end, CRLF text).
TEST(NodeIndexTest, KeptStatementRecordsAnswerAsAFreshIndex) {
  const std::string module =
      "package A;\nuse strict;\nuse warnings;\nour @EXPORT_OK = qw(f g);\n"
      "sub f { my ($x) = @_; return $x + 1 if $x == 2; }\n"
      "# note\nsub g { for my $i (1..3) { next if $i; } while ($x = 1) { last; } }\n"
      "my $t = <<\"EOT\" . h(<<'X');\nbody $x\nEOT\nraw\nX\n"
      "package B { sub h { sub { goto &g } } }\nBEGIN { unshift @INC, 'lib'; }\n1;\n";
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = module;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  std::string crlf;
  for (const char c : module) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::vector<std::pair<std::string, std::string>> edits = {
      {module, replaced("$x + 1", "$x + 12")},
      {module, replaced("# note", "# notes")},
      {module, replaced("sub g {", "sub gg {")},
      {module, replaced("# note\n", "# note\nsub added { my @EXPORT = (1); }\n")},
      {module, replaced("sub f { my ($x) = @_; return $x + 1 if $x == 2; }\n", "")},
      {module, replaced("1;\n", "package C;\n1;\n")},
      {module, replaced("return $x + 1", "return $x +")},
      {replaced("return $x + 1", "return $x +"), module},
      {module, "# head\n" + module},
      {module, module + "sub tail { 1 }\n"},
      {module, replaced("our @EXPORT_OK = qw(f g);", "our @EXPORT_OK = qw(f);")},
      {module, replaced("body $x", "body $y")},
      {crlf, crlf.substr(0, crlf.size() - 4) + "2;\r\n"},
      {"", module},
      {module, ""},
  };
  for (const auto& [before, after] : edits) {
    SCOPED_TRACE(after.substr(0, 120));
    const auto old_tree = parser::parse(before);
    const auto new_tree = parser::parse(after);
    const KeyedTree old_keyed = keyed_tree(old_tree.tree, before);
    std::vector<std::uint64_t> old_keys;
    for (const auto& s : old_keyed.statements) old_keys.push_back(s.key);
    const std::vector<StatementNodes> records = old_keyed.nodes.statement_nodes();
    const KeyedTree fresh = keyed_tree(new_tree.tree, after);
    // What an edit keeps: the statements alike at either end.
    const std::size_t n = fresh.statements.size();
    const std::size_t old_n = old_keys.size();
    std::size_t head = 0;
    while (head < std::min(n, old_n) && fresh.statements[head].key == old_keys[head]) ++head;
    std::size_t tail = 0;
    while (tail < std::min(n, old_n) - head && fresh.statements[n - 1 - tail].key == old_keys[old_n - 1 - tail])
      ++tail;
    const KeyedTree kept = keyed_tree(new_tree.tree, after, {&old_keys, head, tail, old_n, n, &records});
    ASSERT_EQ(kept.statements.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(kept.statements[i].key, fresh.statements[i].key);
    EXPECT_EQ(kept.nodes.statement_nodes(), fresh.nodes.statement_nodes());
    EXPECT_TRUE(answers_of(kept.nodes) == answers_of(fresh.nodes));
    EXPECT_TRUE(answers_of(kept.nodes) == answers_of(NodeIndex(new_tree.tree)));
    // And as a walk of the new tree.
    const KeyedTree again = keyed_tree(new_tree.tree, after, {&old_keys, head, tail, old_n, n, &records});
    EXPECT_EQ((indexed<k::Subroutine, k::Package, k::Block>(again.nodes)),
              walked(new_tree.tree, {parser::kind_index_v<k::Subroutine>, parser::kind_index_v<k::Package>,
                                     parser::kind_index_v<k::Block>}));
    EXPECT_EQ((indexed<k::VariableDeclaration, k::Use, k::PhaseBlock>(again.nodes)),
              walked(new_tree.tree, {parser::kind_index_v<k::VariableDeclaration>, parser::kind_index_v<k::Use>,
                                     parser::kind_index_v<k::PhaseBlock>}));
  }
}

// Export lists are read only in the statements that name one, and every
// declaration or assignment of those is handed out.
TEST(NodeIndexTest, ExportListsAreLookedForWhereTheyAreNamed) {
  const std::string text =
      "our @EXPORT = qw(a);\nmy @list = (1);\nsub f { @EXPORT_OK = ('b'); my $x = 1; }\n@Other::EXPORT = ();\n";
  const auto outcome = parser::parse(text);
  const NodeIndex nodes(outcome.tree);
  std::vector<std::size_t> starts;
  nodes.for_each_naming_exports<k::VariableDeclaration, k::Assignment>(
      [&](const parser::Node& node) { starts.push_back(node.location.start); });
  std::vector<std::size_t> expected;
  const auto* program = outcome.tree.kind.get_if<k::Program>();
  ASSERT_NE(program, nullptr);
  ASSERT_EQ(program->statements.size(), 4u);
  for (const std::size_t i : {0, 2})
    walk_node(program->statements[i], [&](const parser::Node& node) {
      if (node.kind.is<k::VariableDeclaration>() || node.kind.is<k::Assignment>()) expected.push_back(node.location.start);
    });
  EXPECT_EQ(starts, expected);
  EXPECT_FALSE(expected.empty());
}

} // namespace
} // namespace vandrel::ide::diagnostics
