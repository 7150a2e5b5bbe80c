// The symbol search passes over files by the byte pairs they hold: it must
// find exactly what a scan of every symbol finds, in the same order, as
// files come, change and go (a removed file's place is taken by the last);
// the package-member query passes over files the same way.
#include "workspace/index/search_filter.hpp"
#include "workspace/index/workspace_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vandrel::workspace {
namespace {

std::string search_test_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Every symbol whose name or qualified name holds the query, ASCII case folded.
std::multiset<std::string> search_test_scan_all(const WorkspaceIndex& index, std::string_view query) {
  const std::string q = search_test_lower(query);
  std::multiset<std::string> out;
  for (const auto& s : index.all_symbols()) {
    const bool hit = search_test_lower(s.name).find(q) != std::string::npos ||
                     (s.qualified_name && search_test_lower(*s.qualified_name).find(q) != std::string::npos);
    if (hit) out.insert(s.name + "@" + s.uri);
  }
  return out;
}

std::multiset<std::string> search_test_keys(const std::vector<WorkspaceSymbol>& symbols) {
  std::multiset<std::string> out;
  for (const auto& s : symbols) out.insert(s.name + "@" + s.uri);
  return out;
}

TEST(WorkspaceSearchFilter, AdmitsEverySubstringOfItsText) {
  const std::string text = std::string("mojo::dom::at") + '\0' + "_nodes" + '\0' + "\xC3\xA9t\xC3\xA9-x" + '\0';
  const SearchFilter filter = SearchFilter::of(text);
  for (std::size_t from = 0; from < text.size(); ++from)
    for (std::size_t len = 1; from + len <= text.size(); ++len)
      EXPECT_TRUE(SearchFilterQuery(text.substr(from, len)).admits(filter)) << from << "+" << len;
  for (const char* absent : {"zz", "dm", "q", "d:", "_x", "9"})
    EXPECT_FALSE(SearchFilterQuery(absent).admits(filter)) << absent;
}

TEST(WorkspaceSearchFilter, FindsWhatAFullScanFindsAsFilesChange) {
  WorkspaceIndex index;
  std::map<std::string, std::string> files = {
      {"file:///w/A.pm", "package Alpha;\nsub nodes {}\nsub _nodes { }\nour $Tree;\n1;\n"},
      {"file:///w/B.pm", "package Beta::Gamma;\nsub at {}\nsub ancestors {}\nmy %seen;\n"},
      {"file:///w/C.pm", "package Gamma;\nsub Dumper {}\nsub new_tag {}\n"},
      {"file:///w/D.pm", "package Delta;\nsub x9_y {}\nuse constant LIMIT => 3;\nsub Eta::Theta::run {}\n"},
  };
  for (const auto& [uri, text] : files) ASSERT_TRUE(index.index_file_with_generation(uri, text, 0));
  const auto check = [&](const char* when) {
    for (const char* query : {"nod", "_no", "Nodes", "alpha::", "a::g", "at", "tree", "$tr", "%se", "dumper", "x9",
                              "limit", "gamma::at", "zz", "e", "::"}) {
      const auto found = index.search_source_symbols(query);
      EXPECT_EQ(search_test_keys(found), search_test_scan_all(index, query)) << when << ": " << query;
      // The kept symbols come in the order of the unfiltered search.
      const auto keep = [](std::string_view name, std::uint8_t kind) { return kind == 6 && name.size() > 2; };
      std::vector<std::string> expected;
      for (const auto& s : found)
        if (keep(s.name, s.kind)) expected.push_back(s.name + "@" + s.uri);
      std::vector<std::string> kept;
      for (const auto& s : index.search_source_symbols(query, keep)) kept.push_back(s.name + "@" + s.uri);
      EXPECT_EQ(kept, expected) << when << ": " << query;
    }
    // Read in place: the same symbols in the same order as the copying
    // search, and what a caller tests before it copies is what the copy
    // holds (a lexical has no qualified name, a package no container).
    const auto every = [](std::string_view, std::uint8_t) { return true; };
    const auto subs = [](std::string_view name, std::uint8_t kind) { return kind == 6 && name.size() > 2; };
    for (const char* query : {"nod", "Nodes", "a::g", "$tr", "%se", "limit", "e", "zz", "", "::"})
      for (const auto& keep : {std::function<bool(std::string_view, std::uint8_t)>(every),
                               std::function<bool(std::string_view, std::uint8_t)>(subs)}) {
        std::vector<WorkspaceSymbol> visited;
        index.visit_source_symbols(query, keep, [&](const SymbolInPlace& s) {
          WorkspaceSymbol copy = s.copy();
          EXPECT_EQ(s.name(), copy.name);
          EXPECT_EQ(s.uri(), copy.uri);
          EXPECT_EQ(s.kind(), copy.kind);
          EXPECT_EQ(s.container_name(), copy.container_name);
          EXPECT_EQ(s.has_qualified_name(), copy.qualified_name.has_value());
          EXPECT_EQ(s.qualified_name(), copy.qualified_name);
          visited.push_back(std::move(copy));
        });
        EXPECT_EQ(visited, index.search_source_symbols(query, keep)) << when << ": '" << query << "'";
      }
    // A package's members: by container, or by a qualified name under it.
    for (const std::string package : {"Alpha", "Beta", "Beta::Gamma", "Gamma", "Delta", "Nowhere", "alpha", "Eta"}) {
      std::multiset<std::string> expected;
      for (const auto& s : index.all_symbols())
        if ((s.container_name && *s.container_name == package) ||
            (s.qualified_name && s.qualified_name->starts_with(package + "::")))
          expected.insert(s.name + "@" + s.uri);
      EXPECT_EQ(search_test_keys(index.get_package_members(package)), expected) << when << ": " << package;
    }
  };
  check("indexed");
  // A removal moves the last file into the removed one's place; a changed
  // text brings new names.
  index.remove_file("file:///w/A.pm");
  ASSERT_TRUE(index.index_file_with_generation("file:///w/B.pm", "package Beta;\nsub treetop {}\nsub nodes_of {}\n", 1));
  check("after a removal and a change");
  ASSERT_TRUE(index.index_file_with_generation("file:///w/A.pm", files["file:///w/A.pm"], 2));
  check("after a file came back");
}

// The word query reads a sorted list of names: it must visit what the
// substring search finds and the word rule passes (the name, a variable's
// without its sigil, or a package variable's qualified name, starting with
// the word; a package also by a "::" part; no `my` variable), each once,
// as files come, change and go. A word holding "::" is the substring search.
TEST(WorkspaceSearchFilter, WordQueryEqualsTheSearchCutToNameStarts) {
  WorkspaceIndex index;
  std::map<std::string, std::string> files = {
      {"file:///w/Mojo/DOM.pm",
       "package Mojo::DOM;\nsub new {}\nsub New_node {}\nsub at {}\nour $Config;\nmy $config;\nuse constant NODE => 1;\n"},
      {"file:///w/IO/Socket/INET.pm", "package IO::Socket::INET;\nsub new {}\nsub socket_type {}\nour @ISA;\nsub IO::Socket::INET::io_new {}\n"},
      {"file:///w/Nodes.pm", "package Nodes::Nodes;\nsub nodes {}\nour %nodes;\npackage A::Node::Nodes::Nod;\n"},
      {"file:///w/x.pl", "sub main_helper {}\nour $new_count;\nmy @new_list;\nLOOP: for (1) {}\n"},
      // Names whose bytes run high: a word's range of names ends where its
      // last byte, raised, begins.
      {"file:///w/Z.pm", "package Zo;\nsub zo\xC3\xBF" "e {}\nsub zo\xC3\xBF {}\nsub zp {}\nsub zo {}\nsub zn {}\n"},
  };
  for (const auto& [uri, text] : files) ASSERT_TRUE(index.index_file_with_generation(uri, text, 0));
  const auto word_rule = [](const WorkspaceSymbol& s, const std::string& w) {
    if (s.kind <= 2 && !s.qualified_name) return false;
    std::string name = search_test_lower(s.name);
    if (s.kind <= 2 && !name.empty() && (name[0] == '$' || name[0] == '@' || name[0] == '%')) name.erase(0, 1);
    if (name.starts_with(w)) return true;
    if (s.kind <= 2) return search_test_lower(*s.qualified_name).starts_with(w);
    if (s.kind >= 3 && s.kind <= 5)
      for (std::size_t at = name.find("::"); at != std::string::npos; at = name.find("::", at + 2))
        if (name.substr(at + 2).starts_with(w)) return true;
    return false;
  };
  const auto check = [&](const char* when) {
    for (const char* word : {"n", "N", "new", "NEW", "no", "nodes", "dom", "Mojo", "s", "inet", "i", "config",
                             "$config", "main", "loop", "zz", "io::s", "::", "zo", "zo\xC3", "zo\xC3\xBF", "z"}) {
      const std::string w = search_test_lower(word);
      std::multiset<std::string> expected, expected_subs, expected_not_variables;
      for (const auto& s : index.search_source_symbols(word))
        if (w.find("::") != std::string::npos || word_rule(s, w)) {
          expected.insert(s.name + "@" + s.uri);
          if (s.kind == 6) expected_subs.insert(s.name + "@" + s.uri);
          if (s.kind > 2) expected_not_variables.insert(s.name + "@" + s.uri);
        }
      const auto visited_by = [&](bool variables, const std::function<bool(std::string_view, std::uint8_t)>& keep) {
        std::multiset<std::string> visited;
        index.visit_symbols_by_word(word, variables, keep, [&](const SymbolInPlace& s) {
          visited.insert(std::string(s.name()) + "@" + std::string(s.uri()));
        });
        return visited;
      };
      EXPECT_EQ(visited_by(true, [](std::string_view, std::uint8_t) { return true; }), expected) << when << ": " << word;
      // What `keep` refuses is never visited, nor a variable unless asked for.
      EXPECT_EQ(visited_by(true, [](std::string_view, std::uint8_t kind) { return kind == 6; }), expected_subs)
          << when << ": " << word;
      EXPECT_EQ(visited_by(false, [](std::string_view, std::uint8_t) { return true; }), expected_not_variables)
          << when << ": " << word;
      EXPECT_EQ(index.has_source_symbol_holding(word), !index.search_source_symbols(word).empty()) << when << ": " << word;
      // A scope reads at least every symbol of its packages and its loaded
      // files, and nothing the whole search would not.
      WorkspaceIndex::WordScope scope;
      scope.packages = {"Nodes::Nodes", "Mojo"};
      scope.loaded = [](std::string_view uri) { return uri.ends_with("/x.pl"); };
      std::multiset<std::string> scoped, in_scope;
      index.visit_symbols_by_word(
          word, false, scope, [](std::string_view, std::uint8_t) { return true; },
          [&](const SymbolInPlace& s) { scoped.insert(std::string(s.name()) + "@" + std::string(s.uri())); });
      for (const auto& s : index.search_source_symbols(word)) {
        const bool listed = std::find(scope.packages.begin(), scope.packages.end(),
                                      s.kind >= 3 && s.kind <= 5 ? s.name : s.container_name.value_or("")) !=
                            scope.packages.end();
        if (s.kind > 2 && (w.find("::") != std::string::npos || word_rule(s, w)) && (listed || scope.loaded(s.uri)))
          in_scope.insert(s.name + "@" + s.uri);
      }
      EXPECT_TRUE(std::includes(scoped.begin(), scoped.end(), in_scope.begin(), in_scope.end())) << when << ": " << word;
      EXPECT_TRUE(std::includes(expected_not_variables.begin(), expected_not_variables.end(), scoped.begin(), scoped.end()))
          << when << ": " << word;
      // The loaded files named outright (one URI no longer indexed) read
      // what asking of each file met reads.
      WorkspaceIndex::WordScope named = scope;
      named.loaded = nullptr;
      named.loaded_files = std::vector<std::string_view>{"file:///w/x.pl", "file:///w/gone/x.pl"};
      std::multiset<std::string> scoped_by_name;
      index.visit_symbols_by_word(
          word, false, named, [](std::string_view, std::uint8_t) { return true; },
          [&](const SymbolInPlace& s) { scoped_by_name.insert(std::string(s.name()) + "@" + std::string(s.uri())); });
      EXPECT_EQ(scoped_by_name, scoped) << when << ": " << word;
      // Another package's file is passed over (a "::" word is the whole
      // substring search).
      if (w.find("::") == std::string::npos) {
        EXPECT_FALSE(scoped.contains("new@file:///w/IO/Socket/INET.pm")) << when << ": " << word;
      }
    }
  };
  check("indexed");
  index.remove_file("file:///w/Nodes.pm");
  ASSERT_TRUE(index.index_file_with_generation("file:///w/Mojo/DOM.pm", "package Mojo::DOM;\nsub newer {}\nsub Nodes {}\n", 1));
  check("after a removal and a change");
  ASSERT_TRUE(index.index_file_with_generation("file:///w/Nodes.pm", files["file:///w/Nodes.pm"], 2));
  index.remove_file("file:///w/x.pl");
  check("after a file came back and another went");
}

// The ranked cut as the request side made it from the whole search: each
// symbol asked in search order with its name's class (0 equal, 1 prefix,
// 2 substring, 3 neither), at most `cap` asked per class, then a stable
// sort by class and the first `cap`.
std::vector<std::string> search_test_ranked_reference(const WorkspaceIndex& index, std::string_view query,
                                                      std::size_t cap) {
  if (cap == 0) return {};
  std::string q(query);
  while (!q.empty() && q.front() == ' ') q.erase(0, 1);
  while (!q.empty() && q.back() == ' ') q.pop_back();
  q = search_test_lower(q);
  const auto rank = [&](std::string_view name) {
    const std::string n = search_test_lower(name);
    return n == q ? 0 : n.starts_with(q) ? 1 : n.find(q) != std::string::npos ? 2 : 3;
  };
  std::size_t taken[4] = {};
  auto found = index.search_source_symbols(query, [&](std::string_view name, std::uint8_t) {
    const int c = rank(name);
    return taken[c] < cap && ++taken[c] > 0;
  });
  std::stable_sort(found.begin(), found.end(),
                   [&](const WorkspaceSymbol& a, const WorkspaceSymbol& b) { return rank(a.name) < rank(b.name); });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < found.size() && i < cap; ++i) out.push_back(found[i].name + "@" + found[i].uri);
  return out;
}

TEST(WorkspaceSearchFilter, RankedCutEqualsRankingTheWholeSearch) {
  WorkspaceIndex index;
  // Names equal to the query in either case, at a file's first symbol and
  // later; prefixes; substrings; matches by the qualified name alone
  // (Eta::Theta::run); more of each than the smaller caps hold.
  const std::map<std::string, std::string> files = {
      {"file:///w/A.pm", "package Alpha;\nsub nodes {}\nsub _nodes { }\nsub Node {}\nour $Tree;\nsub new {}\n1;\n"},
      {"file:///w/B.pm", "package Beta::Gamma;\nsub at {}\nsub ancestors {}\nmy %seen;\nsub new { }\nsub renew {}\n"},
      {"file:///w/C.pm", "package Gamma;\nsub Dumper {}\nsub new_tag {}\nsub NEW {}\nsub s {}\nsub S {}\n"},
      {"file:///w/D.pm", "package Delta;\nsub x9_y {}\nuse constant LIMIT => 3;\nsub Eta::Theta::run {}\n"
                         "sub Eta::Theta::walk {}\nsub Eta::Theta::theta {}\n"},
      {"file:///w/E.pm", "package node;\nsub alpha_nodes {}\nsub snode {}\nsub newer {}\nsub news {}\n"},
      {"file:///w/F.pm", "package Theta::Eta;\nsub theta_one {}\nsub Eta::Theta::jump {}\nsub one {}\n"},
  };
  for (const auto& [uri, text] : files) ASSERT_TRUE(index.index_file_with_generation(uri, text, 0));
  for (const char* query : {"node", "nodes", "new", " NEW ", "s", "S", "e", "a", "theta", "eta::theta", "::",
                            "alpha", "gamma", "zz", "", "  "})
    for (const std::size_t cap : {0, 1, 2, 3, 5, 200}) {
      std::vector<std::string> ranked;
      for (const auto& s : index.search_source_symbols_ranked(query, cap)) ranked.push_back(s.name + "@" + s.uri);
      EXPECT_EQ(ranked, search_test_ranked_reference(index, query, cap)) << "'" << query << "' cap " << cap;
    }
  // The whole records come out, not only their names.
  const auto exact = index.search_source_symbols_ranked("_nodes", 1);
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0], index.search_source_symbols("_nodes")[0]);
}

} // namespace
} // namespace vandrel::workspace
