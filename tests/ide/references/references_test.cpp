// Find references: lexicals from their own scopes, subs only where a site
// resolves to the same package and name, each site once.
#include "ide/references/references.hpp"
#include "ide/navigation/navigation_test_support.hpp"

#include "base/rope.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vandrel::ide::references {
namespace {

using nav_test::describe_all;
using nav_test::ParsedDoc;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<std::string> references_at(const std::string& text, std::uint32_t line, std::uint32_t character,
                                       bool include_declaration) {
  const ParsedDoc doc("file:///w/t.pl", text);
  const navigation::NavigationDocument input{doc.uri, doc.text, &doc.tree};
  const ReferenceQuery query{include_declaration, 500};
  return describe_all(find_reference_locations(input, doc.offset(line, character), {}, query).locations, doc.uri);
}

// The references, declaration left out, at a position of `text`
// (file:///w/a.pl), indexed with the other files (URI, text).
std::vector<std::string> references_across(const std::vector<std::pair<std::string, std::string>>& others,
                                           const std::string& text, std::uint32_t line, std::uint32_t character) {
  workspace::WorkspaceIndex index;
  for (const auto& [uri, other] : others) EXPECT_TRUE(index.index_file_with_generation(uri, other, 1).has_value()) << uri;
  const ParsedDoc doc("file:///w/a.pl", text);
  EXPECT_TRUE(index.index_file_with_generation(doc.uri, doc.text, 1).has_value());
  const navigation::NavigationDocument input{doc.uri, doc.text, &doc.tree};
  navigation::NavigationServices services;
  services.index = &index;
  return describe_all(find_reference_locations(input, doc.offset(line, character), services, {false, 500}).locations,
                      doc.uri);
}

struct RefRow {
  const char* name;
  const char* text;
  std::uint32_t line, character;
  bool include_declaration;
  std::vector<std::string> expected;
};

TEST(References, Rows) {
  const std::vector<RefRow> rows = {
      {"lexical of one sub only", "sub a { my $x; $x }\nsub b { my $x; $x }\n", 0, 16, false, {"0:15-0:17"}},
      {"lexical with its declaration", "sub a { my $x; $x }\nsub b { my $x; $x }\n", 0, 16, true,
       {"0:11-0:13", "0:15-0:17"}},
      {"shadowing inner lexical is another variable", "my $v = 1;\n{ my $v = 2; print $v; }\nprint $v;\n", 2, 7, false,
       {"2:6-2:8"}},
      // Moo's `has fh` records an attribute around the whole statement; the
      // lexical inside its default is the innermost variable there (perl
      // prints 1 for `->new->fh`).
      {"lexical inside an attribute's default",
       "use Moo;\nhas fh => (is => \"ro\", default => sub { my $fh = 1; $fh });\n", 1, 44, true,
       {"1:43-1:46", "1:52-1:55"}},
      {"sub declaration only on request", "package Foo;\nsub run { 1 }\nFoo::run();\n", 2, 6, false, {"2:0-2:8"}},
      {"sub with its declaration", "package Foo;\nsub run { 1 }\nFoo::run();\n", 2, 6, true, {"1:4-1:7", "2:0-2:8"}},
      {"bare name in another package is another sub",
       "package Foo;\nsub run { 1 }\nrun();\npackage Bar;\nsub run { 2 }\nrun();\n", 2, 1, false, {"2:0-2:3"}},
      // `our` is a lexical alias: it outlives the `package` statement after
      // it, and a later `our` of the name makes another from there on
      // (Deparse: `keys(%A::M)` in T, then `$M{'z'}`, T's own).
      {"an our alias past a later package statement", "package A;\nour %M;\npackage T;\nsub f { keys %M }\nour %M;\nsub h { $M{z} }\n",
       3, 14, true, {"1:4-1:6", "3:13-3:15"}},
      {"a later our under another package is another variable",
       "package A;\nour %M;\npackage T;\nsub f { keys %M }\nour %M;\nsub h { $M{z} }\n", 5, 9, true,
       {"4:4-4:6", "5:8-5:10"}},
      {"our $x in Foo is $Foo::x", "package Foo;\nour $x = 1;\nsub f { my $x = 2; $x }\nsub g { $x }\npackage Bar;\nsub h { $Foo::x }\n",
       3, 9, true, {"1:4-1:6", "3:8-3:10", "5:8-5:15"}},
      // `local` gives Foo's variable a new value: it and the uses after it are
      // `@Foo::x` (perl -MO=Deparse,-p prints `local(@x)` and `@x` in Foo).
      {"local and the uses after it are the package variable's",
       "package Foo;\nour @x;\nsub f { local @x = (1); print @x; }\nsub g { { local @x; } $x[0] }\n", 1, 5, true,
       {"1:4-1:6", "2:14-2:16", "2:30-2:32", "3:16-3:18", "3:22-3:24"}},
      {"from a use after local", "package Foo;\nour @x;\nsub f { local @x = (1); print @x; }\n", 2, 31, false,
       {"2:14-2:16", "2:30-2:32"}},
      // An element, a slice and the last index name the array or the hash,
      // in code and in strings; `$x` is another variable.
      {"elements and slices of a package array",
       "package Foo;\nour (@x, $x, %x);\nprint $x[0], $#x, \"$x[1] @x[0,1] $x\", $x, $x{a}, @x{'b'}, @x;\n", 1, 6, false,
       {"2:6-2:8", "2:13-2:16", "2:19-2:21", "2:25-2:27", "2:58-2:60"}},
      {"elements and slices of a package hash",
       "package Foo;\nour (@x, $x, %x);\nprint $x[0], $#x, \"$x[1] @x[0,1] $x\", $x, $x{a}, @x{'b'}, @x;\n", 1, 14, false,
       {"2:42-2:44", "2:49-2:51"}},
      // The same for lexicals (perl -MO=Deparse,-p prints `$x[0], $#x,
      // "$x[1] @x[0, 1] $x"` for `my (@x, $x, %x)`), from the declaration
      // or from an element; in a pattern, `/$y[^ab]/` is `${y}[^ab]`.
      {"elements and slices of a lexical array",
       "my (@x, $x, %x);\nprint $x[0], $#x, \"$x[1] @x[0,1] $x\", $x, $x{a}, @x{'b'}, @x;\n", 0, 4, false,
       {"1:6-1:8", "1:13-1:16", "1:19-1:21", "1:25-1:27", "1:58-1:60"}},
      {"from an element and from the last index",
       "my (@x, $x, %x);\nprint $x[0], $#x, \"$x[1] @x[0,1] $x\", $x, $x{a}, @x{'b'}, @x;\n", 1, 7, true,
       {"0:4-0:6", "1:6-1:8", "1:13-1:16", "1:19-1:21", "1:25-1:27", "1:58-1:60"}},
      {"elements and slices of a lexical hash",
       "my (@x, $x, %x);\nprint $x[0], $#x, \"$x[1] @x[0,1] $x\", $x, $x{a}, @x{'b'}, @x;\n", 1, 43, true,
       {"0:12-0:14", "1:42-1:44", "1:49-1:51"}},
      {"the scalar of the name is another variable",
       "my (@x, $x, %x);\nprint $x[0], $#x, \"$x[1] @x[0,1] $x\", $x, $x{a}, @x{'b'}, @x;\n", 0, 8, false,
       {"1:33-1:35", "1:38-1:40"}},
      {"a scalar before a character class", "my $y;\nprint 'a' =~ /$y[^ab]/;\n", 0, 4, false, {"1:14-1:16"}},
      {"inside a body is not on the sub's name", "sub attr { ref $_[0] }\nattr();\n", 0, 12, true, {}},
      // The code references of a `use` list: perl -MO=Deparse,-p prints
      // `use overload ('bool', (\&bool), '0+', (\&bool))`; `\&boolean` is
      // another sub.
      {"code references in a use list",
       "package P;\nsub bool { 1 }\nuse overload 'bool' => \\&bool, '0+' => \\&P::bool, '\"\"' => \\&boolean;\n", 1, 5, true,
       {"1:4-1:8", "2:25-2:29", "2:44-2:48"}},
      // A call in a sub written in a `use` list: Deparse prints `pm(${$_[0];})`
      // for it, and the string `"P::pm"` calls nothing.
      {"a call in a sub of a use list",
       "package P;\nsub pm { 1 }\nuse overload q(\"\") => sub { P::pm ${ $_[0] } }, \"0+\" => sub { \"P::pm\" };\n", 1, 5,
       true, {"1:4-1:6", "2:31-2:33"}},
      // perl -MO=Deparse,-p prints `croak(("usage: $class->new_from_fd(FD)"))`:
      // the string calls nothing, and a word in it is no site of the call
      // around it; on `croak` itself its calls answer.
      {"a word in a call's string argument is no site of the call",
       "use Carp;\ncroak \"usage: $class->new_from_fd(FD)\";\ncroak 'x';\n", 1, 24, false, {}},
      {"the call's own name still answers",
       "use Carp;\ncroak \"usage: $class->new_from_fd(FD)\";\ncroak 'x';\n", 1, 2, false, {"1:0-1:5", "2:0-2:5"}},
      {"a word in a comment is no site of the sub around it",
       "sub host {\n  # use POSIX::uname() here\n  1;\n}\nhost();\n", 1, 20, false, {}},
      {"a method named with its class", "package A;\nsub m { 1 }\npackage B;\n$x->A::m();\n", 3, 8, false,
       {"3:4-3:8"}},
      // `print Foo::bar(), 1` calls the sub (Deparse,-p: `print(&Foo::bar(), 1)`);
      // `print Foo::bar (), 1` before the sub is compiled prints to the handle
      // `Foo::bar` (perl warns "print() on unopened filehandle bar"), after
      // it calls the sub.
      {"a word right before ( after print is a call",
       "print Foo::bar(), 1;\nprint Foo::bar (), 1;\npackage Foo;\nsub bar { 1 }\n", 3, 5, false, {"0:6-0:14"}},
      {"a word after print once its sub is compiled",
       "package Foo;\nsub bar { 1 }\npackage main;\nprint Foo::bar (), 1;\nprintf STDOUT Foo::bar, 1;\n", 1, 5, false,
       {"3:6-3:14", "4:14-4:22"}},
      // No `our`: `$Foo::x` is Foo's variable wherever it is written, and
      // `$x` where Foo is in effect (perl -MO=Deparse,-p prints `$x` in Foo
      // and `$Foo::x` in main for each).
      {"a package variable no our declares",
       "package Foo;\n$x = 1;\nprint $Foo::x, @Foo::x;\npackage main;\nprint $Foo::x, $x;\n", 2, 11, true,
       {"1:0-1:2", "2:6-2:13", "4:6-4:13"}},
      {"comments, POD and strings never count",
       "sub go { 1 }\ngo();\n# go()\nprint 'go';\n\n=pod\n\ngo()\n\n=cut\n&go;\n", 1, 0, false, {"1:0-1:2", "10:1-10:3"}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(references_at(row.text, row.line, row.character, row.include_declaration), row.expected) << row.name;
}

std::optional<std::string> read_text_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

// Debian's Mojolicious 9.31: every call line of `_nodes` and nothing else.
// A word in a comment or POD between statements is in no declaration, use
// or call (perl compiles none of it): nothing is listed, and the symbol
// table is not asked for. Inside a statement the table is read as before.
TEST(References, CommentsBetweenStatementsReadNoTable) {
  const std::string text = "package Foo;\n# run() is called below\nsub run {\n  # run again\n  1 }\nrun();\n\n"
                           "=head1 run\n\n=cut\n\n1;\n__END__\n\n=head2 run\n";
  struct Row {
    const char* name;
    std::uint32_t line, character;
    bool reads_table;
    std::optional<std::vector<std::string>> expected; // none: as the engine answers without the kept table
  };
  const std::vector<Row> rows = {
      {"comment before a sub", 1, 3, false, std::vector<std::string>{}},
      {"POD between statements", 7, 8, false, std::vector<std::string>{}},
      {"POD after __END__", 14, 8, false, std::vector<std::string>{}},
      {"a call", 5, 1, true, std::vector<std::string>{"2:4-2:7", "5:0-5:3"}},
      {"comment inside the sub", 3, 5, true, std::nullopt},
  };
  const ParsedDoc doc("file:///w/t.pl", text);
  const semantic::SymbolTable table = semantic::extract_symbols(doc.text, doc.tree);
  for (const auto& row : rows) {
    int asked = 0;
    navigation::NavigationDocument input{doc.uri, doc.text, &doc.tree};
    input.kept_parts = [&](bool) {
      ++asked;
      return navigation::KeptTreeParts{&table, nullptr, nullptr};
    };
    const auto found =
        describe_all(find_reference_locations(input, doc.offset(row.line, row.character), {}, {true, 500}).locations,
                     doc.uri);
    if (row.expected) {
      EXPECT_EQ(found, *row.expected) << row.name;
    }
    EXPECT_EQ(found, references_at(text, row.line, row.character, true)) << row.name;
    EXPECT_EQ(asked > 0, row.reads_table) << row.name;
  }
}

TEST(References, MojoDomNodesAndTree) {
  const auto text = read_text_file("/usr/share/perl5/Mojo/DOM.pm");
  if (!text || text->find("sub _nodes") == std::string::npos) GTEST_SKIP() << "Mojo/DOM.pm is not installed";
  const ParsedDoc doc("file:///usr/share/perl5/Mojo/DOM.pm", *text);
  const navigation::NavigationDocument input{doc.uri, doc.text, &doc.tree};
  const auto lines_of = [&](bool include_declaration) {
    std::vector<std::uint32_t> lines;
    for (const auto& l :
         find_reference_locations(input, doc.offset(59, 55), {}, ReferenceQuery{include_declaration, 500}).locations)
      lines.push_back(l.range.start.line);
    return lines;
  };
  const std::vector<std::uint32_t> calls = {17, 48, 50, 59, 67, 138, 155, 168, 208, 215, 247, 306, 332, 348, 353, 354, 359};
  EXPECT_THAT(lines_of(false), ElementsAreArray(calls));
  std::vector<std::uint32_t> with = calls;
  with.insert(std::lower_bound(with.begin(), with.end(), 271u), 271u);
  EXPECT_THAT(lines_of(true), ElementsAreArray(with));

  const auto tree = [&](bool include_declaration) {
    return describe_all(
        find_reference_locations(input, doc.offset(35, 15), {}, ReferenceQuery{include_declaration, 500}).locations,
        doc.uri);
  };
  EXPECT_THAT(tree(false), ElementsAre("35:14-35:19", "35:41-35:46"));
  EXPECT_THAT(tree(true), ElementsAre("34:5-34:10", "35:14-35:19", "35:41-35:46"));
}

// Services over `index` that find My::Util in the workspace's lib/.
navigation::NavigationServices my_util_services(const workspace::WorkspaceIndex& index) {
  navigation::NavigationServices services;
  services.index = &index;
  services.resolve_module_uri = [](std::string_view module, std::size_t) -> std::optional<std::string> {
    if (module == "My::Util") return "file:///w/lib/My/Util.pm";
    return std::nullopt;
  };
  return services;
}

// Many files in the name's lists, a third of them admitted for spelling the
// package yet holding no site of its sub (their own `trim`): the files come
// a page at a time, and every cap still gets the first sites of the whole
// answer, in URI order. Perl calls My::Util::trim from a file that says
// `use My::Util;` (a default export) or names it qualified, never from one
// that declares its own.
TEST(References, PagesOfFilesUnderEveryCap) {
  workspace::WorkspaceIndex index;
  const std::string util = "package My::Util;\nuse Exporter 'import';\nour @EXPORT = ('trim');\nsub trim { 1 }\n1;\n";
  ASSERT_TRUE(index.index_file_with_generation("file:///w/lib/My/Util.pm", util, 1).has_value());
  std::vector<std::string> expected{"1:0-1:4"};
  for (int i = 0; i < 30; ++i) {
    const std::string uri = "file:///w/bin/f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".pl";
    std::string text;
    switch (i % 3) {
      case 0:
        text = "use My::Util;\ntrim();\n";
        expected.push_back(uri + "@1:0-1:4");
        break;
      case 1: text = "# My::Util is not loaded here\nsub trim { 0 }\ntrim();\n"; break;
      default:
        text = "My::Util::trim(1);\n";
        expected.push_back(uri + "@0:0-0:14");
    }
    ASSERT_TRUE(index.index_file_with_generation(uri, text, 1).has_value()) << uri;
  }
  const ParsedDoc doc("file:///w/bin/0.pl", "use My::Util;\ntrim();\n");
  const navigation::NavigationDocument input{doc.uri, doc.text, &doc.tree};
  const navigation::NavigationServices services = my_util_services(index);
  const auto refs = [&](std::size_t cap) {
    return describe_all(find_reference_locations(input, doc.offset(1, 1), services, {false, cap}).locations, doc.uri);
  };
  ASSERT_EQ(refs(500), expected);
  for (std::size_t cap = 1; cap < expected.size(); ++cap)
    EXPECT_EQ(refs(cap), std::vector<std::string>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(cap)))
        << "cap " << cap;
}

// The caller's line starts place the file's own sites as a scan of the
// text would: CR LF and a lone CR end lines, columns count UTF-16 units.
TEST(References, CallerLineStartsPlaceSitesAsAScanWould) {
  const ParsedDoc doc("file:///w/t.pl", "sub f { 1 }\r\nprint \"\xC3\xA9\xF0\x9F\x98\x80\"; f();\rf();\n");
  const std::vector<std::string> expected{"0:4-0:5", "1:13-1:14", "2:0-2:1"};
  navigation::NavigationDocument input{doc.uri, doc.text, &doc.tree};
  const ReferenceQuery query{true, 500};
  EXPECT_EQ(describe_all(find_reference_locations(input, doc.offset(2, 0), {}, query).locations, doc.uri), expected);
  const std::vector<std::size_t> starts = base::Rope(doc.text).line_starts();
  input.line_starts = &starts;
  EXPECT_EQ(describe_all(find_reference_locations(input, doc.offset(2, 0), {}, query).locations, doc.uri), expected);
}

} // namespace
} // namespace vandrel::ide::references

#include "workspace/index/workspace_index.hpp"

namespace vandrel::ide::references {
namespace {

// `sub Dh::new` declares Dh's sub wherever it stands, so `Dh->new` and
// `Dh::new()` are its sites (perl -e 'package Other; sub Dh::new { "dh" }
// package main; print Dh->new, Dh::new()' prints dhdh); `Other->new` is
// another package's method, which perl cannot find.
TEST(References, SubDeclaredUnderAQualifiedName) {
  const char* text = "package Other;\nsub Dh::new { 1 }\npackage main;\nDh->new;\nDh::new();\nOther->new;\n";
  const std::vector<RefRow> rows = {
      {"from the declaration", text, 1, 9, true, {"1:8-1:11", "3:4-3:7", "4:0-4:7"}},
      {"from the method call", text, 3, 5, false, {"3:4-3:7", "4:0-4:7"}},
      {"from the function call", text, 4, 4, true, {"1:8-1:11", "3:4-3:7", "4:0-4:7"}},
      {"another package's method is none of them", text, 5, 8, false, {"5:7-5:10"}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(references_at(row.text, row.line, row.character, row.include_declaration), row.expected) << row.name;
}

// `sub ::top` is main's `top` (Deparse: `sub top` in package main, and
// `top();` for each call), declared in any package.
TEST(References, SubDeclaredUnderTheMainPrefix) {
  const char* text = "package Other;\nsub ::top { 1 }\npackage main;\ntop();\n::top();\nmain::top();\n";
  const std::vector<RefRow> rows = {
      {"from the declaration", text, 1, 7, true, {"1:6-1:9", "3:0-3:3", "4:0-4:5", "5:0-5:9"}},
      {"from the bare call", text, 3, 1, false, {"3:0-3:3", "4:0-4:5", "5:0-5:9"}},
      {"from the ::top call", text, 4, 3, true, {"1:6-1:9", "3:0-3:3", "4:0-4:5", "5:0-5:9"}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(references_at(row.text, row.line, row.character, row.include_declaration), row.expected) << row.name;
}

// An `our` in another file aliases the variable of the package in force
// where it stands, past the `package` statements after it, and one inside
// a sub binds that sub's uses: perl -MO=Deparse,-p of the other file prints
// `keys(%A::M)`, `$A::y + $A::M{'x'}`, then `$M{'z'}` and `untie(%M)`
// under T's own `our %M`.
TEST(References, OurAliasInAnotherFile) {
  const std::string other_uri = "file:///w/lib/T.pm";
  const std::string other = "package T;\npackage\n  A;\nour %M;\npackage T;\nsub f { return keys %M }\n"
                            "sub g { package A; our $y; package T; return $y + $M{x} }\nour %M;\nsub h { return $M{z} }\n"
                            "untie %M;\n1;\n";
  const std::string own = "package A;\nour %M;\nour $y;\n1;\n";
  // The other file's `our` of it is a site as well (a rename edits it).
  EXPECT_THAT(references_across({{other_uri, other}}, own, 1, 5),
              ElementsAre(other_uri + "@3:4-3:6", other_uri + "@5:20-5:22", other_uri + "@6:50-6:52"));
  EXPECT_THAT(references_across({{other_uri, other}}, own, 2, 5), ElementsAre(other_uri + "@6:45-6:47"));
  // T's own `%M` from a file in T: the uses after T's `our`, none of A's.
  EXPECT_THAT(references_across({{other_uri, other}}, "package T;\nour %M;\n1;\n", 1, 5),
              ElementsAre(other_uri + "@7:4-7:6", other_uri + "@8:15-8:17", other_uri + "@9:6-9:8"));
}

// A class importing the sub has it as a method: `Al->mk`, `__PACKAGE__->mk`
// and `$self->mk` in Al call Ex's `mk` (perl prints m1m2m3); Other's own
// `mk` is another sub, and `Other->mk` its call.
TEST(References, MethodCallsThroughAnImport) {
  const std::string al_uri = "file:///w/lib/Al.pm";
  const std::string al = "package Al;\nuse Ex qw(mk);\n__PACKAGE__->mk(1);\n"
                         "sub f { my $self = shift; return $self->mk(2) . Al->mk(3) }\n1;\n";
  const std::string other_uri = "file:///w/lib/Other.pm";
  const std::string other = "package Other;\nuse Ex ();\nsub mk { 0 }\nOther->mk;\n1;\n";
  const std::string ex = "package Ex;\nuse Exporter 'import';\nour @EXPORT_OK = qw(mk);\nsub mk { \"m$_[1]\" }\n1;\n";
  EXPECT_THAT(references_across({{al_uri, al}, {other_uri, other}}, ex, 3, 5),
              ElementsAre(al_uri + "@2:13-2:15", al_uri + "@3:40-3:42", al_uri + "@3:52-3:54"));
  // A script naming only the importing class and a subclass of it (perl
  // prints "m4m5"), asked from the module or from a call in the importer.
  const std::string bl_uri = "file:///w/lib/Bl.pm";
  const std::string bl = "package Bl;\nuse parent -norequire, q(Al);\n1;\n";
  const std::string x_uri = "file:///w/bin/x.pl";
  const std::string x = "use lib q(lib);\nuse Al;\nuse Bl;\nprint Al->mk(4), Bl->mk(5), \"\\n\";\n";
  EXPECT_THAT(references_across({{al_uri, al}, {other_uri, other}, {bl_uri, bl}, {x_uri, x}}, ex, 3, 5),
              ElementsAre(x_uri + "@3:10-3:12", x_uri + "@3:21-3:23", al_uri + "@2:13-2:15", al_uri + "@3:40-3:42",
                          al_uri + "@3:52-3:54"));
  const std::string ex_uri = "file:///w/lib/Ex.pm";
  const std::vector<std::string> from_importer{"2:13-2:15", "3:40-3:42", "3:52-3:54", x_uri + "@3:10-3:12",
                                               x_uri + "@3:21-3:23"};
  EXPECT_THAT(references_across({{ex_uri, ex}, {other_uri, other}, {bl_uri, bl}, {x_uri, x}}, al, 3, 41),
              ElementsAreArray(from_importer));
}

// Other files through the index: the key's sites there, none of another
// package's same-named sub, and the definition engine lands on the sub.
TEST(References, AcrossIndexedFiles) {
  workspace::WorkspaceIndex index;
  const std::string util_uri = "file:///w/lib/My/Util.pm";
  const std::string util = "package My::Util;\nuse Exporter 'import';\nour @EXPORT_OK = ('trim');\nsub trim { 1 }\n1;\n";
  const std::string other_uri = "file:///w/lib/Other.pm";
  const std::string other = "package Other;\nsub trim { 2 }\ntrim();\n1;\n";
  const std::string user_uri = "file:///w/bin/two.pl";
  const std::string user = "use My::Util qw(trim);\nprint trim();\nMy::Util::trim();\n";
  ASSERT_TRUE(index.index_file_with_generation(util_uri, util, 1).has_value());
  ASSERT_TRUE(index.index_file_with_generation(other_uri, other, 1).has_value());
  ASSERT_TRUE(index.index_file_with_generation(user_uri, user, 1).has_value());

  const ParsedDoc doc("file:///w/bin/one.pl", "use My::Util qw(trim);\ntrim();\n");
  const navigation::NavigationDocument input{doc.uri, doc.text, &doc.tree};
  navigation::NavigationServices services;
  services.index = &index;
  EXPECT_THAT(describe_all(navigation::find_definition_locations(input, doc.offset(1, 1), services).locations, doc.uri),
              ElementsAre(util_uri + "@3:4-3:8"));
  const auto refs = describe_all(find_reference_locations(input, doc.offset(1, 1), services, {false, 500}).locations,
                                 doc.uri);
  EXPECT_THAT(refs, ElementsAre("1:0-1:4", user_uri + "@1:6-1:10", user_uri + "@2:0-2:14"));
}

// A method's sites in other files by what is written before the name:
// `Other->trim` and `Other::trim()` call Other's sub whatever the file
// mentions, `My::Util->trim`, `My::Util::trim()` and `$self->trim` inside
// `package My::Util` call this one.
TEST(References, OtherFilesByWhatPrecedesTheName) {
  workspace::WorkspaceIndex index;
  const std::string mixed_uri = "file:///w/bin/mixed.pl";
  const std::string mixed = "use My::Util;\nOther->trim;\nOther::trim();\nMy::Util->trim;\nMy::Util::trim();\n";
  const std::string others_uri = "file:///w/bin/others.pl";
  const std::string others = "# My::Util\nOther->trim;\nOther::trim();\n";
  const std::string same_uri = "file:///w/lib/My/Util/More.pm";
  const std::string same = "package My::Util;\nsub more { my $self = shift; $self->trim }\n1;\n";
  for (const auto& [uri, text] : {std::pair{mixed_uri, mixed}, {others_uri, others}, {same_uri, same}})
    ASSERT_TRUE(index.index_file_with_generation(uri, text, 1).has_value());
  const ParsedDoc doc("file:///w/lib/My/Util.pm", "package My::Util;\nsub trim { 1 }\n1;\n");
  ASSERT_TRUE(index.index_file_with_generation(doc.uri, doc.text, 1).has_value());
  const navigation::NavigationDocument input{doc.uri, doc.text, &doc.tree};
  navigation::NavigationServices services;
  services.index = &index;
  EXPECT_THAT(describe_all(find_reference_locations(input, doc.offset(1, 5), services, {false, 500}).locations, doc.uri),
              ElementsAre(mixed_uri + "@3:10-3:14", mixed_uri + "@4:0-4:14", same_uri + "@1:36-1:40"));
}

// `print Foo::bar(), 1` in another file calls the sub, and so does
// `print Foo::bar (), 1` after `use Foo` compiled it; without that it is
// the handle `Foo::bar` (perl warns "print() on unopened filehandle bar").
TEST(References, OtherFilesPrintingACall) {
  const std::string used_uri = "file:///w/bin/used.pl";
  const std::string bare_uri = "file:///w/bin/bare.pl";
  EXPECT_THAT(references_across({{used_uri, "use Foo;\nprint Foo::bar (), 1;\n"},
                                 {bare_uri, "print Foo::bar (), 1;\nprint Foo::bar(), 2;\nsay Foo::bar;\n"}},
                                "package Foo;\nsub bar { 1 }\n1;\n", 1, 5),
              ElementsAre(bare_uri + "@1:6-1:14", used_uri + "@1:6-1:14"));
}

// A package array's uses in another file, read back from the index: the
// element, the last index and the names inside a string, never the scalar
// of the same name (perl -MO=Deparse,-p shows `$Foo::x[0]` and
// `$#Foo::x` as the array's, `"$Foo::x"` as the scalar's).
// The references, declaration left out, at column 5 of `line` of
// lib/Foo.pm (`text`), with lib/Bar.pm (`user`) indexed.
std::vector<std::string> references_from_foo(const std::string& user, const std::string& text, std::uint32_t line) {
  workspace::WorkspaceIndex index;
  EXPECT_TRUE(index.index_file_with_generation("file:///w/lib/Bar.pm", user, 1).has_value());
  const ParsedDoc doc("file:///w/lib/Foo.pm", text);
  const navigation::NavigationDocument input{doc.uri, doc.text, &doc.tree};
  navigation::NavigationServices services;
  services.index = &index;
  return describe_all(find_reference_locations(input, doc.offset(line, 5), services, {false, 500}).locations, doc.uri);
}

TEST(References, PackageArrayAcrossIndexedFiles) {
  const std::string user_uri = "file:///w/lib/Bar.pm";
  const std::string user =
      "package Bar;\nprint \"@Foo::x $Foo::x[0] $Foo::x\", $Foo::x[1], $#Foo::x, $Foo::x;\npackage Foo;\nprint $x[2], $x;\n";
  const auto at = [&](std::uint32_t line) {
    return references_from_foo(user, "package Foo;\nour @x;\nour $x;\n1;\n", line);
  };
  EXPECT_THAT(at(1), ElementsAre(user_uri + "@1:7-1:14", user_uri + "@1:15-1:22", user_uri + "@1:36-1:43",
                                 user_uri + "@1:48-1:56", user_uri + "@3:6-3:8"));
  EXPECT_THAT(at(2), ElementsAre(user_uri + "@1:26-1:33", user_uri + "@1:58-1:65", user_uri + "@3:13-3:15"));
}

// In code a subscript may follow a line end or a comment: `$Foo::h\n {a}`
// is `%Foo::h`'s element; in a string `"$Foo::h {a}"` is the scalar and
// text (perl -MO=Deparse,-p prints `exists $Foo::h{'a'}` and
// `"$Foo::h {a}"`).
TEST(References, PackageHashSubscriptAfterALineEnd) {
  const std::string user_uri = "file:///w/lib/Bar.pm";
  const std::string user = "package Bar;\nprint exists $Foo::h\n  {a}, \"$Foo::h {a}\", $Foo::h # c\n  {b};\n";
  const auto at = [&](std::uint32_t line) {
    return references_from_foo(user, "package Foo;\nour %h;\nour $h;\nprint $h\n  {c}, \"$h {c}\";\n1;\n", line);
  };
  EXPECT_THAT(at(1), ElementsAre(user_uri + "@1:13-1:20", user_uri + "@2:22-2:29", "3:6-3:8"));
  EXPECT_THAT(at(2), ElementsAre(user_uri + "@2:8-2:15", "4:8-4:10"));
}

// A package scalar's uses in files that never name its package: none
// (perl -e 'package Other; $x = 1; print "$Other::x [$Foo::x]"' prints
// "1 []"), while a file that names it counts, whatever package is in
// effect.
TEST(References, PackageScalarOnlyWhereItsPackageIsNamed) {
  workspace::WorkspaceIndex index;
  const std::string named_uri = "file:///w/q.pl";
  ASSERT_TRUE(index.index_file_with_generation("file:///w/o.pl", "package Other;\nprint $x;\n", 1).has_value());
  ASSERT_TRUE(index.index_file_with_generation("file:///w/m.pl", "print $x;\n", 1).has_value());
  ASSERT_TRUE(index.index_file_with_generation(named_uri, "package Other;\nprint $Foo::x, $x;\n", 1).has_value());
  const ParsedDoc doc("file:///w/lib/Foo.pm", "package Foo;\nour $x;\n1;\n");
  const navigation::NavigationDocument input{doc.uri, doc.text, &doc.tree};
  navigation::NavigationServices services;
  services.index = &index;
  EXPECT_THAT(describe_all(find_reference_locations(input, doc.offset(1, 5), services, {false, 500}).locations, doc.uri),
              ElementsAre(named_uri + "@1:6-1:13"));
}

// A sub named as one of perl's own functions: a bare `close FH` is perl's
// close (perl -e 'sub close { print "mine" } close STDOUT' prints nothing),
// `&close`, `main::close` and `->close` call the sub, and so does a bare call
// once `use subs` imports it; `print` stays perl's own even then. Rows
// decided by running each file's calls under perl.
TEST(References, SubsNamedAsPerlsFunctions) {
  const char* text = "sub close { 1 }\nclose STDOUT;\n&close(1);\nmain::close(1);\nmain->close;\nclose(STDERR);\n";
  const std::vector<RefRow> rows = {
      {"only the calls that reach the sub", text, 0, 5, false, {"2:1-2:6", "3:0-3:11", "4:6-4:11"}},
      {"perl's close has no sub sites", text, 1, 1, true, {}},
      {"use subs makes bare calls the sub's",
       "use subs qw(close);\nsub close { 1 }\nclose(STDOUT);\n&close(1);\n", 1, 5, false, {"2:0-2:5", "3:1-3:6"}},
      // perl -MO=Deparse,-p: `main::close('STDOUT')` for both spellings.
      {"use subs makes a bare call without parentheses the sub's too",
       "use subs qw(close);\nsub close { 1 }\nclose STDOUT;\nclose(STDOUT);\n", 1, 5, false, {"2:0-2:5", "3:0-3:5"}},
      // `use subs` in Foo: `Foo::close('STDOUT')` there, `CORE::close(STDOUT)` in main.
      {"use subs holds in its own package only",
       "package Foo;\nuse subs 'close';\nsub close { 1 }\nclose STDOUT;\npackage main;\nclose STDOUT;\n", 2, 5, false,
       {"3:0-3:5"}},
      // A module's import list: `main::close('STDOUT')` both times, and
      // each prints the module sub's "mine".
      {"an imported close from its bare call", "use My::IO qw(close);\nclose STDOUT;\nclose(STDERR);\n", 1, 1, false,
       {"1:0-1:5", "2:0-2:5"}},
      {"print is never overridden", "use subs 'print';\nsub print { 1 }\nprint 1;\n&print(1);\n", 1, 5, false,
       {"3:1-3:6"}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(references_at(row.text, row.line, row.character, row.include_declaration), row.expected) << row.name;

  // Another file of the same package: its bare `close` is perl's unless it
  // says `use subs`.
  const std::string plain_uri = "file:///w/plain.pl";
  const std::string subs_uri = "file:///w/subs.pl";
  EXPECT_THAT(references_across({{plain_uri, "close STDOUT;\n&close(2);\n"},
                                 {subs_uri, "use subs 'close';\nclose(STDOUT);\n"}},
                                "sub close { 1 }\n&close(1);\n", 0, 5),
              ElementsAre("1:1-1:6", plain_uri + "@1:1-1:6", subs_uri + "@1:0-1:5"));
}

// A sub the package declares after the `use` importing its name replaces
// the import (perl warns "Subroutine floor redefined"): `use POSIX
// qw(floor); sub floor { "mine" } print floor(2.5), POSIX::floor(2.5)`
// prints "mine2"; declared before the `use`, the import replaces it and
// `floor(2.5)` prints 2. Sub::Exporter's `-setup` list names the package's
// own exports (perl -MO=Deparse,-p: `f(2)` calls `P::f`, which returns 1).
TEST(References, OwnSubAfterAnImportOfItsName) {
  const std::vector<RefRow> rows = {
      {"declared after the use", "use POSIX qw(floor);\nsub floor { 'mine' }\nprint floor(2.5), POSIX::floor(2.5);\n", 1,
       5, false, {"2:6-2:11"}},
      {"from the call", "use POSIX qw(floor);\nsub floor { 'mine' }\nprint floor(2.5), POSIX::floor(2.5);\n", 2, 7,
       true, {"1:4-1:9", "2:6-2:11"}},
      {"declared before the use", "sub floor { 'mine' }\nuse POSIX qw(floor);\nprint floor(2.5);\n", 0, 5, false, {}},
      {"a Sub::Exporter export list",
       "package P;\nuse Sub::Exporter::Progressive -setup => { exports => [qw(f)] };\nsub f { 1 }\nsub g { f(2) }\n", 2,
       4, false, {"3:8-3:9"}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(references_at(row.text, row.line, row.character, row.include_declaration), row.expected) << row.name;
}

// Scripts each declaring a `usage` of their own are two programs: the
// other one's calls are its own sub's (perl runs each file alone).
TEST(References, AnotherScriptsSubOfMain) {
  const std::string caller_uri = "file:///w/caller.pl";
  EXPECT_THAT(references_across({{"file:///w/other.pl", "sub usage { 2 }\nusage();\n"},
                                 {caller_uri, "require 'a.pl';\nusage();\n"}},
                                "sub usage { 1 }\nusage();\n", 0, 5),
              ElementsAre("1:0-1:5", caller_uri + "@1:0-1:5"));
}

// Other files are visited in URI order and dropped once the cap is full;
// the time budget ends the visit early with what the file's own sites and
// the files already read gave.
TEST(References, CapAndDeadlineAcrossFiles) {
  workspace::WorkspaceIndex index;
  const std::string util = "package My::Util;\nuse Exporter 'import';\nour @EXPORT_OK = ('trim');\nsub trim { 1 }\n1;\n";
  ASSERT_TRUE(index.index_file_with_generation("file:///w/lib/My/Util.pm", util, 1).has_value());
  for (const char* name : {"u1", "u2", "u3"})
    ASSERT_TRUE(index
                    .index_file_with_generation(std::string("file:///w/bin/") + name + ".pl",
                                                "use My::Util qw(trim);\ntrim();\ntrim(1);\n", 1)
                    .has_value());
  const ParsedDoc doc("file:///w/bin/one.pl", "use My::Util qw(trim);\ntrim();\n");
  const navigation::NavigationDocument input{doc.uri, doc.text, &doc.tree};
  navigation::NavigationServices services;
  services.index = &index;
  const auto refs = [&](ReferenceQuery query) {
    auto answer = find_reference_locations(input, doc.offset(1, 1), services, query);
    return std::pair{describe_all(answer.locations, doc.uri), answer.deadline_exceeded};
  };
  const auto [all, all_late] = refs({false, 500});
  EXPECT_THAT(all, ElementsAre("1:0-1:4", "file:///w/bin/u1.pl@1:0-1:4", "file:///w/bin/u1.pl@2:0-2:4",
                               "file:///w/bin/u2.pl@1:0-1:4", "file:///w/bin/u2.pl@2:0-2:4",
                               "file:///w/bin/u3.pl@1:0-1:4", "file:///w/bin/u3.pl@2:0-2:4"));
  EXPECT_FALSE(all_late);
  EXPECT_EQ(refs({false, 4}).first, std::vector<std::string>(all.begin(), all.begin() + 4)) << "the first four in order";
  ReferenceQuery generous{false, 500};
  generous.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  EXPECT_EQ(refs(generous), std::pair(all, false));
  ReferenceQuery spent{false, 500};
  spent.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(refs(spent), std::pair(std::vector<std::string>{"1:0-1:4"}, true))
      << "the file's own sites only: no other file was read in time";
}

// A sub a bare `use Module;` exports by default is searched under its
// qualified and its bare name at once; a small cap reads the files a few at
// a time and still gives the first sites of the whole answer.
TEST(References, DefaultExportsUnderASmallCap) {
  workspace::WorkspaceIndex index;
  const std::string util = "package My::Util;\nuse Exporter 'import';\nour @EXPORT = ('trim');\nsub trim { 1 }\n1;\n";
  ASSERT_TRUE(index.index_file_with_generation("file:///w/lib/My/Util.pm", util, 1).has_value());
  const char* users[] = {"a", "b", "c", "d", "e", "f"};
  for (std::size_t i = 0; i < std::size(users); ++i) {
    // Every other file calls it qualified as well; one defines its own trim.
    std::string text = i == 3 ? "sub trim { 2 }\ntrim();\n" : "use My::Util;\ntrim();\n";
    if (i % 2 == 0) text += "My::Util::trim();\n";
    ASSERT_TRUE(index.index_file_with_generation(std::string("file:///w/bin/") + users[i] + ".pl", text, 1).has_value());
  }
  const ParsedDoc doc("file:///w/bin/0.pl", "use My::Util;\ntrim();\n");
  const navigation::NavigationDocument input{doc.uri, doc.text, &doc.tree};
  const navigation::NavigationServices services = my_util_services(index);
  const auto refs = [&](std::size_t cap) {
    return describe_all(find_reference_locations(input, doc.offset(1, 1), services, {false, cap}).locations, doc.uri);
  };
  const auto all = refs(500);
  EXPECT_THAT(all, ElementsAre("1:0-1:4", "file:///w/bin/a.pl@1:0-1:4", "file:///w/bin/a.pl@2:0-2:14",
                               "file:///w/bin/b.pl@1:0-1:4", "file:///w/bin/c.pl@1:0-1:4", "file:///w/bin/c.pl@2:0-2:14",
                               "file:///w/bin/e.pl@1:0-1:4", "file:///w/bin/e.pl@2:0-2:14", "file:///w/bin/f.pl@1:0-1:4"));
  for (std::size_t cap = 1; cap < all.size(); ++cap)
    EXPECT_EQ(refs(cap), std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cap)))
        << "cap " << cap;
}

// Every use perl compiles against the same package variable or sub, in
// phase blocks of other files too, whichever use the request starts from.
// Expected from perl -MO=Deparse,-p: `%A::P` in A::B and A::C, `$P{x}`
// (so `%A::P`) in A's BEGIN; `WSA()`, `\&WSA` and `K::WSA` in the BEGIN,
// INIT, CHECK, UNITCHECK and END blocks are `K::WSA`, while M's bare
// `WSA()` is `M::WSA`; `$::x` and `local $::x` are `$main::x`, and Q's
// bare `$x` is `$Q::x`.
TEST(References, PhaseBlocksAndQualifiedStartsAcrossFiles) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"file:///w/lib/A.pm", "package A;\nour %P;\nBEGIN { $P{x} = 1 }\n1;\n"},
      {"file:///w/lib/A/B.pm", "package A::B;\nuse A;\nsub g { $A::P{z} }\nBEGIN { $A::P{x} = 1 }\n1;\n"},
      {"file:///w/lib/A/C.pm", "package A::C;\nsub f { $A::P{y} }\n1;\n"},
      {"file:///w/lib/K.pm", "package K;\nsub WSA { 1 }\n1;\n"},
      {"file:///w/lib/K/L.pm", "package K;\nuse K;\nBEGIN { my $x = WSA(); }\nINIT { my $r = \\&WSA; }\nEND { K::WSA() }\n1;\n"},
      {"file:///w/lib/M.pm", "package M;\nuse K;\nBEGIN { my $r = \\&K::WSA; K::WSA(); }\nCHECK { K::WSA }\n"
                             "UNITCHECK { &K::WSA }\nEND { WSA() }\nsub WSA { 2 }\n1;\n"},
      {"file:///w/bin/s.pl", "our $x = 1;\nsub f { local $::x = 2; print $main::x }\nBEGIN { $main::x = 0 }\n"},
      {"file:///w/lib/Q.pm", "package Q;\nEND { print $main::x, $::x }\nsub g { local $main::x; $x }\n1;\n"},
  };
  workspace::WorkspaceIndex index;
  for (const auto& [uri, text] : files) ASSERT_TRUE(index.index_file_with_generation(uri, text, 1).has_value()) << uri;
  navigation::NavigationServices services;
  services.index = &index;
  const auto refs = [&](std::size_t file, std::uint32_t line, std::uint32_t character, bool include_declaration) {
    const ParsedDoc doc(files[file].first, files[file].second);
    const navigation::NavigationDocument input{doc.uri, doc.text, &doc.tree};
    return describe_all(
        find_reference_locations(input, doc.offset(line, character), services, {include_declaration, 500}).locations,
        "");
  };
  const std::string a = "file:///w/lib/A.pm@", b = "file:///w/lib/A/B.pm@", c = "file:///w/lib/A/C.pm@";
  const std::vector<std::string> hash = {a + "1:4-1:6",  a + "2:8-2:10", b + "2:8-2:13", b + "3:8-3:13",
                                         c + "1:8-1:13"};
  const std::vector<std::string> hash_uses(hash.begin() + 1, hash.end());
  const std::string k = "file:///w/lib/K.pm@", l = "file:///w/lib/K/L.pm@", m = "file:///w/lib/M.pm@";
  const std::vector<std::string> sub = {k + "1:4-1:7",   l + "2:16-2:19", l + "3:17-3:20", l + "4:6-4:12",
                                        m + "2:18-2:24", m + "2:26-2:32", m + "3:8-3:14",  m + "4:13-4:19"};
  const std::string s = "file:///w/bin/s.pl@", q = "file:///w/lib/Q.pm@";
  const std::vector<std::string> main_x = {s + "0:4-0:6",   s + "1:14-1:18", s + "1:30-1:38", s + "2:8-2:16",
                                           q + "1:12-1:20", q + "1:22-1:26", q + "2:14-2:22"};
  struct Row {
    const char* name;
    std::size_t file;
    std::uint32_t line, character;
    bool include_declaration;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"hash from its declaration", 0, 1, 5, true, hash},
      {"hash from an unqualified use in its BEGIN block", 0, 2, 9, true, hash},
      {"hash from a qualified use in another file", 2, 1, 11, true, hash},
      {"hash from a qualified use in another file's BEGIN block", 1, 3, 11, true, hash},
      {"hash uses alone from another file", 2, 1, 11, false, hash_uses},
      {"sub from its declaration", 3, 1, 5, true, sub},
      {"sub from a bare call in its package's BEGIN block elsewhere", 4, 2, 17, true, sub},
      {"sub from a code reference in an INIT block", 4, 3, 18, true, sub},
      {"sub from a qualified call in a CHECK block", 5, 3, 12, true, sub},
      {"the other package's sub of the name", 5, 5, 7, false, {m + "5:6-5:9"}},
      {"main's scalar from its declaration", 6, 0, 5, true, main_x},
      {"main's scalar from local $::x", 6, 1, 16, true, main_x},
      {"main's scalar from $::x in another package's END block", 7, 1, 24, true, main_x},
      {"main's scalar from local $main::x", 7, 2, 19, true, main_x},
      {"the package's own scalar of the name", 7, 2, 25, false, {q + "2:24-2:26"}},
  };
  for (const Row& row : rows)
    EXPECT_THAT(refs(row.file, row.line, row.character, row.include_declaration), ElementsAreArray(row.expected))
        << row.name;
}

} // namespace
} // namespace vandrel::ide::references

namespace vandrel::ide::references {
namespace {

// A bare word without parentheses is a call where perl knows the sub when
// it compiles the word (declared, predeclared or imported before it), else
// a string; a hash key, a `=>` left side, a class before `->` or `::`, a
// handle and a label are never calls. Expected from perl -MO=Deparse,-p:
// `(my $y = helper())` after `sub helper`, `(my $y = 'helper')` before it,
// `$h{'helper'}`, `('helper', 1)`, `'Foo'->new` for `Foo::->new`.
TEST(References, BareWordsPerlCallsInTheFile) {
  const std::vector<RefRow> rows = {
      {"after the declaration", "package K;\nsub helper { 1 }\nmy $y = helper;\nhelper if $y;\n", 1, 5, false,
       {"2:8-2:14", "3:0-3:6"}},
      {"before the declaration it is a string", "my $y = helper;\nsub helper { 1 }\nmy $z = helper;\n", 1, 5, false,
       {"2:8-2:14"}},
      {"a forward declaration makes it a call", "sub helper;\nmy $y = helper;\nsub helper { 1 }\n", 2, 5, false,
       {"1:8-1:14"}},
      {"a constant sub in an expression", "sub WSA () { 10 }\nmy $x = WSA + 1;\nmy @l = (WSA, -WSA);\n", 0, 5, false,
       {"1:8-1:11", "2:9-2:12", "2:15-2:18"}},
      {"hash keys and fat commas are strings",
       "sub helper { 1 }\nmy %h = (helper => 1);\nmy $v = $h{helper} + $h{ helper };\nmy $r = {};\n"
       "print $r->{helper}, @h{helper};\n",
       0, 5, false, {}},
      {"classes, handles and labels are no calls",
       "sub Foo { 1 }\nFoo::->new;\nmy $c = Foo::;\nopen(my $fh, '<', $0);\nLOOP: { last LOOP }\nrequire Foo;\n", 0, 5,
       false, {}},
      {"another package's bare word is a string", "package K;\nsub helper { 1 }\npackage main;\nmy $x = helper;\n", 1, 5,
       false, {}},
      {"from the bare word itself", "sub WSA () { 10 }\nmy $x = WSA;\nprint WSA;\n", 1, 9, true,
       {"0:4-0:7", "1:8-1:11", "2:6-2:9"}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(references_at(row.text, row.line, row.character, row.include_declaration), row.expected) << row.name;
}

// In other files a bare word is the module's sub after the `use` importing
// it (by default through `@EXPORT`, or named in the list); before that
// `use`, or in a file that imports nothing of it, perl reads a string.
TEST(References, BareWordsImportedByUse) {
  const std::string module = "package K;\nuse Exporter qw(import);\nour @EXPORT = qw(WSA);\nour @EXPORT_OK = qw(OK);\n"
                             "sub WSA () { 10 }\nsub OK () { 2 }\n1;\n";
  const std::string by_default = "file:///w/default.pl", listed = "file:///w/listed.pl", none = "file:///w/none.pl",
                    indented = "file:///w/indented.pl";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"file:///w/lib/K.pm", module},
      {by_default, "my $p = WSA;\nuse K;\nmy $x = WSA;\nprint STDOUT WSA, OK;\nmy %h = (WSA => 1);\n"
                   "print $h{WSA}, $x->{WSA}, @h{WSA};\n"},
      {listed, "use K qw(OK WSA);\nmy $x = WSA + OK;\n"},
      {none, "use K ();\nmy $x = WSA;\n"},
      {indented, "{\n  use K qw(WSA);\n  print WSA;\n}\n"},
  };
  workspace::WorkspaceIndex index;
  for (const auto& [uri, text] : files) ASSERT_TRUE(index.index_file_with_generation(uri, text, 1).has_value()) << uri;
  navigation::NavigationServices services;
  services.index = &index;
  const ParsedDoc doc(files[0].first, files[0].second);
  const navigation::NavigationDocument input{doc.uri, doc.text, &doc.tree};
  const auto refs = [&](std::uint32_t line, std::uint32_t character) {
    return describe_all(find_reference_locations(input, doc.offset(line, character), services, {false, 500}).locations,
                        "");
  };
  EXPECT_THAT(refs(4, 5), ElementsAre(by_default + "@2:8-2:11", by_default + "@3:13-3:16", indented + "@2:8-2:11",
                                      listed + "@1:8-1:11"));
  EXPECT_THAT(refs(5, 5), ElementsAre(listed + "@1:14-1:16"));
}

} // namespace
} // namespace vandrel::ide::references
