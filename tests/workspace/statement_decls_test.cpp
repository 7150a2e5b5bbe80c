// The index's declarations kept by statement across edits: after any edit
// they list what a whole walk of the new text lists, spans included, and an
// edit inside one statement walks that statement alone.
#include "workspace/index/statement_decls.hpp"

#include "parser/parse.hpp"
#include "workspace/index/workspace_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace vandrel::workspace {
namespace {

std::string line_of(const SymbolDecl& d, std::ptrdiff_t shift) {
  const auto at = [shift](std::size_t offset) { return std::to_string(static_cast<std::ptrdiff_t>(offset) + shift); };
  std::string line = std::to_string(d.kind) + " " + d.name + " " + d.qualified_name + " in " +
                     d.container.value_or("-") + " by " + d.declarator.value_or("-") + " at " + at(d.span.start) + "-" +
                     at(d.span.end);
  if (d.name_span) line += " name " + at(d.name_span->start) + "-" + at(d.name_span->end);
  return line;
}

std::vector<std::string> whole_walk(const parser::Node& tree) {
  std::vector<std::string> out;
  for (const auto& d : extract_symbol_decls(tree, std::string("main"))) out.push_back(line_of(d, 0));
  return out;
}

std::vector<std::string> kept(const detail::StatementDecls& memo) {
  std::vector<std::string> out;
  for (const auto& statement : memo.statements())
    for (const auto& d : statement.decls) out.push_back(line_of(d, statement.shift));
  return out;
}

const std::string kModule = "package Shop;\n"
                            "use strict;\n"
                            "my $count = 0;\n"
                            "sub add { my ($self, $n) = @_; $count += $n }\n"
                            "sub total { my $sum = 0; return $sum }\n"
                            "our @items;\n"
                            "1;\n";

struct Edit {
  const char* what;
  std::string find, with;
  std::size_t walked; // statements walked afresh; SIZE_MAX: the file is walked whole
};

TEST(StatementDecls, AfterEachEditTheKeptDeclarationsAreAWholeWalks) {
  const Edit edits[] = {
      {"a character typed in a sub", "$sum = 0", "$sum = 10", 1},
      {"a lexical added to the first sub", "my ($self, $n)", "my ($self, $n, $m)", 1},
      {"a statement added between two", "sub total", "my $extra;\nsub total", 1},
      {"a statement deleted", "our @items;\n", "", 0},
      {"the package renamed: every statement after it is in another", "package Shop;", "package Store;", 7},
      {"a second package line in the middle", "sub total", "package Other;\nsub total", 4},
      {"a newline typed before everything", "package Shop;", "\npackage Shop;", 0},
      {"a sub's brace left open swallows the rest", "return $sum }", "return $sum", 1},
      {"a block package leaves the package alone", "our @items;", "package Inner { our @x; }\nour @items;", 1},
      {"a Readonly import: the file is walked whole", "use strict;", "use Readonly;", SIZE_MAX},
      {"a labelled statement: the file is walked whole", "1;\n", "DONE: package Late;\n1;\n", SIZE_MAX},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    const std::size_t at = kModule.find(edit.find);
    ASSERT_NE(at, std::string::npos);
    std::string after = kModule;
    after.replace(at, edit.find.size(), edit.with);
    const auto before_tree = parser::parse(kModule);
    const auto after_tree = parser::parse(after);
    ASSERT_FALSE(before_tree.fatal);
    ASSERT_FALSE(after_tree.fatal);

    detail::StatementDecls memo;
    ASSERT_TRUE(memo.update(before_tree.tree, kModule));
    EXPECT_EQ(kept(memo), whole_walk(before_tree.tree));
    const bool split = memo.update(after_tree.tree, after);
    if (edit.walked == SIZE_MAX) {
      EXPECT_FALSE(split);
      EXPECT_TRUE(memo.statements().empty());
      continue;
    }
    ASSERT_TRUE(split);
    EXPECT_EQ(kept(memo), whole_walk(after_tree.tree));
    EXPECT_EQ(memo.statements_walked(), edit.walked);

    // And back again: the undo reuses what the edit kept.
    ASSERT_TRUE(memo.update(before_tree.tree, kModule));
    EXPECT_EQ(kept(memo), whole_walk(before_tree.tree));
  }
}

// Statements that are the same text in another package, or at another
// place with the same text around the edit, are not taken for each other.
TEST(StatementDecls, SameTextElsewhereIsWalkedAgain) {
  const std::string before = "sub a { my $x }\nsub a { my $x }\n";
  const std::string after = "sub a { my $x }\npackage P;\nsub a { my $x }\n";
  const auto before_tree = parser::parse(before);
  const auto after_tree = parser::parse(after);
  detail::StatementDecls memo;
  ASSERT_TRUE(memo.update(before_tree.tree, before));
  ASSERT_TRUE(memo.update(after_tree.tree, after));
  EXPECT_EQ(kept(memo), whole_walk(after_tree.tree));
  EXPECT_EQ(memo.statements_walked(), 2u);
}

// Open documents re-indexed with their trees from several threads at once,
// two threads on one of them, while another file comes and goes: each ends
// with the symbols of a fresh indexing of its last text.
TEST(IndexLookupsThreaded, OpenDocumentsKeptByStatementEndAsFreshOnes) {
  const std::string edited = kModule + "sub extra { my $z }\n";
  const auto plain_tree = parser::parse(kModule);
  const auto edited_tree = parser::parse(edited);
  WorkspaceIndex index;
  const auto uri = [](int i) { return "file:///w/lib/Doc" + std::to_string(i) + ".pm"; };
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint32_t round = 1; round <= 20; ++round) {
        // Every document ends on the edited text.
        const bool edit = round % 2 == 0;
        const int doc = t == 4 ? 0 : t;
        index.index_file_with_generation(uri(doc), edit ? edited : kModule, round,
                                         edit ? &edited_tree.tree : &plain_tree.tree);
        if (t == 3) index.remove_file("file:///w/lib/Gone.pm");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  WorkspaceIndex fresh;
  ASSERT_TRUE(fresh.index_file_with_generation(uri(0), edited, 1));
  const auto names = [](const WorkspaceIndex& from, const std::string& file) {
    std::vector<std::string> out;
    for (const auto& s : from.all_symbols())
      if (s.uri == file)
        out.push_back(s.name + " " + std::to_string(s.range.start.byte) + "-" + std::to_string(s.range.end.byte));
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto expected = names(fresh, uri(0));
  ASSERT_FALSE(expected.empty());
  for (int doc = 0; doc < 4; ++doc) EXPECT_EQ(names(index, uri(doc)), expected) << uri(doc);
}

} // namespace
} // namespace vandrel::workspace
