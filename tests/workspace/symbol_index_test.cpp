/*
 * Checks a symbol index that maps documents to the names they declare and answers prefix and fuzzy
 * searches over them. Adding a document feeds a per-name document count, a character trie for
 * prefix search and a token index for fuzzy search; removing it must undo its share of each. The
 * tests therefore look at those structures directly as well as at search results, since a leftover
 * trie node or token list need not show in a search. The last test runs random edits against a
 * plain map as the reference.
 */
#include "workspace/symbol_index/symbol_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vandrel::workspace {
namespace {

using Names = std::vector<std::string>;

// Counts the node itself plus its descendants, so an empty trie gives 1 for its root. It recurses
// once per character of depth, which suits the short names it is used on but not the very long one
// below.
std::size_t trie_nodes(const SymbolTrie& node) {
  std::size_t count = 1;
  for (const auto& [c, child] : node.branches) count += trie_nodes(*child);
  return count;
}

// A token starts at a capital that follows a lowercase letter or digit, but a run of capitals is
// not split from the word after it: XMLFile2 stays one token, while `2Go` splits. Lowercasing
// follows Unicode and may lengthen the text, as İ becomes i plus a combining dot.
TEST(SymbolIndexTokenize, SplitsAtSeparatorsAndCaseChanges) {
  const std::pair<const char*, Names> cases[] = {
      {"readXMLFile2Go", {"read", "xmlfile2", "go"}},
      {"My::Module::get_value", {"my", "module", "get", "value"}},
      {"$x", {"x"}},
      {"::", {}},
      {"", {}},
      {"HTTPServer", {"httpserver"}},
      {"value_value", {"value", "value"}},
      {"ÉtéÀ", {"été", "à"}},
      {"İx", {"i\xcc\x87x"}},
      {"naïve_Straße", {"naïve", "straße"}},
      // Capital sigma lowercases to final sigma at the end of a word only.
      {"ΟΔΟΣ", {"οδος"}},
      {"ΟΔΟΣ_ΣΑ", {"οδος", "σα"}},
      {"Σ", {"σ"}},
  };
  for (const auto& [text, tokens] : cases) EXPECT_EQ(SymbolIndex::tokenize(text), tokens) << text;
}

// The count is per document, so get_value stays searchable after a.pm goes because b.pm still
// holds it, while alpha leaves at once.
TEST(SymbolIndex, SharedNamesAreCountedAndLeaveWithTheirLastDocument) {
  SymbolIndex index;
  index.add_document("file:///a.pm", {"get_value", "alpha"});
  index.add_document("file:///b.pm", {"get_value"});
  EXPECT_EQ(index.name_counts().at("get_value"), 2u);
  EXPECT_EQ(index.token_index().at("get"), Names{"get_value"}) << "a shared name is indexed once";

  index.remove_document("file:///a.pm");
  EXPECT_EQ(index.search_prefix("get"), Names{"get_value"});
  EXPECT_EQ(index.search_prefix("al"), Names{});
  EXPECT_FALSE(index.token_index().contains("alpha"));

  index.remove_document("file:///b.pm");
  EXPECT_TRUE(index.name_counts().empty());
  EXPECT_TRUE(index.token_index().empty());
  EXPECT_TRUE(index.document_names().empty());
  EXPECT_EQ(trie_nodes(index.trie()), 1u) << "every node of the removed names is pruned";
}

TEST(SymbolIndex, PruningStopsAtANodeThatStillHoldsAName) {
  SymbolIndex index;
  index.add_document("u1", {"ab"});
  index.add_document("u2", {"abcd"});
  index.remove_document("u2");
  // The root, a and b remain; c and d existed only for abcd and are gone.
  EXPECT_EQ(trie_nodes(index.trie()), 3u);
  EXPECT_EQ(index.search_prefix("a"), Names{"ab"});
}

TEST(SymbolIndex, ReAddingReplacesTheDocumentsNames) {
  SymbolIndex index;
  index.add_document("u", {"old_name", "kept"});
  index.add_document("u", {"kept", "new_name", "kept"});
  // A name repeated in the input is stored once, at its first place.
  EXPECT_EQ(index.document_names().at("u"), (Names{"kept", "new_name"}));
  EXPECT_EQ(index.name_counts().at("kept"), 1u) << "the old entries are removed first";
  EXPECT_FALSE(index.name_counts().contains("old_name"));
  EXPECT_EQ(index.search_prefix(""), (Names{"kept", "new_name"}));
  index.add_document("u", {});
  EXPECT_FALSE(index.document_names().contains("u")) << "an empty list is never stored";
  EXPECT_TRUE(index.search_prefix("").empty());
  // Nothing is asserted after this call: it only has to return without throwing for an unknown
  // URI.
  index.remove_document("never-added");
}

// Replacing a document's names leaves the index as removing the document
// and adding the new names would: counts, token lists (as multisets), trie.
TEST(SymbolIndex, ReplacingEqualsRemovingAndAddingAgain) {
  auto fill = [](SymbolIndex& index) {
    index.add_document("other", {"shared_name", "value_value"});
    index.add_document("u", {"shared_name", "gone", "kept_value", "value_value"});
  };
  // Covers the ways a name can fare in a replacement: kept_value and value_value stay, gone and
  // shared_name leave this document, and fresh_value is new and given twice.
  const Names next{"kept_value", "fresh_value", "value_value", "fresh_value"};
  SymbolIndex replaced;
  fill(replaced);
  replaced.add_document("u", next);
  SymbolIndex rebuilt;
  fill(rebuilt);
  rebuilt.remove_document("u");
  rebuilt.add_document("u", next);

  EXPECT_EQ(replaced.name_counts(), rebuilt.name_counts());
  EXPECT_EQ(replaced.document_names(), rebuilt.document_names());
  ASSERT_EQ(replaced.token_index().size(), rebuilt.token_index().size());
  for (const auto& [token, names] : rebuilt.token_index()) {
    // The order within a token's list may depend on the order of the updates, so copies are sorted
    // before comparing.
    Names a = replaced.token_index().at(token), b = names;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << token;
  }
  EXPECT_EQ(trie_nodes(replaced.trie()), trie_nodes(rebuilt.trie()));
  EXPECT_EQ(replaced.search_prefix(""), rebuilt.search_prefix(""));
  EXPECT_EQ(replaced.search_fuzzy("value"), rebuilt.search_fuzzy("value"));
  EXPECT_FALSE(replaced.name_counts().contains("gone"));
  // The document `other` still holds it, so the count falls from 2 to 1 and the name stays.
  EXPECT_EQ(replaced.name_counts().at("shared_name"), 1u);
}

// Byte order puts `:` before capitals and capitals before lowercase letters, and fooBar before
// foo_baz because `B` sorts below `_`.
TEST(SymbolIndex, PrefixSearchIsCaseSensitiveAndSortedByBytes) {
  SymbolIndex index;
  index.add_document("u", {"fooBar", "foo", "Foo", "foo_baz", "::", "zeta"});
  EXPECT_EQ(index.search_prefix("foo"), (Names{"foo", "fooBar", "foo_baz"}));
  EXPECT_EQ(index.search_prefix("FOO"), Names{});
  EXPECT_EQ(index.search_fuzzy("FOO"), (Names{"Foo", "foo", "fooBar", "foo_baz"})) << "lowercased on both sides";
  EXPECT_EQ(index.search_prefix(""), (Names{"::", "Foo", "foo", "fooBar", "foo_baz", "zeta"}));
  EXPECT_EQ(index.search_prefix(":"), Names{"::"});
  EXPECT_EQ(index.search_fuzzy("::"), Names{}) << "a name of separators has no token";
}

// The score adds up token matches, repeats included. For "get value", get_value_value scores 3,
// getValue and get_value 2, value and set_value 1; ties go to the shorter name, so getValue with 8
// characters precedes get_value with 9.
TEST(SymbolIndex, FuzzySearchRanksByScoreThenLengthThenBytes) {
  SymbolIndex index;
  index.add_document("u", {"value", "get_value", "getValue", "set_value", "get_value_value", "other"});
  EXPECT_EQ(index.search_fuzzy("get value"), (Names{"get_value_value", "getValue", "get_value", "value", "set_value"}));
  // A repeated query word counts twice for every name holding it.
  EXPECT_EQ(index.search_fuzzy("value value")[0], "get_value_value");
  // All names but `other` hold the token value.
  EXPECT_EQ(index.search_fuzzy("value value").size(), 5u);
  EXPECT_TRUE(index.search_fuzzy("nothing").empty());
  EXPECT_TRUE(index.search_fuzzy("").empty());
}

TEST(SymbolIndex, UnicodeNamesWalkOneCharacterPerStep) {
  SymbolIndex index;
  index.add_document("u", {"größe", "grün"});
  EXPECT_EQ(index.search_prefix("gr"), (Names{"größe", "grün"}));
  EXPECT_EQ(index.search_prefix("grö"), Names{"größe"});
  // ö and ü share their first UTF-8 byte, so a trie keyed by bytes would have a single branch
  // here; two show that the keys are whole code points.
  EXPECT_EQ(index.trie().branches.at(U'g')->branches.at(U'r')->branches.size(), 2u);
}

// The trie is as deep as the name is long, so adding, searching, pruning and destroying it must
// not recurse once per level.
TEST(SymbolIndex, VeryLongNamesDoNotExhaustTheStack) {
  SymbolIndex index;
  const std::string name(200'000, 'a');
  index.add_document("u", {name});
  EXPECT_EQ(index.search_prefix("aaa").size(), 1u);
  index.remove_document("u");
  EXPECT_TRUE(index.search_prefix("").empty());
  index.add_document("u", {name}); // destroyed with the index
}

TEST(SymbolIndex, SearchesAfterDocumentsComeAndGo) {
  SymbolIndex index;
  index.add_document("file:///a.pm", {"get_value", "value"});
  EXPECT_EQ(index.search_prefix("get_"), Names{"get_value"});
  EXPECT_EQ(index.search_fuzzy("get value"), (Names{"get_value", "value"}));
  EXPECT_EQ(index.search_prefix("Get_"), Names{});
  // The query is tokenized like a name, so `Get_` becomes `get`, whereas the prefix search above
  // takes it literally and finds nothing.
  EXPECT_EQ(index.search_fuzzy("Get_"), Names{"get_value"});
  index.remove_document("file:///a.pm");
  EXPECT_EQ(index.search_prefix("get_"), Names{});
  EXPECT_TRUE(index.document_names().empty());
}

// True if a node holds neither an entry nor a branch. The root is exempt, as an empty index still
// has one.
bool has_empty_node(const SymbolTrie& node, bool root) {
  if (!root && node.entries.empty() && node.branches.empty()) return true;
  for (const auto& [c, child] : node.branches)
    if (has_empty_node(*child, false)) return true;
  return false;
}

// Random add/remove sequences answer like a plain map of documents to names
// and never leave an empty trie node behind.
TEST(SymbolIndex, BehavesLikeAMapOfDocumentsToNames) {
  const Names pool{"a", "ab", "abc", "b", "getValue", "get_value", "größe", "Σx", "x_y", "::"};
  // The fixed seed repeats the same sequences on each run, so the round and step printed on a
  // failure can be reproduced.
  std::mt19937 rng(13);
  for (int round = 0; round < 40; ++round) {
    SymbolIndex index;
    std::map<std::string, std::set<std::string>> model;
    for (int step = 0; step < 30; ++step) {
      // Only four URIs, so that thirty steps often hit a document already present and exercise
      // replacement and removal.
      const std::string uri = "u" + std::to_string(rng() % 4);
      if (rng() % 3 == 0) {
        index.remove_document(uri);
        model.erase(uri);
      } else {
        Names names;
        // Draws zero to four names, possibly with repeats; the model's set drops the repeats as
        // the index must.
        for (std::size_t n = rng() % 5; n > 0; --n) names.push_back(pool[rng() % pool.size()]);
        index.add_document(uri, names);
        model[uri] = std::set<std::string>(names.begin(), names.end());
        // Adding an empty list amounts to removal, so the model forgets the document too and the
        // size check below holds.
        if (model[uri].empty()) model.erase(uri);
      }
      std::set<std::string> all;
      for (const auto& [u, names] : model) all.insert(names.begin(), names.end());
      Names expected(all.begin(), all.end()); // std::string orders by bytes
      ASSERT_EQ(index.search_prefix(""), expected) << round << "/" << step;
      ASSERT_EQ(index.name_counts().size(), all.size());
      ASSERT_EQ(index.document_names().size(), model.size());
      ASSERT_FALSE(has_empty_node(index.trie(), true)) << round << "/" << step;
      // A token has to leave the index together with its last name.
      for (const auto& [token, names] : index.token_index()) ASSERT_FALSE(names.empty()) << token;
    }
  }
}

} // namespace
} // namespace vandrel::workspace
