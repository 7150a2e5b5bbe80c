// The symbol search, package members, folder ranking, the protocol forms of
// symbols and locations, and file ids, on a small workspace:
//   U/lib/Foo.pm  package Foo with $VERSION and sub hello
//   U/t/a.t       calls Foo::hello
#include "workspace/index/lsp_records.hpp"
#include "workspace/index/workspace_index.hpp"
#include "workspace/facts/identity.hpp"

#include "base/siphash.hpp"
#include "temp_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vandrel::workspace {
namespace {

// Both file URIs lie under this folder URI. The sources are handed to the index as strings, so
// none of these paths has to exist on disk.
constexpr const char* kFolder = "file:///U";
constexpr const char* kFoo = "file:///U/lib/Foo.pm";
constexpr const char* kTest = "file:///U/t/a.t";

// The fixture indexes two sources when it is constructed, so each test starts from its own fresh
// index. It uses EXPECT because ASSERT returns from the function, which a constructor does not
// allow.
struct W {
  WorkspaceIndex index;
  W() {
    index.set_workspace_folders({kFolder});
    EXPECT_TRUE(index.index_file_with_generation(kFoo, "package Foo;\nour $VERSION = '1.0';\nsub hello { return 1 }\n1;\n", 0));
    EXPECT_TRUE(index.index_file_with_generation(kTest, "use lib 'lib';\nFoo::hello();\n", 0));
  }
};

// Joins name and URI into one key, which makes comparisons independent of result order. Being a
// set, it also folds symbols of the same name in one file into one entry.
std::set<std::string> names(const std::vector<WorkspaceSymbol>& symbols) {
  std::set<std::string> out;
  for (const auto& s : symbols) out.insert(s.name + "@" + s.uri);
  return out;
}

TEST(WorkspaceExample, HelloInItsProtocolForm) {
  W w;
  const auto symbols = w.index.file_symbols(kFoo);
  const auto hello = std::find_if(symbols.begin(), symbols.end(), [](const auto& s) { return s.name == "hello"; });
  // Stops the test here, since the next step dereferences the iterator.
  ASSERT_NE(hello, symbols.end());
  const auto lsp = LspWorkspaceSymbol::from(*hello);
  EXPECT_EQ(lsp.name, "hello");
  // In the protocol's SymbolKind, 12 is Function and 13, expected for $VERSION below, is Variable.
  EXPECT_EQ(lsp.kind, 12u);
  EXPECT_EQ(lsp.location.uri, kFoo);
  EXPECT_EQ(lsp.location.range.start, (base::WirePosition{2, 0}));
  EXPECT_EQ(lsp.container_name, "Foo");
  EXPECT_EQ(lsp.workspace_folder_uri, kFolder);
  const auto version = std::find_if(symbols.begin(), symbols.end(), [](const auto& s) { return s.name == "$VERSION"; });
  ASSERT_NE(version, symbols.end());
  EXPECT_EQ(LspWorkspaceSymbol::from(*version).kind, 13u);
}

// The in-place reading of a file's symbols agrees with the copies, field by
// field and in order, a framework's generated accessor included; an unknown
// file visits nothing.
TEST(WorkspaceExample, FileSymbolsReadInPlaceMatchTheCopies) {
  W w;
  constexpr const char* kMoo = "file:///U/lib/Point.pm";
  // No sub named x is written; the accessor comes from Moo's has, which gives the loop a generated
  // symbol to compare.
  ASSERT_TRUE(w.index.index_file_with_generation(kMoo, "package Point;\nuse Moo;\nhas x => (is => 'ro');\nsub norm { my $self = shift; }\n1;\n", 0));
  for (const char* uri : {kFoo, kMoo}) {
    const auto copies = w.index.file_symbols(uri);
    std::vector<WorkspaceSymbol> read;
    w.index.visit_file_symbols(uri, [&](const SymbolInPlace& s) {
      WorkspaceSymbol r = s.copy();
      EXPECT_EQ(s.name(), r.name);
      EXPECT_EQ(s.uri(), r.uri);
      EXPECT_EQ(s.kind(), r.kind);
      EXPECT_EQ(s.range(), r.range);
      EXPECT_EQ(s.generated(), r.generated);
      // The move comes last because the checks above still read r.
      read.push_back(std::move(r));
    });
    // Comparing whole vectors also catches a skipped, repeated or reordered visit.
    EXPECT_EQ(read, copies) << uri;
  }
  const auto moo = w.index.file_symbols(kMoo);
  EXPECT_TRUE(std::any_of(moo.begin(), moo.end(), [](const WorkspaceSymbol& s) { return s.generated; }));
  int visited = 0;
  w.index.visit_file_symbols("file:///U/lib/None.pm", [&](const SymbolInPlace&) { ++visited; });
  EXPECT_EQ(visited, 0);
}

TEST(WorkspaceExample, QueriesAndRemoval) {
  W w;
  // Outer blanks and letter case do not matter. "foo::hel" is not part of the name hello, so it
  // can match only through the qualified name Foo::hello.
  for (const char* query : {"  HELL ", "foo::hel", "hello", "Hello"})
    EXPECT_EQ(names(w.index.search_source_symbols(query)), (std::set<std::string>{std::string("hello@") + kFoo}))
        << query;
  EXPECT_EQ(w.index.search_source_symbols(" ").size(), w.index.all_symbols().size()) << "a blank query matches all";
  EXPECT_EQ(names(w.index.get_package_members("Foo")),
            (std::set<std::string>{std::string("$VERSION@") + kFoo, std::string("hello@") + kFoo}));
  const auto refs = w.index.find_references("Foo::hello");
  EXPECT_TRUE(std::any_of(refs.begin(), refs.end(),
                          [](const Location& l) { return l.uri == kTest && l.range.start.line == 1; }));
  EXPECT_EQ(w.index.find_definition("Foo::hello")->range.start.line, 2u);
  // Removing the defining file must take its symbols and its definition along. The reference comes
  // from a.t, so it is checked only after that file is removed too.
  w.index.remove_file(kFoo);
  EXPECT_TRUE(w.index.search_source_symbols("hello").empty());
  EXPECT_FALSE(w.index.find_definition("Foo::hello"));
  w.index.remove_file(kTest);
  EXPECT_TRUE(w.index.find_references("Foo::hello").empty());
}

TEST(WorkspaceQueries, SearchMembersAndRanking) {
  WorkspaceIndex index;
  index.set_workspace_folders({"file:///a", "file:///b"});
  // Three packages whose names begin alike, with a sub x in both Foo and Foobar, so matching a
  // bare "Foo" prefix would give wrong members.
  ASSERT_TRUE(index.index_file_with_generation(
      "file:///a/x.pm", "package Foo;\nsub foobar {}\nsub x {}\npackage Foo::Bar;\nsub baz {}\npackage Foobar;\nsub x {}\n", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///b/y.pm", "sub MyFOO {}\nsub \xC3\x89T\xC3\x89 {}\n", 0));
  // x and baz are found through their qualified names, such as Foo::Bar::baz, while MyFOO matches
  // by its own name.
  EXPECT_EQ(names(index.search_source_symbols(" Foo ")),
            (std::set<std::string>{"Foo@file:///a/x.pm", "Foo::Bar@file:///a/x.pm", "Foobar@file:///a/x.pm",
                                   "foobar@file:///a/x.pm", "x@file:///a/x.pm", "baz@file:///a/x.pm",
                                   "MyFOO@file:///b/y.pm"}));
  // The query is the UTF-8 form of "été" and the sub is named "ÉTÉ".
  EXPECT_EQ(names(index.search_source_symbols("\xC3\xA9t\xC3\xA9")), (std::set<std::string>{"\xC3\x89T\xC3\x89@file:///b/y.pm"}))
      << "lower case beyond ASCII";
  // Foo's members: by container, and by qualified prefix (Foo::Bar::baz); never Foobar's.
  const auto members = index.get_package_members("Foo");
  EXPECT_EQ(names(members), (std::set<std::string>{"foobar@file:///a/x.pm", "x@file:///a/x.pm", "Foo::Bar@file:///a/x.pm",
                                                   "baz@file:///a/x.pm"}));
  EXPECT_EQ(members.size(), 4u) << "each symbol once";
  std::vector<std::string> ranked;
  // z.pl is not indexed; its URI only says that folder b comes first. Within a folder names sort
  // by byte, so "MyFOO" precedes the name starting with 0xC3.
  for (const auto& s : index.rank_symbols_by_folder(index.all_symbols(), "file:///b/z.pl")) ranked.push_back(s.name);
  // Guards the two element reads and the begin() + 2 below.
  ASSERT_GE(ranked.size(), 2u);
  EXPECT_EQ(ranked[0], "MyFOO");
  EXPECT_EQ(ranked[1], "\xC3\x89T\xC3\x89");
  EXPECT_TRUE(std::is_sorted(ranked.begin() + 2, ranked.end()));
}

TEST(LspRecords, KindTable) {
  // Each row pairs the index's kind byte with the protocol's number. Several bytes share one
  // number, for example 0, 1 and 2 all give 13, so the mapping cannot be reversed.
  const std::pair<std::uint8_t, std::uint32_t> rows[] = {{0, 13}, {1, 13}, {2, 13}, {3, 2},   {4, 5},   {5, 8},
                                                         {6, 12}, {7, 6},  {9, 14}, {10, 2}, {11, 12}, {12, 20},
                                                         {13, 23}, {14, 8}};
  // The cast makes a failure print a number, as a uint8_t would be streamed as a character.
  for (const auto& [byte, protocol] : rows) EXPECT_EQ(lsp_symbol_kind(byte), protocol) << int(byte);
}

TEST(LspRecords, LocationsAreAlwaysUris) {
  testing::TempTree t;
  // The file is really created, with a space in its name, so that one row holds an existing path
  // that needs escaping.
  t.write("My File.pm");
  const std::string existing = (t.root() / "My File.pm").string();
  // The wire form drops the first number of each position: {5, 1, 2} becomes {1, 2} and {9, 1, 6}
  // becomes {1, 6}.
  const IndexRange r{base::Position{5, 1, 2}, base::Position{9, 1, 6}};
  struct Row {
    std::string uri;
    std::optional<std::string> want;
  };
  // A URI passes unchanged and an absolute path becomes one, its space written as %20. A relative
  // path, or a URI with a raw space, yields no location.
  const Row rows[] = {
      {"file:///home/u/x.pl", "file:///home/u/x.pl"},
      {"/home/u/x.pl", "file:///home/u/x.pl"}, // a path never reaches the editor as it is
      {existing, "file://" + t.root().string() + "/My%20File.pm"},
      {"relative/none.pm", std::nullopt},
      {"file:///a b.pm", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto got = to_lsp_location(Location{row.uri, r});
    EXPECT_EQ(got ? std::optional<std::string>(got->uri) : std::nullopt, row.want) << row.uri;
    if (got) {
      EXPECT_EQ(got->range, (base::WireRange{{1, 2}, {1, 6}}));
    }
  }
}

TEST(FileIds, HashVectors) {
  // Fixed values catch a changed hash, which tests comparing ids only with each other would miss.
  EXPECT_EQ(hash_uri_to_file_id("file:///w/a.pl"), 0x007e907b97c1c1b4ULL);
  EXPECT_EQ(base::content_hash(""), 0x30406ea523c53defULL);
  EXPECT_EQ(base::content_hash("sub foo {}\n"), 0xf7130a73508dc7fbULL);
  // The fact identities built on that file id.
  const auto file = hash_uri_to_file_id("file:///w/a.pl");
  EXPECT_EQ(facts::identity_hash("entity", "main::foo", 0, 10, file), 0x2cbcd75eb8cbec34ULL);
  // This vector passes 0 as the file, so unlike the one above it does not depend on the URI hash.
  EXPECT_EQ(facts::identity_hash("ref-source", "foo", 0, 0, 0), 0xa64ddcdacec485fdULL);
}

} // namespace
} // namespace vandrel::workspace
