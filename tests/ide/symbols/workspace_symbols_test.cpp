// Workspace-symbol matching and ordering, the open-document search (parsed
// documents by their tables, unparsed ones by the line scan) and resolve.
#include "ide/symbols/workspace_symbols.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

namespace vandrel::ide::symbols {
namespace {

// Tests how a query selects and orders symbol names, then how the same rules work in a search over
// open documents, and last how a chosen symbol is filled in from a symbol table. In the search, a
// document with a tree is answered from its declarations, and one without a tree from the line
// scan, which knows less. Ranges are zero-based lines and columns.
TEST(WorkspaceSymbolQuery, MatchesBySubsequenceIgnoringCase) {
  struct Case {
    const char* name;
    const char* query;
    bool matches;
  };
  // The query's letters must appear in order: "barfoo" fails "fb" because no b follows its f.
  // Blanks around the query are trimmed, so a query of blanks is an empty one and matches any
  // name.
  const Case cases[] = {
      {"Foo", "foo", true},   {"foobar", "foo", true}, {"xfoo", "foo", true},    {"f_o_o", "foo", true},
      {"bar", "foo", false},  {"foo_bar", "fb", true}, {"FooBar", "fb", true},   {"barfoo", "fb", false},
      {"FOO", " \tFOO ", true}, {"", "", true},        {"", "x", false},         {"anything", "   ", true},
      // whole characters: "é" is one, lower-cased from "É"
      {"Élan", "él", true},   {"\xC3\x89lan", "\xC3\xA9n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(matches_query(c.name, c.query), c.matches) << c.name << " / " << c.query;
}

TEST(WorkspaceSymbolQuery, OrdersByClassLengthAndBytes) {
  std::vector<std::string> names = {"f_o_o", "xfoo", "foobar", "Foo", "foo"};
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return compare_names_by_query(a, b, "foo") < 0; });
  // Whole-name matches come first, then names starting with the query, names containing it, and
  // names with its letters scattered.
  EXPECT_EQ(names, (std::vector<std::string>{"Foo", "foo", "foobar", "xfoo", "f_o_o"}));
  EXPECT_LT(compare_names_by_query("ab", "abc", "a"), 0);
  // With an empty query length still decides before bytes, so "zz" precedes "abc".
  EXPECT_LT(compare_names_by_query("zz", "abc", ""), 0);
  EXPECT_EQ(compare_names_by_query("same", "same", "s"), 0);
}

// `text` must stay declared before `outcome`. Members are initialised in that order, and `parse`
// reads the member because `t` has already been moved from.
struct Parsed {
  std::string text;
  parser::ParseOutcome outcome;
  explicit Parsed(std::string t) : text(std::move(t)), outcome(parser::parse(text)) {}
};

TEST(WorkspaceSymbolSearch, OpenDocumentsParsedThenScanned) {
  Parsed a("package P;\nsub foobar {}\nsub Foo {}\nsub xfoo {}\nsub bar {}\n");
  const std::string unparsed = "package Broken::foo;\nsub afoo {\n";
  // The document without a tree is put first on purpose of the check below: its matches must still
  // come last.
  const std::vector<OpenDocument> docs = {{"file:///u.pl", unparsed, nullptr, nullptr},
                                          {"file:///a.pm", a.text, &a.outcome.tree, nullptr}};
  const auto found = search_open_documents(docs, "foo");
  std::vector<std::string> names;
  for (const auto& s : found) names.push_back(s.name);
  // a case-sensitive shortlist must not hide Foo or xfoo; the scan comes last
  EXPECT_EQ(names, (std::vector<std::string>{"Foo", "foobar", "xfoo", "Broken::foo", "afoo"}));
  EXPECT_EQ(found[0].kind, 12u);
  EXPECT_EQ(found[0].container_name, "P");
  EXPECT_EQ(found[0].location.uri, "file:///a.pm");
  // A parsed sub's range covers the whole declaration, the 10 characters of `sub Foo {}`.
  EXPECT_EQ(found[0].location.range, (base::WireRange{{2, 0}, {2, 10}}));
  EXPECT_EQ(found[3].kind, 4u);
  EXPECT_FALSE(found[3].container_name);
  // The line scan gives the span of the name alone, columns 4 to 8 of `sub afoo {`.
  EXPECT_EQ(found[4].location.range, (base::WireRange{{1, 4}, {1, 8}}));
  EXPECT_TRUE(search_open_documents({}, "x").empty());
}

TEST(WorkspaceSymbolResolve, FillsDetailRangeAndContainer) {
  Parsed doc("package My::Pkg;\nsub foo { 1 }\nour $v;\nmy @list;\nuse constant PI => 3;\n");
  const auto table = semantic::SymbolExtractor::new_with_source(doc.text).extract(doc.outcome.tree);
  const auto foo = resolve_workspace_symbol(table, doc.text, "foo");
  ASSERT_TRUE(foo);
  EXPECT_EQ(foo->detail, "sub foo");
  EXPECT_EQ(foo->range, (base::WireRange{{1, 0}, {1, 13}}));
  EXPECT_EQ(foo->container_name, "My::Pkg");
  // Variables are looked up without their sigil, and the detail puts it back.
  EXPECT_EQ(resolve_workspace_symbol(table, doc.text, "v")->detail, "$v");
  EXPECT_EQ(resolve_workspace_symbol(table, doc.text, "list")->detail, "@list");
  EXPECT_EQ(resolve_workspace_symbol(table, doc.text, "My::Pkg")->detail, "package My::Pkg");
  EXPECT_FALSE(resolve_workspace_symbol(table, doc.text, "nope"));
}

} // namespace
} // namespace vandrel::ide::symbols
