// Tests of how nodes are stored: a kind without storage (default-made or
// moved-from) reads as an empty `Program`, and node blocks come from per-thread
// slabs that trees may outlive, leave, and be freed from on other threads.
#include "parser/syntax/node.hpp"
#include "parser/syntax/node_arena.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace vandrel::parser {
namespace {

Node number(std::string text, std::size_t at = 0) {
  const std::size_t len = text.size();
  return Node({at, at + len}, kinds::Number{std::move(text)});
}

TEST(NodeStorage, DefaultAndMovedFromKindsReadAsEmptyProgram) {
  const Node fresh;
  EXPECT_TRUE(fresh.kind.is<kinds::Program>());
  EXPECT_EQ(fresh.kind.index(), 0u);
  EXPECT_EQ(fresh.kind.kind_name(), "Program");
  ASSERT_NE(fresh.kind.get_if<kinds::Program>(), nullptr);
  EXPECT_TRUE(fresh.kind.get_if<kinds::Program>()->statements.empty());
  EXPECT_EQ(fresh.kind.get_if<kinds::Number>(), nullptr);
  EXPECT_TRUE(fresh.children().empty());
  EXPECT_EQ(fresh, Node({0, 0}, kinds::Program{{}}));
  EXPECT_EQ(fresh.to_sexp(), Node({0, 0}, kinds::Program{{}}).to_sexp());

  Node source = number("42");
  const Node taken = std::move(source);
  EXPECT_TRUE(taken.kind.is<kinds::Number>());
  EXPECT_TRUE(source.kind.is<kinds::Program>()); // NOLINT(bugprone-use-after-move): the state is the point

  // Mutable access gives the empty program storage of its own.
  Node grown;
  ASSERT_NE(grown.kind.get_if<kinds::Program>(), nullptr);
  grown.kind.get_if<kinds::Program>()->statements.push_back(number("1"));
  EXPECT_EQ(grown.children().size(), 1u);
  Node other;
  EXPECT_EQ(other.kind.get_if<kinds::Number>(), nullptr);
  other.kind.visit([](auto& k) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(k)>, kinds::Program>) k.statements.push_back(Node());
  });
  EXPECT_EQ(other.children().size(), 1u);
  EXPECT_NE(grown, other);
}

TEST(NodeStorage, CopyAndAssignmentOfEmptyKinds) {
  Node empty;
  Node copy = empty;
  EXPECT_EQ(copy, empty);
  Node full = number("7", 3);
  full = empty;
  EXPECT_TRUE(full.kind.is<kinds::Program>());
  Node target = number("8");
  target = Node();
  EXPECT_TRUE(target.kind.is<kinds::Program>());
}

const char* const kSources[] = {
    "my $x = 1;\nsub f { my ($a, %b) = @_; return $a + $b{x} * 2 }\nprint f(3), \"\\n\";\n",
    "package P; use strict; our @ISA = ('Q'); sub new { bless {@_[1..$#_]}, shift }\n1;\n",
    "for my $i (0 .. 9) { next unless $i % 2; push @odd, $i } my %h = map { $_ => 1 } @odd;\n",
    "if ($a) { print <<EOT } else { die 'no' }\nbody $a\nEOT\n",
};

// Trees built on worker threads live on after those threads end, are
// compared and dropped on this one; trees built here are dropped on workers.
TEST(NodeStorage, TreesOutliveAndCrossThreads) {
  std::vector<std::string> expected;
  for (const char* source : kSources) {
    ParseOutcome parsed = parse(source);
    ASSERT_FALSE(parsed.fatal);
    expected.push_back(parsed.tree.to_sexp());
  }

  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<std::vector<Node>> built(kThreads);
  {
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([t, &built] {
        for (int r = 0; r < kRounds; ++r) {
          for (const char* source : kSources) {
            ParseOutcome parsed = parse(source);
            if (!parsed.fatal) built[t].push_back(std::move(parsed.tree));
          }
          // Drop some trees early so that slabs are partly freed while others live.
          if (r % 3 == 0 && built[t].size() >= 2) built[t].erase(built[t].end() - 2);
        }
      });
    }
    for (auto& w : workers) w.join();
  }
  for (const auto& trees : built) {
    ASSERT_FALSE(trees.empty());
    for (const auto& tree : trees) {
      const std::string text = tree.to_sexp();
      EXPECT_NE(std::find(expected.begin(), expected.end(), text), expected.end()) << text;
    }
  }
  built.clear();

  std::vector<Node> mine;
  for (int r = 0; r < kRounds; ++r) {
    for (const char* source : kSources) {
      ParseOutcome parsed = parse(source);
      ASSERT_FALSE(parsed.fatal);
      mine.push_back(std::move(parsed.tree));
    }
  }
  std::thread dropper([&mine] { mine.clear(); });
  dropper.join();
  EXPECT_TRUE(mine.empty());

  // Storage freed above is reused by later trees and reads back intact.
  for (std::size_t i = 0; i < std::size(kSources); ++i) {
    ParseOutcome parsed = parse(kSources[i]);
    ASSERT_FALSE(parsed.fatal);
    EXPECT_EQ(parsed.tree.to_sexp(), expected[i]);
  }
  node_arena::trim();
}

// Blocks keep their contents while other blocks of the same slabs are freed
// in any order, on any thread.
TEST(NodeStorage, ArenaBlocksStayIntactUnderInterleavedFrees) {
  constexpr std::size_t kBlocks = 20000; // several slabs
  std::vector<unsigned char*> blocks;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    const std::size_t size = 8 + (i % 4) * 48;
    auto* b = static_cast<unsigned char*>(node_arena::allocate(size));
    std::memset(b, static_cast<int>(i & 0xFF), size);
    blocks.push_back(b);
  }
  std::vector<unsigned char*> evens;
  std::vector<unsigned char*> odds;
  for (std::size_t i = 0; i < kBlocks; ++i) (i % 2 ? odds : evens).push_back(blocks[i]);
  std::thread other([&odds] {
    for (auto* b : odds) node_arena::free(b);
  });
  other.join();
  for (std::size_t i = 0; i < kBlocks; i += 2) {
    const std::size_t size = 8 + (i % 4) * 48;
    for (std::size_t k = 0; k < size; ++k) ASSERT_EQ(blocks[i][k], static_cast<unsigned char>(i & 0xFF));
  }
  std::reverse(evens.begin(), evens.end());
  for (auto* b : evens) node_arena::free(b);
  node_arena::trim();
}

} // namespace
} // namespace vandrel::parser
