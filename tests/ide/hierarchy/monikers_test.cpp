// Monikers: identifier, uniqueness and kind of the symbol under the cursor.
#include "ide/hierarchy/monikers.hpp"

#include <gtest/gtest.h>

#include <string>

#include "parser/parse.hpp"

namespace vandrel::ide::hierarchy {
namespace {

TEST(Monikers, ByDeclarationExportAndImport) {
  const std::string text =
      "package Foo::Bar;\nuse parent -norequire, 'Base::Class';\nour @EXPORT_OK = qw(baz);\nsub baz { 1 }\n"
      "sub quux { 1 }\nour $v = 1;\npackage main;\nmy $x = 1;\nsub local_sub { 1 }\n";
  const auto parsed = parser::parse(text);
  struct Case {
    const char* at; // the cursor goes one byte into the first occurrence
    // The whole list is compared in order, so a row pins which moniker comes first as well as
    // which ones exist.
    std::vector<Moniker> expected;
  };
  // `baz` and `quux` share a package, but only `baz` stands in `@EXPORT_OK`, so it is "global" and
  // "export" while `quux` stays "project" and "local".
  const Case cases[] = {
      {"baz {", {{"Foo.Bar.baz", "global", "export"}, {"Base.Class.baz", "global", "local"}}},
      {"quux", {{"Foo.Bar.quux", "project", "local"}, {"Base.Class.quux", "global", "local"}}},
      {"$v", {{"Foo.Bar.v", "project", "local"}, {"$v", "document", "local"}}},
      {"$x", {{"main.x", "document", "local"}}},
      {"local_sub", {{"main.local_sub", "document", "local"}, {"Base.Class.local_sub", "global", "local"}}},
      {"\n1;", {}},
  };
  for (const auto& c : cases) {
    const std::size_t at = text.find(c.at);
    if (at == std::string::npos) continue;
    // One byte in moves past the sigil of `$v` and `$x`, and lands inside the word for the subs.
    EXPECT_EQ(monikers_at(text, parsed.tree, at + 1), c.expected) << c.at;
  }
}

TEST(Monikers, ExportListsPerlReads) {
  struct Case {
    const char* text;
    bool exported;
  };
  // The name has to match a whole list entry: `ff` does not export `f`. The array's name counts
  // too, so the same `qw(f)` in `@list` exports nothing.
  const Case cases[] = {
      {"our @EXPORT = qw(f g);", true},
      {"@EXPORT_OK = ('f');", true},
      {"our @EXPORT_OK = ('g', 'f');", true},
      {"push @EXPORT_OK, 'f';", true},
      {"BEGIN { our @EXPORT = qw(f) }", true},
      {"our @EXPORT = qw(ff);", false},
      {"my @list = qw(f);", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parser::parse(c.text);
    EXPECT_EQ(is_symbol_exported(parsed.tree, "f"), c.exported) << c.text;
  }
}

TEST(Monikers, ImportedFunction) {
  const std::string text = "use List::Util qw(max);\nprint max(1, 2);\n";
  const auto parsed = parser::parse(text);
  // Searching for `max(` with its parenthesis skips the `max)` of the import list, so the cursor
  // is on the call.
  const auto m = monikers_at(text, parsed.tree, text.find("max(") + 1);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].kind, "import");
  EXPECT_EQ(m[1], (Moniker{"List.Util.max", "global", "export"}));
}

} // namespace
} // namespace vandrel::ide::hierarchy
