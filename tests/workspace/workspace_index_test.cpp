#include "workspace/coordinator/index_coordinator.hpp"
#include "workspace/index/workspace_index.hpp"

#include "base/uri_key.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <stdexcept>
#include <string>
#include <vector>

namespace vandrel::workspace {
namespace {

TEST(WorkspaceIndex, FilesAreAttributedToTheLongestContainingFolder) {
  WorkspaceIndex index;
  index.set_workspace_folders({"file:///w/a", "file:///w/a/sub", "file:///w"});
  ASSERT_TRUE(index.index_file_with_generation("file:///w/a/x.pm", "1;", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///w/a/sub/y.pm", "1;", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///w/ab/z.pm", "1;", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///elsewhere/q.pm", "1;", 0));
  EXPECT_EQ(index.file("file:///w/a/x.pm")->folder_uri, "file:///w/a");
  EXPECT_EQ(index.file("file:///w/a/sub/y.pm")->folder_uri, "file:///w/a/sub");
  EXPECT_EQ(index.file("file:///w/ab/z.pm")->folder_uri, "file:///w");
  EXPECT_EQ(index.file("file:///elsewhere/q.pm")->folder_uri, std::nullopt);
  EXPECT_EQ(index.files_in_folder("file:///w/a"), std::vector<std::string>{"file:///w/a/x.pm"});
}

TEST(WorkspaceIndex, KeysNormaliseHostTrimAndDriveLetter) {
  WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation(" file://localhost/w/a.pm ", "1;", 0));
  EXPECT_TRUE(index.contains("file:///w/a.pm"));
  ASSERT_TRUE(index.index_file_with_generation("file:///C:/w/b.pm", "1;", 0));
  EXPECT_TRUE(index.contains("file:///c:/w/b.pm"));
  index.remove_file("file:///c:/w/b.pm");
  index.remove_file("file:///w/a.pm");
  EXPECT_EQ(index.counts().files, 0u);
  index.remove_file("file:///never/there.pm"); // no failure
}

// A lent tree of the same text indexes exactly what parsing the text does.
TEST(WorkspaceIndex, ALentTreeIndexesLikeTheTextsOwnParse) {
  const std::string text = "package P;\nuse Q::R;\nour $v = 1;\nsub f { my ($a) = @_; g($a); $v }\n";
  const auto tree = parser::parse(text).tree;
  WorkspaceIndex parsed, lent;
  ASSERT_TRUE(parsed.index_file_with_generation("file:///w/p.pm", text, 1));
  ASSERT_TRUE(lent.index_file_with_generation("file:///w/p.pm", text, 1, &tree));
  EXPECT_EQ(lent.file_symbols("file:///w/p.pm"), parsed.file_symbols("file:///w/p.pm"));
  EXPECT_EQ(lent.find_references("g"), parsed.find_references("g"));
  EXPECT_EQ(lent.find_dependents("Q::R"), parsed.find_dependents("Q::R"));
  EXPECT_FALSE(lent.file_symbols("file:///w/p.pm").empty());
  EXPECT_EQ(lent.find_dependents("Q::R").size(), 1u);
}

TEST(WorkspaceIndex, AnEmptyUriIsRefused) {
  WorkspaceIndex index;
  EXPECT_FALSE(index.index_file_with_generation("   ", "1;", 0));
}

// "name|qualified|container|kind" per symbol.
std::vector<std::string> symbol_lines(const WorkspaceIndex& index, std::string_view uri) {
  std::vector<std::string> out;
  for (const auto& s : index.file_symbols(uri))
    out.push_back(s.name + "|" + s.qualified_name.value_or("-") + "|" + s.container_name.value_or("-") + "|" +
                  std::to_string(s.kind));
  return out;
}

std::vector<std::string> uris_of(const std::vector<Location>& locations) {
  std::vector<std::string> out;
  for (const auto& l : locations) out.push_back(l.uri + ":" + std::to_string(l.range.start.line));
  return out;
}

using Lines = std::vector<std::string>;

TEST(WorkspaceIndex, SymbolsCarrySigilsPackagesAndLexicalScope) {
  WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation("file:///w/a.pm",
                                               "package Foo;\nmy $x;\nour @list;\nsub bar { 1 }\nuse constant PI => 3;\n",
                                               0));
  EXPECT_EQ(symbol_lines(index, "file:///w/a.pm"),
            (Lines{"Foo|Foo|-|3", "$x|-|Foo|0", "@list|Foo::list|Foo|1", "bar|Foo::bar|Foo|6", "PI|Foo::PI|Foo|9"}));
  const auto symbols = index.file_symbols("file:///w/a.pm");
  EXPECT_EQ(symbols[1].range.start, (base::Position{16, 1, 3})) << "a variable's range is its name";
  EXPECT_EQ(symbols[1].range.end, (base::Position{18, 1, 5}));
  // Declarations are also recorded as references of kind Definition.
  const auto file = index.file("file:///w/a.pm");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->references.at("$x").front().kind, ReferenceKind::Definition);
  EXPECT_TRUE(index.has_symbols());
  EXPECT_EQ(index.all_symbols().size(), 5u);
}

// perl installs `has`'s accessors in the class's stash (`Foo->can('x')`),
// so they are the package's methods, listed at their statement among the
// subs in source order; without an accessor framework `has` is a call.
TEST(WorkspaceIndex, GeneratedAccessorsAreMethodsOfTheirPackage) {
  WorkspaceIndex index;
  const std::string text =
      "package Foo;\nuse Mojo::Base -base;\nsub first { 1 }\nhas x => sub { 1 };\nhas [qw(a b)];\nsub last { 1 }\n"
      "package Bar;\nuse Moo;\nhas y => (is => 'rw', predicate => 1, clearer => 'forget');\n"
      "package Baz;\nhas z => 1;\n";
  ASSERT_TRUE(index.index_file_with_generation("file:///w/g.pm", text, 0));
  EXPECT_EQ(symbol_lines(index, "file:///w/g.pm"),
            (Lines{"Foo|Foo|-|3", "first|Foo::first|Foo|6", "x|Foo::x|Foo|7", "a|Foo::a|Foo|7", "b|Foo::b|Foo|7",
                   "last|Foo::last|Foo|6", "Bar|Bar|-|3", "y|Bar::y|Bar|7", "has_y|Bar::has_y|Bar|7",
                   "forget|Bar::forget|Bar|7", "Baz|Baz|-|3"}));
  const auto symbols = index.file_symbols("file:///w/g.pm");
  EXPECT_FALSE(symbols[1].generated);
  EXPECT_TRUE(symbols[2].generated);
  // the range is the whole statement, which holds the default sub
  EXPECT_EQ(symbols[2].range.start, (base::Position{51, 3, 0}));
  EXPECT_EQ(symbols[2].range.end, (base::Position{69, 3, 18}));
  EXPECT_EQ(index.find_definition("Foo::b")->range.start.line, 4u);
  const auto found = index.search_source_symbols("forg");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].container_name, "Bar");
}

TEST(WorkspaceIndex, GenerationsOfUnchangedAndChangedTexts) {
  WorkspaceIndex index;
  const char* u = "file:///w/g.pm";
  ASSERT_TRUE(index.index_file_with_generation(u, "sub f {}", 5));
  ASSERT_TRUE(index.index_file_with_generation(u, "sub f {}", 3));
  EXPECT_EQ(index.file(u)->generation, 5u) << "an unchanged text keeps the larger generation";
  ASSERT_TRUE(index.index_file_with_generation(u, "sub g {}", 2));
  EXPECT_EQ(index.file(u)->generation, 2u) << "a changed text stores the given one";
  EXPECT_EQ(symbol_lines(index, u), Lines{"g|main::g|main|6"});
  EXPECT_FALSE(index.find_definition("f")) << "the old symbol left the global map";
  EXPECT_TRUE(index.find_definition("main::g"));
  EXPECT_EQ(index.document_store().get_text(u), "sub g {}");
}

TEST(WorkspaceIndex, ReindexingUnderAnotherFormOfTheKeyLeavesNoStaleReferences) {
  WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation("file:///C:/w/x.pm", "old_call();\n", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///c:/w/x.pm", "new_call();\n", 0));
  EXPECT_EQ(index.counts().files, 1u);
  EXPECT_TRUE(index.find_references("old_call").empty());
  EXPECT_EQ(index.find_references("new_call").size(), 1u);
}

TEST(WorkspaceIndex, GlobalDefinitionsStaySortedAndWithoutDuplicates) {
  WorkspaceIndex index;
  // A constant in the file whose URI sorts first, a subroutine in a later one.
  ASSERT_TRUE(index.index_file_with_generation("file:///w/a.pm", "use constant foo => 1;", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///w/b.pm", "sub foo {}", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///w/0.pm", "our $foo;", 0));
  auto list = index.definition_candidates("foo");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].uri, "file:///w/b.pm") << "subroutines come before constants";
  EXPECT_EQ(list[1].uri, "file:///w/a.pm");
  EXPECT_EQ(index.find_definition("foo")->uri, "file:///w/b.pm");
  // A package's qualified name equals its name: one candidate.
  ASSERT_TRUE(index.index_file_with_generation("file:///w/p.pm", "package Pkg;", 0));
  EXPECT_EQ(index.definition_candidates("Pkg").size(), 1u);
  // Files arriving out of URI order are merged into place.
  ASSERT_TRUE(index.index_file_with_generation("file:///w/0a.pm", "sub foo {}", 0));
  list = index.definition_candidates("foo");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].uri, "file:///w/0a.pm");
  EXPECT_EQ(list[1].uri, "file:///w/b.pm");
}

TEST(WorkspaceIndex, RemovingAFileRemovesItsGlobalRecords) {
  WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation("file:///w/a.pm", "package A;\nsub foo { bar() }\n", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///w/b.pm", "package A;\nsub foo {}\nfoo();\n", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///w/c.pm", "package C;\nsub foo {}\n", 0));
  index.remove_file("file:///w/a.pm");
  EXPECT_FALSE(index.contains("file:///w/a.pm"));
  EXPECT_FALSE(index.document_store().get("file:///w/a.pm"));
  EXPECT_EQ(index.definition_candidates("A::foo").size(), 1u);
  EXPECT_EQ(index.definition_candidates("foo").size(), 2u);
  EXPECT_TRUE(index.global_references_of("A::bar").empty());
  for (const auto& name : {"foo", "A::foo", "bar", "A"})
    for (const auto& l : index.find_references(name)) EXPECT_NE(l.uri, "file:///w/a.pm") << name;
  // The only declarer of C::foo goes: its entry empties and the map is rebuilt.
  index.remove_file("file:///w/c.pm");
  EXPECT_TRUE(index.definition_candidates("C::foo").empty());
  EXPECT_EQ(index.definition_candidates("foo").size(), 1u);
  EXPECT_EQ(index.definition_candidates("A::foo").front().uri, "file:///w/b.pm");
  // Other forms of the key remove the same entry; unknown files change nothing.
  ASSERT_TRUE(index.index_file_with_generation("file:///C:/w/d.pm", "sub d {}", 0));
  index.remove_file("file://localhost/c:/w/d.pm");
  EXPECT_FALSE(index.contains("file:///c:/w/d.pm"));
  EXPECT_TRUE(index.definition_candidates("d").empty());
  index.remove_file("file:///never/indexed.pm");
  EXPECT_EQ(index.counts().files, 1u);
}

TEST(WorkspaceIndex, APoisonedDocumentStoreFailsIndexingAndKeepsItsDocuments) {
  WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation("file:///w/a.pm", "sub a {}", 0));
  EXPECT_FALSE(index.document_store().modify([](DocumentStore::Map&) { throw std::runtime_error("writer failed"); }));
  EXPECT_FALSE(index.document_store().get("file:///w/a.pm")) << "a poisoned store answers not present";
  auto failed = index.index_file_with_generation("file:///w/b.pm", "sub b {}", 0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Document not found");
  index.remove_file("file:///w/a.pm");
  EXPECT_FALSE(index.contains("file:///w/a.pm")) << "everything but the document goes";
}

TEST(WorkspaceIndex, AnEditorTextOfAHigherVersionKeepsItsLineIndex) {
  WorkspaceIndex index;
  index.document_store().modify([](DocumentStore::Map& docs) {
    docs["file:///w/e.pm"] =
        Document{"file:///w/e.pm", 2, std::make_shared<const base::LineIndex>(std::string("\n\nsub e {}"))};
  });
  ASSERT_TRUE(index.index_file_with_generation("file:///w/e.pm", "sub e {}\nsub f {}", 0));
  EXPECT_EQ(index.document_store().get_text("file:///w/e.pm"), "\n\nsub e {}");
  const auto symbols = index.file_symbols("file:///w/e.pm");
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0].range.start.line, 0u) << "positions come from the parsed text, not the stored buffer";
  EXPECT_EQ(symbols[1].range.start, (base::Position{9, 1, 0}));
}

TEST(WorkspaceIndexQueries, DefinitionsByNameAndByKey) {
  WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation("file:///w/b.pm", "package Foo;\nsub bar {}\nour $x;\n", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///w/a.pm", "package Foo;\nmy $count;\n", 0));
  EXPECT_EQ(index.find_definition("bar")->uri, "file:///w/b.pm");
  EXPECT_EQ(index.find_definition("Foo::bar")->range.start.line, 1u);
  EXPECT_EQ(index.find_definition("Foo")->uri, "file:///w/a.pm") << "two candidates: the first by URI";
  EXPECT_FALSE(index.find_definition("nothing"));
  EXPECT_EQ(index.find_def(SymbolKey{"Foo", "x", '$', 1})->uri, "file:///w/b.pm");
  EXPECT_EQ(index.find_def(SymbolKey{"Elsewhere", "count", '$', 1})->uri, "file:///w/a.pm")
      << "a variable key ignores its package";
  EXPECT_EQ(index.find_def(SymbolKey{"Foo", "bar", std::nullopt, 1})->range.start.line, 1u);
  EXPECT_EQ(index.find_def(SymbolKey{"Foo", "ignored", std::nullopt, 2})->range.start.line, 0u);
  EXPECT_EQ(index.find_def(SymbolKey{"Nope", "bar", std::nullopt, 2})->uri, "file:///w/b.pm")
      << "a package key falls back to its name";
}

TEST(WorkspaceIndexQueries, ReferencesUsagesAndDependents) {
  WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation("file:///w/lib/A.pm", "package A;\nsub bar {}\nbar();\n", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///w/b.pl", "use A;\nA::bar();\nB::bar();\n", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///w/c.pl", "require Foo'Bar;\nbar();\n", 0));
  // bar: under bar, A::bar and B::bar; each site once, sorted.
  EXPECT_EQ(uris_of(index.find_references("bar")),
            (Lines{"file:///w/b.pl:1", "file:///w/b.pl:2", "file:///w/c.pl:1", "file:///w/lib/A.pm:1",
                   "file:///w/lib/A.pm:2"}));
  // A::bar: under A::bar and plain bar, which every call records too.
  EXPECT_EQ(uris_of(index.find_references("A::bar")), uris_of(index.find_references("bar")));
  EXPECT_EQ(index.count_usages("bar"), 4u) << "declarations do not count; a site under two keys counts once";
  // Used: a site in any file, under the name or a qualified form of it;
  // a declaration alone is no use.
  ASSERT_TRUE(index.index_file_with_generation("file:///w/d.pm", "package D;\nsub lonely {}\nsub lonely {}\n", 0));
  for (const auto& [name, used] : std::vector<std::pair<std::string, bool>>{
           {"bar", true}, {"A::bar", true}, {"B::bar", true}, {"lonely", false}, {"D::lonely", false}, {"absent", false}})
    EXPECT_EQ(index.has_usages(name), used) << name;
  // find_refs of a key drops the definition.
  EXPECT_EQ(uris_of(index.find_refs(SymbolKey{"A", "bar", std::nullopt, 1})),
            (Lines{"file:///w/b.pl:1", "file:///w/b.pl:2", "file:///w/c.pl:1", "file:///w/lib/A.pm:2"}));
  EXPECT_EQ(index.find_dependents("A"), std::vector<std::string>{"file:///w/b.pl"});
  EXPECT_EQ(index.find_dependents("Foo'Bar"), std::vector<std::string>{"file:///w/c.pl"});
  EXPECT_EQ(index.find_dependents("Foo::Bar"), std::vector<std::string>{"file:///w/c.pl"});
  EXPECT_TRUE(index.find_dependents("Missing").empty());
}

TEST(WorkspaceIndexQueries, FindRefsOfMainSubroutinesAndVariables) {
  WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation("file:///w/m.pl", "sub run {}\nrun();\nmy $v = 1;\n$v++;\n", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///w/n.pl", "package Other;\nrun();\n", 0));
  // main: the references under main::run, then every file's plain run, minus the definition.
  EXPECT_EQ(uris_of(index.find_refs(SymbolKey{"main", "run", std::nullopt, 1})),
            (Lines{"file:///w/m.pl:1", "file:///w/n.pl:1"}));
  // A file-level `my`: named at `$v++`, its sites in its own file minus its declaration.
  SymbolKey v{"main", "v", '$', 1};
  v.origin_uri = "file:///w/m.pl";
  v.origin_offset = 29;
  EXPECT_EQ(uris_of(index.find_refs(v)), (Lines{"file:///w/m.pl:3"}));
  EXPECT_TRUE(index.find_refs(SymbolKey{"main", "v", '$', 1}).empty())
      << "without an origin the key is the package variable, which nothing names";
}

// `$x` in one sub is not `$x` in another sub or another file; a package
// variable is the same everywhere.
TEST(WorkspaceIndexQueries, LexicalReferencesStayInTheirScope) {
  const std::string a = "sub one { my $x = 1; return $x }\nsub two { my $x = 2; return $x }\nour $g; $g++;\n";
  const std::string b = "my $x = 3; print $x; $g = 1; { our $g; $g }\n";
  WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation("file:///w/a.pl", a, 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///w/b.pl", b, 0));
  const auto at = [](const std::string& uri, const std::string& text, const char* needle, std::size_t nth,
                     std::size_t shift, char sigil, const char* name) {
    std::size_t offset = text.find(needle);
    for (std::size_t i = 0; i < nth; ++i) offset = text.find(needle, offset + 1);
    SymbolKey key{"main", name, sigil, 1};
    key.origin_uri = uri;
    key.origin_offset = offset + shift;
    return key;
  };
  const auto starts = [](const std::vector<Location>& found) {
    Lines out;
    for (const auto& l : found) out.push_back(l.uri + ":" + std::to_string(l.range.start.byte));
    return out;
  };
  struct Case {
    SymbolKey key;
    Lines refs; // uri:start byte
    std::optional<std::string> definition; // uri:start byte
  };
  const Case cases[] = {
      {at("file:///w/a.pl", a, "return $x", 0, 7, '$', "x"), {"file:///w/a.pl:28"}, "file:///w/a.pl:13"},
      {at("file:///w/a.pl", a, "my $x", 0, 3, '$', "x"), {"file:///w/a.pl:28"}, "file:///w/a.pl:13"},
      {at("file:///w/a.pl", a, "return $x", 1, 7, '$', "x"), {"file:///w/a.pl:61"}, "file:///w/a.pl:46"},
      {at("file:///w/b.pl", b, "print $x", 0, 6, '$', "x"), {"file:///w/b.pl:17"}, "file:///w/b.pl:3"},
      // The package variable: every unbound site, in every file, minus its declaration.
      {at("file:///w/a.pl", a, "$g++", 0, 0, '$', "g"), {"file:///w/a.pl:74", "file:///w/b.pl:21"}, "file:///w/a.pl:70"},
      // `our` inside a block is that block's.
      {at("file:///w/b.pl", b, "$g }", 0, 0, '$', "g"), {"file:///w/b.pl:39"}, "file:///w/b.pl:35"},
  };
  for (const auto& c : cases) {
    const auto refs = index.find_refs(c.key);
    Lines sorted = starts(refs);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, c.refs) << *c.key.origin_uri << " @" << c.key.origin_offset;
    const auto def = index.find_def(c.key);
    EXPECT_EQ(def ? std::optional<std::string>(def->uri + ":" + std::to_string(def->range.start.byte)) : std::nullopt,
              c.definition)
        << *c.key.origin_uri << " @" << c.key.origin_offset;
  }
}

struct FakeClock {
  IndexClock::time_point t{std::chrono::seconds(1000)};
  IndexCoordinator::Now fn() {
    return [this] { return t; };
  }
};

TEST(IndexCoordinator, BuildingPhasesThenReady) {
  FakeClock clock;
  IndexCoordinator c({}, clock.fn());
  c.begin_scanning();
  c.update_scan_progress(64);
  c.begin_indexing(100);
  c.record_indexed_progress(40);
  auto b = std::get<Building>(c.state());
  EXPECT_EQ(b.phase, IndexPhase::Indexing);
  EXPECT_EQ(b.total, 100u);
  EXPECT_EQ(b.indexed, 40u);
  c.transition_to_ready(100, 7);
  EXPECT_TRUE(c.is_ready());
  // From Ready, a new scan starts a fresh Building with zero counts.
  c.begin_indexing(5);
  b = std::get<Building>(c.state());
  EXPECT_EQ(b.indexed, 0u);
  EXPECT_EQ(b.total, 5u);
}

TEST(IndexCoordinator, ProgressPastTheMaximumScanDurationDegrades) {
  FakeClock clock;
  IndexCoordinator c({}, clock.fn());
  c.begin_scanning();
  clock.t += std::chrono::milliseconds(30'001);
  c.record_indexed_progress(3);
  const auto d = std::get<Degraded>(c.state());
  EXPECT_EQ(std::get<ScanTimeout>(d.reason).elapsed_ms, 30'001u);
}

TEST(IndexCoordinator, ParseStormDegradesAndRecoversWhenAllParsesEnd) {
  FakeClock clock;
  IndexCoordinator c({}, clock.fn());
  c.transition_to_ready(0, 0);
  for (int i = 0; i < 10; ++i) c.notify_change();
  EXPECT_TRUE(c.is_ready()) << "ten parses under way change nothing";
  c.notify_change();
  EXPECT_EQ(std::get<ParseStorm>(std::get<Degraded>(c.state()).reason).pending_parses, 11u);
  const auto first_since = std::get<Degraded>(c.state()).at;
  clock.t += std::chrono::milliseconds(5);
  c.notify_change();
  const auto twelfth = std::get<Degraded>(c.state());
  EXPECT_EQ(std::get<ParseStorm>(twelfth.reason).pending_parses, 12u);
  EXPECT_GT(twelfth.at, first_since);
  ASSERT_TRUE(c.index().index_file_with_generation("file:///w/a.pm", "sub a {}\nsub b {}\n", 0));
  for (int i = 0; i < 11; ++i) c.notify_parse_complete();
  EXPECT_TRUE(std::holds_alternative<Degraded>(c.state())) << "one parse still pending";
  c.notify_parse_complete();
  // The storm interrupted a complete index: it is Ready again, with what the index holds now.
  const auto ready = std::get<Ready>(c.state());
  EXPECT_EQ(ready.file_count, 1u);
  EXPECT_EQ(ready.symbol_count, 2u);
  c.notify_parse_complete(); // never below zero
  EXPECT_EQ(c.pending_parses(), 0u);
}

TEST(IndexCoordinator, AStormDuringABuildReturnsToTheBuild) {
  FakeClock clock;
  IndexCoordinator c({}, clock.fn());
  c.begin_indexing(100);
  c.record_indexed_progress(40);
  const auto before = std::get<Building>(c.state());
  for (int i = 0; i < 11; ++i) c.notify_change();
  ASSERT_TRUE(std::holds_alternative<Degraded>(c.state()));
  for (int i = 0; i < 11; ++i) c.notify_parse_complete();
  const auto after = std::get<Building>(c.state());
  EXPECT_EQ(after.phase, IndexPhase::Indexing);
  EXPECT_EQ(after.indexed, 40u);
  EXPECT_EQ(after.total, 100u);
  EXPECT_EQ(after.started, before.started);
  // A storm over a limit-degraded index ends where it was.
  c.transition_to_degraded(ScanTimeout{31'000});
  for (int i = 0; i < 11; ++i) c.notify_change();
  for (int i = 0; i < 11; ++i) c.notify_parse_complete();
  EXPECT_EQ(std::get<ScanTimeout>(std::get<Degraded>(c.state()).reason).elapsed_ms, 31'000u);
}

TEST(IndexCoordinator, LimitsOnFilesAndSymbols) {
  // The limits a workspace gets unless told otherwise.
  EXPECT_EQ(IndexResourceLimits{}.max_files, 10'000u);
  EXPECT_EQ(IndexResourceLimits{}.max_total_symbols, 500'000u);
  // Their edges, on limits a hundred times smaller: the same checks, at a
  // cost the sanitizer passes can afford.
  IndexResourceLimits limits;
  limits.max_files = 100;
  limits.max_total_symbols = 5'000;
  struct Row {
    std::size_t files;
    std::size_t subs_per_file;
    std::optional<ResourceKind> degraded;
  };
  const Row rows[] = {
      {101, 0, ResourceKind::MaxFiles},
      {100, 0, std::nullopt},
      {10, 500, std::nullopt}, // exactly 5,000 symbols
      {11, 455, ResourceKind::MaxSymbols},
  };
  for (const auto& row : rows) {
    IndexCoordinator c(limits);
    std::string subs;
    for (std::size_t i = 0; i < row.subs_per_file; ++i) subs += "sub s" + std::to_string(i) + " {}\n";
    for (std::size_t f = 0; f < row.files; ++f)
      ASSERT_TRUE(c.index().index_file_with_generation("file:///w/f" + std::to_string(f) + ".pm", subs + "1;", 0));
    c.transition_to_ready(row.files, 0);
    const auto state = c.state();
    if (row.degraded) {
      EXPECT_EQ(std::get<ResourceLimit>(std::get<Degraded>(state).reason).kind, *row.degraded) << row.files;
    } else {
      EXPECT_TRUE(std::holds_alternative<Ready>(state)) << row.files;
    }
  }
}

TEST(IndexCoordinator, TimeIsKeptPerStateAndPhase) {
  FakeClock clock;
  IndexCoordinator c({}, clock.fn());
  clock.t += std::chrono::milliseconds(3);
  c.begin_scanning(); // Building/Idle -> Scanning after 3 ms
  clock.t += std::chrono::milliseconds(5);
  c.begin_indexing(2);
  clock.t += std::chrono::milliseconds(7);
  c.transition_to_ready(0, 0);
  clock.t += std::chrono::milliseconds(11);
  c.transition_to_degraded(IoError{"disk"});
  const auto& m = c.instrumentation();
  EXPECT_EQ(m.state_time_ms(IndexStateKind::Building), 15u);
  EXPECT_EQ(m.state_time_ms(IndexStateKind::Ready), 11u);
  EXPECT_EQ(m.phase_time_ms(IndexPhase::Idle), 3u);
  EXPECT_EQ(m.phase_time_ms(IndexPhase::Scanning), 5u);
  EXPECT_EQ(m.phase_time_ms(IndexPhase::Indexing), 7u);
  EXPECT_EQ(m.state_transitions(IndexStateKind::Building, IndexStateKind::Ready), 1u);
  EXPECT_EQ(m.state_transitions(IndexStateKind::Ready, IndexStateKind::Degraded), 1u);
  EXPECT_EQ(m.phase_transitions(IndexPhase::Scanning, IndexPhase::Indexing), 1u);
}

TEST(IndexCoordinator, TheWaitForABuildingIndex) {
  IndexCoordinator c;
  EXPECT_EQ(c.wait_for_index_ready_if_building(std::chrono::seconds(60)), IndexWait::NotIndexing)
      << "no run under way: no wait, even while Building";
  c.set_workspace_indexing_active(true);
  EXPECT_EQ(c.wait_for_index_ready_if_building(std::chrono::milliseconds(20)), IndexWait::DeadlineReached);
  std::thread finisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.transition_to_ready(0, 0);
  });
  EXPECT_EQ(c.wait_for_index_ready_if_building(std::chrono::seconds(60)), IndexWait::Ready)
      << "woken by the change, long before the deadline";
  finisher.join();
  c.begin_scanning();
  c.transition_to_degraded(IoError{"disk"});
  EXPECT_EQ(c.wait_for_index_ready_if_building(std::chrono::seconds(60)), IndexWait::Degraded);
}

TEST(IndexCoordinator, ReadyOverTheFileLimitDegrades) {
  IndexResourceLimits limits;
  limits.max_files = 2;
  IndexCoordinator c(limits);
  for (const char* u : {"file:///a.pm", "file:///b.pm", "file:///c.pm"}) {
    ASSERT_TRUE(c.index().index_file_with_generation(u, "1;", 0));
  }
  c.transition_to_ready(3, 0);
  EXPECT_EQ(std::get<ResourceLimit>(std::get<Degraded>(c.state()).reason).kind, ResourceKind::MaxFiles);
}

TEST(IndexCoordinator, DegradedCarriesTheReadySymbolCount) {
  IndexCoordinator c;
  c.transition_to_ready(1, 42);
  c.transition_to_degraded(IoError{"disk"});
  EXPECT_EQ(std::get<Degraded>(c.state()).symbol_count, 42u);
}

} // namespace
} // namespace vandrel::workspace

namespace vandrel::workspace {
namespace {

// What a package declares about its parents, roles and method order is kept
// from indexing, read from the file of the package's first definition.
TEST(WorkspaceIndexQueries, PackageRelationsAreRecordedAtIndexTime) {
  WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation(
      "file:///w/Kid.pm",
      "package Kid;\nuse Moo;\nuse mro 'c3';\nextends 'Base';\nwith 'R1', 'R2';\npush @ISA, 'More';\n"
      "package Plain;\nsub x { 1 }\npackage Dfs;\nuse mro 'c3';\nuse mro 'dfs';\nour @ISA = ('Kid');\n1;\n",
      0));
  EXPECT_EQ(index.package_relations("Kid"), (PackageRelations{{"Base", "More"}, {"R1", "R2"}, true}));
  EXPECT_EQ(index.package_relations("Dfs"), (PackageRelations{{"Kid"}, {}, false})) << "the last choice counts";
  EXPECT_EQ(index.package_relations("Plain"), std::nullopt) << "declares no relation";
  EXPECT_EQ(index.package_relations("Base"), std::nullopt) << "not defined in the workspace";
  // Another file reopening Kid does not add to it: the first definition's file speaks.
  ASSERT_TRUE(index.index_file_with_generation("file:///w/t/kid.t", "package Kid;\nuse parent -norequire, 'Other';\n", 0));
  EXPECT_EQ(index.package_relations("Kid")->parents, (std::vector<std::string>{"Base", "More"}));
}

// The reverse of the relations: the packages naming a parent, as
// `package_relations` reads each, kept as files come, change and go.
TEST(WorkspaceIndexQueries, PackageChildrenFollowTheRelationsThatCount) {
  WorkspaceIndex index;
  const auto children = [&](std::string_view parent) {
    std::vector<std::string> out;
    for (const auto& c : index.package_children(parent)) {
      std::string line = c.name;
      for (const auto& uri : c.uris) line += " " + uri;
      out.push_back(line);
    }
    return out;
  };
  using Lines = std::vector<std::string>;
  ASSERT_TRUE(index.index_file_with_generation(
      "file:///w/Kid.pm", "package Kid;\nuse parent -norequire, 'Base', 'Base';\npackage Zed;\nour @ISA = ('Base');\n1;\n", 0));
  ASSERT_TRUE(index.index_file_with_generation("file:///w/Dfs.pm", "package Dfs;\nuse parent -norequire, 'Kid';\n", 0));
  // A script's main names a parent, but no file declares a package main.
  ASSERT_TRUE(index.index_file_with_generation("file:///w/run.pl", "use parent -norequire, 'Base';\n", 0));
  EXPECT_EQ(children("Base"), (Lines{"Kid file:///w/Kid.pm", "Zed file:///w/Kid.pm"}));
  EXPECT_EQ(children("Kid"), (Lines{"Dfs file:///w/Dfs.pm"}));
  EXPECT_EQ(children("Dfs"), Lines{});
  // A second file reopening Kid adds its package statement, not its parent:
  // the first definition's file speaks, until that file goes.
  ASSERT_TRUE(index.index_file_with_generation("file:///w/t/kid.t", "package Kid;\nuse parent -norequire, 'Other';\n", 0));
  EXPECT_EQ(children("Base"), (Lines{"Kid file:///w/Kid.pm file:///w/t/kid.t", "Zed file:///w/Kid.pm"}));
  EXPECT_EQ(children("Other"), Lines{});
  index.remove_file("file:///w/Kid.pm");
  EXPECT_EQ(children("Base"), Lines{});
  EXPECT_EQ(children("Other"), (Lines{"Kid file:///w/t/kid.t"}));
  // A changed text takes its old parents with it.
  ASSERT_TRUE(index.index_file_with_generation("file:///w/Dfs.pm", "package Dfs;\nuse parent -norequire, 'Other';\n", 1));
  EXPECT_EQ(children("Kid"), Lines{});
  EXPECT_EQ(children("Other"), (Lines{"Dfs file:///w/Dfs.pm", "Kid file:///w/t/kid.t"}));
}

// A sub of the package's bare name in another package (Mouse's type
// constraint `sub FileHandle`) ranks before the package among the
// definitions of the name, but declares nothing about FileHandle: perl's
// @FileHandle::ISA after `require FileHandle` is (IO::File).
TEST(WorkspaceIndexQueries, RelationsComeFromThePackageNotASubOfItsName) {
  WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation(
      "file:///w/Mouse/PurePerl.pm", "package Mouse::Util::TypeConstraints;\nsub FileHandle {\n  1;\n}\n1;\n", 0));
  ASSERT_TRUE(index.index_file_with_generation(
      "file:///w/FileHandle.pm",
      "package FileHandle;\nuse strict;\nour($VERSION, @ISA);\nrequire IO::File;\n@ISA = qw(IO::File);\n1;\n", 0));
  ASSERT_TRUE(index.package_relations("FileHandle").has_value());
  EXPECT_EQ(index.package_relations("FileHandle")->parents, (std::vector<std::string>{"IO::File"}));
  const auto children = index.package_children("IO::File");
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].name, "FileHandle");
  EXPECT_EQ(children[0].uris, (std::vector<std::string>{"file:///w/FileHandle.pm"}));
}

} // namespace
} // namespace vandrel::workspace

namespace vandrel::workspace {
namespace {

// A.pm defines A::bar; four scripts, indexed out of URI order, each call it
// four ways.
void index_bar_callers(WorkspaceIndex& index) {
  ASSERT_TRUE(index.index_file_with_generation("file:///w/lib/A.pm", "package A;\nsub bar {}\nbar();\n", 0));
  for (const char* name : {"d", "b", "c", "a"})
    ASSERT_TRUE(index.index_file_with_generation(std::string("file:///w/") + name + ".pl",
                                                 "A::bar();\nbar(); bar();\nB::bar();\n", 0));
}

// The sites of a key, a stretch of files at a time: whole files, in URI
// order, together the same as all at once.
TEST(WorkspaceIndexQueries, ReferenceSitesByStretches) {
  WorkspaceIndex index;
  index_bar_callers(index);
  const SymbolKey key{"A", "bar", std::nullopt, 1};
  const auto all = index.find_ref_sites(key);
  std::vector<std::string> uris;
  for (const auto& f : all) uris.push_back(f.uri + " " + std::to_string(f.ranges.size()));
  // Under A::bar and bar, which every call records too (B::bar's is for
  // the caller to tell apart); A.pm's definition is left out.
  EXPECT_EQ(uris, (std::vector<std::string>{"file:///w/a.pl 4", "file:///w/b.pl 4", "file:///w/c.pl 4",
                                            "file:///w/d.pl 4", "file:///w/lib/A.pm 1"}));
  for (std::size_t stretch : {1u, 3u, 4u, 7u}) {
    std::vector<FileSites> joined;
    std::string after;
    for (bool more = true; more;) {
      auto page = index.find_ref_sites_after(key, after, stretch);
      ASSERT_FALSE(page.files.empty()) << stretch;
      more = page.more;
      after = page.files.back().uri;
      for (auto& f : page.files) joined.push_back(std::move(f));
    }
    ASSERT_EQ(joined.size(), all.size()) << stretch;
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(joined[i].uri, all[i].uri) << stretch;
      EXPECT_EQ(joined[i].ranges, all[i].ranges) << stretch;
    }
  }
}

// All the files at once with their ranges packed: the same files and, once
// unpacked, the same ranges as the unpacked query; for a lexical, only the
// sites bound to its own declaration.
TEST(WorkspaceIndexQueries, PackedReferenceSitesMatchTheUnpacked) {
  WorkspaceIndex index;
  index_bar_callers(index);
  ASSERT_TRUE(index.index_file_with_generation(
      "file:///w/v.pl", "my $x = 1;\nprint $x;\n{ my $x = 2; print $x; }\nprint $x;\n", 0));
  // The inner and the outer `$x` (perl prints 2 in the block, 1 after
  // it): each is used apart from its declaration, the inner once.
  SymbolKey inner{"main", "x", '$'};
  inner.origin_uri = "file:///w/v.pl";
  inner.origin_offset = 26;
  SymbolKey outer{"main", "x", '$'};
  outer.origin_uri = "file:///w/v.pl";
  outer.origin_offset = 3;
  const struct {
    SymbolKey key;
    std::size_t sites;
  } cases[] = {
      {SymbolKey{"A", "bar", std::nullopt, 1}, 17},
      {inner, 1},
      {outer, 2},
      {SymbolKey{"A", "nothing", std::nullopt, 1}, 0},
  };
  for (const auto& c : cases) {
    const auto all = index.find_ref_sites(c.key);
    const auto packed = index.find_packed_ref_sites(c.key);
    std::size_t sites = 0;
    for (const auto& f : packed) sites += f.ranges.size();
    EXPECT_EQ(sites, c.sites) << c.key.name << " " << c.key.origin_offset;
    ASSERT_EQ(packed.size(), all.size()) << c.key.name;
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(packed[i].uri, all[i].uri) << c.key.name;
      std::vector<IndexRange> ranges;
      for (const PackedRange& r : packed[i].ranges) ranges.push_back(r.unpack());
      EXPECT_EQ(ranges, all[i].ranges) << c.key.name;
    }
  }
}

// The files a caller admits, told apart by their texts and sites before
// any order is set: in URI order after, each with its indexed text and the
// same ranges as the packed query; a file the caller passes over is gone.
TEST(WorkspaceIndexQueries, AdmittedReferenceSitesKeepTheOrderAndTheTexts) {
  WorkspaceIndex index;
  index_bar_callers(index);
  ASSERT_TRUE(index.index_file_with_generation("file:///w/e.pl", "B::bar();\n", 0));
  const SymbolKey key{"A", "bar", std::nullopt, 1};
  const auto packed = index.find_packed_ref_sites(key);
  std::vector<std::string> shown;
  const auto admitted = index.find_admitted_ref_sites(
      key, [&](const std::string& uri, const std::string& doc_key, const base::LineIndex& lines,
               const std::vector<PackedRange>& ranges, bool) {
        shown.push_back(uri);
        EXPECT_EQ(doc_key, base::uri_key(uri));
        EXPECT_EQ(lines.text(), *index.document_store().get_text(uri)) << uri;
        EXPECT_FALSE(ranges.empty()) << uri;
        return uri != "file:///w/c.pl" && lines.text().find("A::bar") != std::string::npos;
      });
  std::sort(shown.begin(), shown.end());
  std::vector<std::string> all;
  for (const auto& f : packed) all.push_back(f.uri);
  EXPECT_EQ(shown, all) << "every file with sites is shown once";
  std::vector<std::string> kept;
  for (const auto& f : admitted) {
    kept.push_back(f.uri);
    ASSERT_TRUE(f.lines);
    const auto same = std::find_if(packed.begin(), packed.end(), [&](const auto& p) { return p.uri == f.uri; });
    ASSERT_NE(same, packed.end());
    EXPECT_EQ(f.ranges, same->ranges) << f.uri;
    EXPECT_EQ(f.key, base::uri_key(f.uri));
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"file:///w/a.pl", "file:///w/b.pl", "file:///w/d.pl"}));
}

// Asked for the files that spell a package, the index passes over the ones
// whose text has no word of its name (a longer name holding it, `AB` or
// `MyA::x`, is no such word) before it reads their sites, and tells the
// caller when it could tell; a package its words do not cover (no capital,
// no `::`) leaves the text to the caller.
TEST(WorkspaceIndexQueries, AdmittedReferenceSitesPassOverFilesNotSpellingThePackage) {
  WorkspaceIndex index;
  const struct {
    const char* uri;
    const char* text;
  } files[] = {
      {"file:///w/own.pl", "package A;\nsub x { my $self = shift; $self->bar }\n"},
      {"file:///w/longer.pl", "AB->bar;\nMyA::x();\n$obj->bar;\n"},
      {"file:///w/named.pl", "$obj->bar; # A\n"},
      {"file:///w/used.pl", "use A;\nbar();\n"},
  };
  for (const auto& f : files) ASSERT_TRUE(index.index_file_with_generation(f.uri, f.text, 0));
  const SymbolKey key{"A", "bar", std::nullopt, 1};
  for (const std::string package : {"A", "strict"}) {
    std::vector<std::string> shown;
    const auto admitted = index.find_admitted_ref_sites(
        key,
        [&](const std::string& uri, const std::string&, const base::LineIndex&, const std::vector<PackedRange>&,
            bool spelled) {
          shown.push_back(uri + (spelled ? " spelled" : ""));
          return true;
        },
        package);
    std::sort(shown.begin(), shown.end());
    if (package == "A") {
      EXPECT_EQ(shown, (std::vector<std::string>{"file:///w/named.pl spelled", "file:///w/own.pl spelled",
                                                 "file:///w/used.pl spelled"}));
    } else {
      EXPECT_EQ(shown, (std::vector<std::string>{"file:///w/longer.pl", "file:///w/named.pl", "file:///w/own.pl",
                                                 "file:///w/used.pl"}));
    }
    EXPECT_EQ(admitted.size(), shown.size()) << package;
  }
}

} // namespace
} // namespace vandrel::workspace
