// The symbol search, the package-member query and the package-name query
// read from filters and sorted lists the index keeps as files come, change
// and go: each must answer exactly what a walk over every symbol answers,
// in the order it documents.
#include "workspace/index/search_filter.hpp"
#include "workspace/index/workspace_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vandrel::workspace {
namespace {

using namespace std::string_literals;

// ASCII folding plus the two capitals the fixture spells outside ASCII.
std::string lookup_test_lower(std::string_view text) {
  // substr clamps at the end of the text, so a lone last byte matches neither two-byte capital and
  // falls through to tolower. The extra ++i steps over the second byte of a matched capital;
  // without it that byte would be emitted again.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "\xC3\x89") { // É
      out += "\xC3\xA9";
      ++i;
    } else if (text.substr(i, 2) == "\xC3\x9C") { // Ü
      out += "\xC3\xBC";
      ++i;
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
  }
  return out;
}

// A NUL is not whitespace, so a query such as "nodes\0" keeps its NUL here and is dealt with by
// the search walk.
std::string lookup_test_trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// The start byte tells apart symbols of one name in one file, and "-" marks a symbol without a
// qualified name.
std::string lookup_test_key(const WorkspaceSymbol& s) {
  return s.name + "|" + s.qualified_name.value_or("-") + "@" + s.uri + ":" + std::to_string(s.range.start.byte);
}

// Keeps the order of its input, so comparing two key lists also compares the order of the answers.
std::vector<std::string> lookup_test_keys(const std::vector<WorkspaceSymbol>& symbols) {
  std::vector<std::string> out;
  for (const auto& s : symbols) out.push_back(lookup_test_key(s));
  return out;
}

// Every symbol, file by file in URI order, each file's in its own order.
std::vector<WorkspaceSymbol> lookup_test_all_by_uri(const WorkspaceIndex& index) {
  auto all = index.all_symbols();
  // Only the URI is compared, so the sort must be stable: symbols of one file are all ties and
  // would otherwise lose their order.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.uri < b.uri; });
  return all;
}

// The reference answer for the search: a folded substring match on the name or the qualified name.
// A query of blanks trims to the empty string, which find locates at 0 in every name, so it
// returns every symbol, while a query holding a NUL returns none.
std::multiset<std::string> lookup_test_search_walk(const WorkspaceIndex& index, std::string_view query) {
  const std::string q = lookup_test_lower(lookup_test_trim(query));
  std::multiset<std::string> out;
  if (q.find('\0') != std::string::npos) return out;
  for (const auto& s : index.all_symbols()) {
    if (lookup_test_lower(s.name).find(q) != std::string::npos ||
        (s.qualified_name && lookup_test_lower(*s.qualified_name).find(q) != std::string::npos))
      out.insert(lookup_test_key(s));
  }
  return out;
}

// A symbol belongs to a package by its container or by its qualified name, and is listed once even
// if both match. The "::" added to the prefix keeps Alpha from claiming Alphabet::x, yet lets it
// claim Alpha::Beta::deep.
std::vector<std::string> lookup_test_members_walk(const WorkspaceIndex& index, const std::string& package) {
  std::vector<std::string> out;
  for (const auto& s : lookup_test_all_by_uri(index))
    if ((s.container_name && *s.container_name == package) ||
        (s.qualified_name && s.qualified_name->starts_with(package + "::")))
      out.push_back(lookup_test_key(s));
  return out;
}

std::vector<std::string> lookup_test_packages_walk(const WorkspaceIndex& index, std::string_view prefix) {
  auto all = lookup_test_all_by_uri(index);
  // Sorting by name on top of the URI order, again stably, gives the order the package query must
  // match: name, then URI, then place in the file.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<std::string> out;
  for (const auto& s : all)
    if (s.kind == 3 && s.name.starts_with(prefix)) out.push_back(lookup_test_key(s));
  return out;
}

// The s suffix matters for the entries with a NUL: a plain literal would end at that byte, turning
// "a\0b" into "a". The one- and two-byte entries ask for less than a run of three bytes.
const std::vector<std::string> kLookupSearches = {
    "nod", "PRINT", "rint", "pri", "alpha::b", "a::b", "::", "ga", "$tr", "fé", "éc", "ÉCLA", "caf", "é",
    "foo'bar", "'b", "bar::q", "zz", "zzz", "  nodes  ", "", "   ", "a\0b"s, "\0"s, "nodes\0"s, "x9_"};
// Holds near misses on purpose: "Beta:" and "alpha" resemble fixture packages without naming one,
// and Foo'Bar stands beside Foo::Bar.
const std::vector<std::string> kLookupPackages = {
    "Alpha", "Alpha::Beta", "Beta", "Beta::Gamma", "Beta::Gamma::Delta", "Gamma", "Caf\xC3\xA9", "Foo'Bar",
    "Foo::Bar", "Foo", "Zeta", "", "Beta:", "::", "alpha", "Al\0"s, "Nowhere"};
// "Caf\xC3" ends in the middle of the two-byte é. Prefixes are compared as bytes, so it must still
// find the package whose name goes on with \xA9.
const std::vector<std::string> kLookupPrefixes = {
    "", "A", "Alpha", "Alpha::", "B", "Beta", "Beta::Gamma", "Caf", "Caf\xC3", "Caf\xC3\xA9", "Foo'", "Foo::",
    "Z", "a", " ", "Beta\0"s, "\0"s, "Nowhere"};

// Compares each query with its walk for the index's present state; `when` names the stage in
// failure messages. Call it after every change, since the walks read the same index and need no
// expected lists.
void lookup_test_check(const WorkspaceIndex& index, const char* when) {
  EXPECT_EQ(index.counts().symbols, index.all_symbols().size()) << when;
  for (const auto& query : kLookupSearches) {
    // Search order is left open, so both sides become multisets, which still catch a symbol
    // returned twice or missed once. The member and package queries below are compared as lists,
    // order included.
    const auto found = lookup_test_keys(index.search_source_symbols(query));
    EXPECT_EQ(std::multiset<std::string>(found.begin(), found.end()), lookup_test_search_walk(index, query))
        << when << ": search " << query;
  }
  for (const auto& package : kLookupPackages)
    EXPECT_EQ(lookup_test_keys(index.get_package_members(package)), lookup_test_members_walk(index, package))
        << when << ": members of " << package;
  for (const auto& prefix : kLookupPrefixes) {
    EXPECT_EQ(lookup_test_keys(index.package_symbols_with_prefix(prefix)), lookup_test_packages_walk(index, prefix))
        << when << ": packages from " << prefix;
    std::vector<WorkspaceSymbol> visited;
    // The visiting form must yield the same symbols in the same order as the form that returns a
    // list.
    index.visit_packages_with_prefix(prefix, [&](const SymbolInPlace& symbol) { visited.push_back(symbol.copy()); });
    EXPECT_EQ(lookup_test_keys(visited), lookup_test_packages_walk(index, prefix))
        << when << ": packages visited from " << prefix;
  }
}

TEST(IndexLookups, AnswerWhatAWalkOverEverySymbolAnswers) {
  WorkspaceIndex index;
  // The literal before "clair" is split because a hex escape takes in every hex digit that
  // follows, and c is one.
  const std::map<std::string, std::string> files = {
      {"file:///w/A.pm", "package Alpha;\nsub nodes {}\nsub print_all {}\npackage Alpha::Beta;\nsub deep {}\n1;\n"},
      {"file:///w/B.pm", "package Beta::Gamma;\nsub at {}\nsub Beta::other {}\nour $Tree;\nmy %seen;\n"},
      {"file:///w/C.pm",
       "use utf8;\npackage Caf\xC3\xA9;\nsub \xC3\xA9lan {}\nsub \xC3\x89" "clair {}\npackage Beta;\nsub Alpha::injected {}\n"},
      {"file:///w/D.pm", "package Foo'Bar;\nsub quux {}\npackage Beta;\nsub printer {}\nsub x9_y {}\n"},
      {"file:///w/E.pm", "package Beta;\nsub again {}\npackage Alpha;\nsub more {}\n"},
  };
  // Not in URI order, so that neither the map nor the search list is.
  for (const char* uri : {"file:///w/D.pm", "file:///w/A.pm", "file:///w/E.pm", "file:///w/C.pm", "file:///w/B.pm"})
    ASSERT_TRUE(index.index_file_with_generation(uri, files.at(uri), 0));
  // The fixture holds what the table asks about.
  ASSERT_FALSE(index.package_symbols_with_prefix("Caf\xC3\xA9").empty());
  // C.pm, D.pm and E.pm each declare Beta, so equal names meet across files and the URI has to
  // decide their order.
  ASSERT_GE(index.package_symbols_with_prefix("Beta").size(), 3u);
  lookup_test_check(index, "indexed");

  // Other packages in a file; a file gone (the last search slot takes its place).
  ASSERT_TRUE(index.index_file_with_generation(
      "file:///w/B.pm", "package Zeta;\nsub at {}\npackage Beta::Gamma::Delta;\nsub deeper {}\nsub Foo::Bar::x {}\n", 1));
  // Alpha must not vanish with A.pm: E.pm still declares it, and C.pm still defines
  // Alpha::injected.
  index.remove_file("file:///w/A.pm");
  lookup_test_check(index, "after a change and a removal");

  index.remove_file("file:///w/C.pm");
  ASSERT_TRUE(index.index_file_with_generation("file:///w/A.pm", files.at("file:///w/A.pm"), 2));
  // E.pm gives up both its packages, so of the files left only D.pm declares Beta and only A.pm
  // declares Alpha.
  ASSERT_TRUE(index.index_file_with_generation("file:///w/E.pm", "sub main_only {}\n", 2));
  lookup_test_check(index, "after another removal, a return and a file without packages");

  // C.pm is already gone, so this also removes a file the index does not hold; the counts must
  // still end at zero.
  for (const auto& [uri, text] : files) index.remove_file(uri);
  for (const auto& prefix : kLookupPrefixes) EXPECT_TRUE(index.package_symbols_with_prefix(prefix).empty()) << prefix;
  for (const auto& package : kLookupPackages) EXPECT_TRUE(index.get_package_members(package).empty()) << package;
  EXPECT_EQ(index.counts().symbols, 0u);
}

TEST(WorkspaceSearchFilter, TriplesTurnAwayQueriesWhosePairsAreAllThere) {
  // For "odo", the pair od comes from nodes and do from dom, but the three bytes never stand
  // together. Pairs alone would admit it.
  const SearchFilter filter = SearchFilter::of("mojo::dom::at\0_nodes\0"s);
  // Every pair of these is in the text, but not every run of three bytes.
  for (const char* absent : {"m:a", "o:d", "odo", "dod"})
    EXPECT_FALSE(SearchFilterQuery(absent).admits(filter)) << absent;
  // Refusing one of these would lose a real match, as each is in the text.
  for (const char* present : {"o::d", "m::a", "nodes", "dom::at"})
    EXPECT_TRUE(SearchFilterQuery(present).admits(filter)) << present;
}

// Readers of the three queries while files are indexed, changed and
// removed: each answer holds only what it asks for (run under
// ThreadSanitizer for the locking).
TEST(IndexLookupsThreaded, QueriesWhileFilesComeAndGo) {
  WorkspaceIndex index;
  const std::vector<std::string> versions = {"package Beta;\nsub print_it {}\npackage Beta::Inner;\nsub deep {}\n",
                                             "package Alpha;\nsub Beta::pried {}\nsub other {}\n",
                                             "package Bravo;\nsub prime {}\n"};
  std::thread writer([&] {
    // Four files and three versions share no factor, so each file meets every version: f0 gets
    // versions 0, 1 and 2 in rounds 0, 4 and 8. Rounds 6, 13, 20 and so on remove a file instead.
    // The round serves as generation, so it rises for every file.
    for (int round = 0; round < 60; ++round) {
      const std::string uri = "file:///w/f" + std::to_string(round % 4) + ".pm";
      if (round % 7 == 6) index.remove_file(uri);
      else (void)index.index_file_with_generation(uri, versions[static_cast<std::size_t>(round) % versions.size()],
                                                  static_cast<std::uint32_t>(round));
    }
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      // What is indexed at any moment depends on timing, so the readers check only that each
      // symbol returned fits the query, never how many there are. Each version has one sub with
      // "pri" in its name: print_it, pried or prime.
      for (int i = 0; i < 60; ++i) {
        for (const auto& s : index.search_source_symbols("pri"))
          EXPECT_TRUE(lookup_test_lower(s.name).find("pri") != std::string::npos ||
                      lookup_test_lower(s.qualified_name.value_or("")).find("pri") != std::string::npos)
              << s.name;
        for (const auto& s : index.get_package_members("Beta"))
          EXPECT_TRUE(s.container_name == "Beta" || s.qualified_name.value_or("").starts_with("Beta::")) << s.name;
        for (const auto& s : index.package_symbols_with_prefix("B")) {
          EXPECT_EQ(s.kind, 3) << s.name;
          EXPECT_TRUE(s.name.starts_with("B")) << s.name;
        }
      }
    });
  // Every thread uses the index by reference and must be joined before it goes out of scope;
  // destroying a std::thread that is still joinable ends the program.
  writer.join();
  for (auto& t : readers) t.join();
}

} // namespace
} // namespace vandrel::workspace
