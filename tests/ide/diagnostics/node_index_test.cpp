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

} // namespace
} // namespace vandrel::ide::diagnostics
