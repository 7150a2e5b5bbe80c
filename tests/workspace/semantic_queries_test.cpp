// The fact queries: ranked definitions, the entity at an offset, visible
// names, method candidates through roles and ancestors, and safe delete.
#include "workspace/queries/package_graph.hpp"
#include "workspace/queries/semantic_queries.hpp"
#include "workspace/queries/shadow_compare.hpp"

#include "workspace/facts/fact_shards.hpp"
#include "workspace/facts/fact_store.hpp"
#include "workspace/facts/import_export_index.hpp"
#include "workspace/facts/reference_index.hpp"
#include "workspace/index/workspace_index.hpp"

#include "base/uri_key.hpp"

#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace vandrel::workspace::queries {
namespace {

using namespace facts;
using Strings = std::vector<std::string>;

// A workspace of files given as (uri, source), committed as the indexer would.
struct Workspace {
  FactShards shards;
  ReferenceIndex references;
  ImportExportIndex imports;
  PackageGraphIndex graph;
  std::vector<std::string> sources;

  // Ids count up from 1000 in the order files are added, so a test can name the first file as
  // 1000. Package edges are not stored here; tests that need them fill graph by hand.
  FileId add(const std::string& uri, const std::string& source) {
    const FileId id = 1000 + sources.size();
    sources.push_back(source);
    const auto outcome = parser::parse(source);
    auto f = compact_file_facts(extract_file_facts(uri, id, 1, outcome.tree, source));
    references.add_file(uri, f.shard);
    imports.add_file(uri, id, f.imports, f.use_lib);
    // The shard is moved away here, so this has to come after references has read it.
    shards.put(uri, std::move(f.shard));
    return id;
  }
  // Without the flag the queries get a null graph, and method_candidates then finds nothing.
  WorkspaceSemanticQueries view(bool with_graph = false) const {
    return WorkspaceSemanticQueries(shards, references, imports, with_graph ? &graph : nullptr);
  }
  // Matches the full stored name, such as "Obj::size", and returns the first hit. A miss records a
  // test failure and returns 0, so the test carries on and its later checks may fail too.
  EntityId entity(std::string_view name) const {
    for (const auto& [key, s] : shards.by_key())
      for (std::uint32_t i = 0; i < s->entities.size(); ++i)
        if (s->name(i) == name) return s->entities[i].id;
    ADD_FAILURE() << "no entity " << name;
    return 0;
  }
};

// "name reason [module] uri-tail" per candidate.
Strings describe(const Workspace& w, const std::vector<facts::DefinitionCandidate>& list) {
  Strings out;
  for (const auto& c : list) {
    std::string line = c.name + " " + std::to_string(c.rank_tag);
    if (!c.reason.module.empty()) line += " " + c.reason.module;
    if (const auto e = w.shards.find_entity(c.entity)) line += " " + e->shard->source_uri.substr(8);
    out.push_back(line);
  }
  return out;
}

TEST(Definitions, RankAndOrder) {
  Workspace w;
  w.add("file:///w/b.pm", "sub bar { 1 }\n");
  w.add("file:///w/a.pm", "package Foo;\nsub bar { 1 }\nsub zed {}\nLOOP: 1;\n");
  w.add("file:///w/c.pm", "sub bar { 3 }\nsub bar { 4 }\n");
  const auto q = w.view();
  // A bare query ranks unpackaged subs (tag 1) ahead of the same name inside a package (tag 4), so
  // Foo::bar comes last although a.pm sorts first by URI. Within a tag the order is by file.
  EXPECT_EQ(describe(w, q.definitions("bar", {})),
            (Strings{"bar 1 w/b.pm", "bar 1 w/c.pm", "bar 1 w/c.pm", "Foo::bar 4 w/a.pm"}));
  // The position is an offset and a file id; 1000 is b.pm. A fully qualified name gets tag 0 even
  // when asked from another file.
  const auto pos = std::pair<std::uint32_t, FileId>{0, 1000};
  EXPECT_EQ(describe(w, q.definitions("Foo::bar", {std::nullopt, pos})), Strings{"Foo::bar 0 w/a.pm"});
  EXPECT_TRUE(q.definitions("LOOP", {}).empty()) << "labels are never definitions";
  EXPECT_TRUE(q.definitions("missing", {}).empty());
  // Two candidates in one file sort by their start.
  const auto same_file = q.definitions("bar", {});
  const auto start_of = [&](const facts::DefinitionCandidate& c) {
    const auto e = w.shards.find_entity(c.entity);
    return e->shard->entities[e->entity].start;
  };
  // Entries 1 and 2 are the two subs of c.pm, which print alike, so their order can be checked
  // only through their offsets.
  EXPECT_LT(start_of(same_file[1]), start_of(same_file[2]));
}

TEST(Definitions, AnExplicitImportWinsOverWorkspaceSymbols) {
  Workspace w;
  w.add("file:///w/M.pm", "package M;\nsub bar { 1 }\n");
  w.add("file:///w/Other.pm", "package Other;\nsub bar { 2 }\n");
  w.add("file:///w/main.pl", "sub bar { 3 }\n");
  const std::string script = "my $pre;\nuse M qw(bar);\nbar();\n";
  const FileId user = w.add("file:///w/user.pl", script);
  const auto q = w.view();
  // Offset 24, the call itself: 9 bytes for the first line and 15 for the `use` line. The "bar"
  // inside qw(bar) is followed by a single closing parenthesis and does not match.
  const auto after_use = static_cast<std::uint32_t>(script.find("bar()"));
  const auto list = q.definitions("bar", {std::nullopt, std::pair{after_use, user}});
  // The import removes Other::bar from the list and gives M::bar tag 2. The unpackaged bar of
  // main.pl keeps tag 1 and still comes first.
  EXPECT_EQ(describe(w, list), (Strings{"bar 1 w/main.pl", "M::bar 2 M w/M.pm"}));
  EXPECT_EQ(list[1].provenance, Provenance::ImportExportInference);
  EXPECT_EQ(list[1].reason, (DefinitionRankReason{DefinitionRankReason::Tag::ExplicitImport, "M"}));
  // Before the `use` line the import is not in effect: the plain ranking holds.
  EXPECT_EQ(q.definitions("bar", {std::nullopt, std::pair{0u, user}}).size(), 3u);
  // The imports alone: the imported candidate of the full list, and none
  // before the `use` line, nor for a qualified name.
  const auto imported = q.imported_definitions("bar", {std::nullopt, std::pair{after_use, user}});
  EXPECT_EQ(describe(w, imported), Strings{"M::bar 2 M w/M.pm"});
  EXPECT_EQ(imported[0].reason, list[1].reason);
  EXPECT_EQ(imported[0].entity, list[1].entity);
  EXPECT_TRUE(q.imported_definitions("bar", {std::nullopt, std::pair{0u, user}}).empty());
  EXPECT_TRUE(q.imported_definitions("M::bar", {std::nullopt, std::pair{after_use, user}}).empty());
}

// The first few of a name's definitions are the full list's first few, in
// its order (ties included), with the full list's count; with an import in
// effect the count is of what the full list keeps.
TEST(Definitions, TheFirstFewAreTheFullListsPrefixWithItsCount) {
  Workspace w;
  w.add("file:///w/M.pm", "package M;\nsub bar { 1 }\n");
  w.add("file:///w/b.pm", "sub bar { 1 }\nsub bar { 2 }\nsub bar { 3 }\n");
  w.add("file:///w/a.pm", "package Foo;\nsub bar { 1 }\n");
  w.add("file:///w/c.pm", "sub bar { 3 }\nsub bar { 4 }\n");
  const std::string script = "my $pre;\nuse M qw(bar);\nbar();\n";
  const FileId user = w.add("file:///w/user.pl", script);
  const auto q = w.view();
  const auto after_use = static_cast<std::uint32_t>(script.find("bar()"));
  const std::vector<std::pair<std::string, DefinitionQueryContext>> asked{
      {"bar", {}},
      {"bar", {std::nullopt, std::pair{after_use, user}}},
      {"Foo::bar", {}},
      {"missing", {}}};
  for (const auto& [name, ctx] : asked) {
    const auto full = describe(w, q.definitions(name, ctx));
    // The limits cover a pure count (0), cuts among candidates tied on rank (1 and 3), the exact
    // length, and more than there is. For "missing" the list is empty, so each limit must give
    // nothing and a count of 0.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{3}, full.size(), full.size() + 2}) {
      const auto first = q.first_definitions(name, ctx, limit);
      EXPECT_EQ(first.count, full.size()) << name << " limit " << limit;
      // The limit is clamped because an iterator past full.end() would be undefined behaviour when
      // the limit exceeds the list.
      const Strings prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(std::min(limit, full.size())));
      EXPECT_EQ(describe(w, first.first), prefix) << name << " limit " << limit;
    }
  }
  // One in M.pm, three in b.pm, one in a.pm and two in c.pm. With fewer than four, a limit of 3
  // would cut nothing.
  EXPECT_EQ(q.definitions("bar", {}).size(), 7u) << "the plain list is long enough to cut";
}

TEST(SymbolAt, ReferencesResolveAndEndsAreExclusive) {
  Workspace w;
  const std::string source = "sub helper { 1 }\nhelper();\nother();\n";
  const FileId f = w.add("file:///w/a.pl", source);
  const auto q = w.view();
  // Finds the call at offset 17, not the declaration, where the name is followed by a space.
  const auto call = static_cast<std::uint32_t>(source.find("helper()"));
  const auto hit = q.symbol_at(f, call + 2);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first.name, "helper");
  EXPECT_EQ(hit->second.kind, OccurrenceKind::Call);
  // The call's anchor covers "helper()", eight bytes from 17, so 24 is its last offset and 25 is
  // already outside.
  EXPECT_FALSE(q.symbol_at(f, call + 8)) << "the anchor's end is outside it";
  EXPECT_FALSE(q.symbol_at(f, static_cast<std::uint32_t>(source.find("other")))) << "unresolved";
  EXPECT_FALSE(q.symbol_at(f, 4)) << "no occurrence sits on a declaration";
  // No file was added under this id; the query answers empty instead of failing.
  EXPECT_FALSE(q.symbol_at(4242, 0));
}

TEST(VisibleSymbols, InTheirOrder) {
  Workspace w;
  const std::string source = "package P;\nmy $early = 1;\nuse M qw(x x);\nuse constant K => 1;\n"
                             "use Moo;\nhas attr => (is => 'ro');\nsub later {}\nmy $late;\n";
  const FileId f = w.add("file:///w/p.pm", source);
  const auto q = w.view();
  Strings got;
  // Asked at the declaration of later. $early is in effect but $late, declared further down, is
  // not, while the package's sub is listed wherever it stands in the file. The groups come in a
  // fixed order, lexicals first and generated members last, and a name imported twice is listed
  // twice.
  for (const auto& v : q.visible_symbols_at(f, static_cast<std::uint32_t>(source.find("sub later"))))
    got.push_back(v.name + ":" + std::string(name_of(v.source)));
  EXPECT_EQ(got, (Strings{"early:LocalLexical", "P:LocalPackage", "later:LocalPackage", "x:ExplicitImport",
                          "x:ExplicitImport", "K:Constant", "attr:Generated"}));
  got.clear();
  for (const auto& v : q.visible_symbols_at(f, 0)) got.push_back(v.name);
  // Offset 0 lies before everything, yet the package, its sub, the constant and the generated
  // accessor are still listed: these do not depend on position, unlike lexicals and imports.
  EXPECT_EQ(got, (Strings{"P", "later", "K", "attr"})) << "imports and variables later in the file are not yet in effect";
  EXPECT_EQ(visibility_bare_name("Foo::bar"), "bar");
  // Trailing separators are dropped before the last segment is taken, so "A::B::" gives "B". A
  // name made of separators alone has no segment left and comes back whole.
  EXPECT_EQ(visibility_bare_name("Foo::"), "Foo");
  EXPECT_EQ(visibility_bare_name("A::B::"), "B");
  EXPECT_EQ(visibility_bare_name("::::"), "::::");
  // The lookup variant keeps the trailing separator in play: what follows the last "::" is empty,
  // so the two helpers are not interchangeable.
  EXPECT_EQ(query_bare_name("Foo::"), "");
}

TEST(PackageGraph, AncestorsRolesAndCycles) {
  PackageGraphIndex g;
  const auto inherit = [](const char* from, const char* to) { return PackageEdge{std::nullopt, from, to, PackageEdgeKind::Inheritance}; };
  const auto role = [](const char* from, const char* to) { return PackageEdge{std::nullopt, from, to, PackageEdgeKind::RoleComposition}; };
  g.add_edges("u1", 1, {inherit("A", "B"), inherit("A", "C"), inherit("B", "D"), inherit("C", "D"), role("A", "R")});
  g.add_edges("u2", 2, {inherit("S", "S"), inherit("L", "M"), inherit("M", "N"), inherit("N", "M"), role("R", "R2")});
  // The walk is depth first: B, then its parent D, then C. Breadth first would give B, C, D. D is
  // reached again through C but listed once.
  EXPECT_EQ(g.ancestors_of("A").ancestors, (Strings{"B", "D", "C"}));
  // Reaching D by two paths is a diamond, not a loop, so a check for packages already visited is
  // not enough to report a cycle.
  EXPECT_FALSE(g.ancestors_of("A").cycle);
  EXPECT_TRUE(g.ancestors_of("S").cycle);
  // A package that inherits from itself is flagged but is not listed as its own ancestor.
  EXPECT_TRUE(g.ancestors_of("S").ancestors.empty());
  // L sits outside the loop between M and N. The walk still ends, lists each of them once and
  // reports the cycle it ran into.
  EXPECT_EQ(g.ancestors_of("L").ancestors, (Strings{"M", "N"}));
  EXPECT_TRUE(g.ancestors_of("L").cycle);
  // Only direct roles are returned: R composes R2 through an edge from the other file, and R2 is
  // absent.
  EXPECT_EQ(g.composed_roles("A"), Strings{"R"});
  EXPECT_TRUE(g.composed_roles("B").empty());
  EXPECT_TRUE(g.composed_roles("nobody").empty());
}

TEST(MethodCandidates, ThroughRolesAndADiamond) {
  Workspace w;
  w.add("file:///w/a.pm", "package A;\nsub run {}\n");
  w.add("file:///w/b.pm", "package B;\nsub run {}\n");
  w.add("file:///w/c.pm", "package C;\nsub run {}\n");
  w.add("file:///w/d.pm", "package D;\nsub run {}\n");
  w.add("file:///w/r.pm", "package R;\nsub run {}\npackage R2;\nsub run {}\n");
  w.add("file:///w/x.pm", "package X;\nsub run {}\n");
  const auto inherit = [](const char* from, const char* to) { return PackageEdge{std::nullopt, from, to, PackageEdgeKind::Inheritance}; };
  // A inherits D twice, through B and C, and takes in R2 only at second hand, through R. Each
  // package defines run, so a package searched by mistake shows up in the answer.
  w.graph.add_edges("g", 1,
                    {inherit("A", "B"), inherit("A", "C"), inherit("B", "D"), inherit("C", "D"),
                     PackageEdge{std::nullopt, "A", "R", PackageEdgeKind::RoleComposition}, PackageEdge{std::nullopt, "R", "R2", PackageEdgeKind::RoleComposition}});
  const auto q = w.view(true);
  // The walk decides which packages are searched (not X, not R2); the
  // answer is in file order.
  EXPECT_EQ(describe(w, q.method_candidates("A", "run")),
            (Strings{"A::run 0 w/a.pm", "B::run 0 w/b.pm", "C::run 0 w/c.pm", "D::run 0 w/d.pm", "R::run 0 w/r.pm"}));
  EXPECT_EQ(describe(w, q.method_candidates("X", "run")), Strings{"X::run 0 w/x.pm"}) << "not in the graph";
  // X above, absent from a graph that exists, still offers its own method. With no graph at all
  // even A's own run is not returned.
  EXPECT_TRUE(w.view(false).method_candidates("A", "run").empty()) << "no graph, no candidates";
}

// Blockers come first and warnings after, in one list, so comparing it whole also shows that a
// plan has nothing else. A plan of just the warning has no blockers.
Strings messages(const SafeDeletePlan& plan) {
  Strings out;
  for (const auto& b : plan.blockers) out.push_back(std::string(name_of(b.reason)) + ": " + b.message);
  for (const auto& warning : plan.warnings) out.push_back("warning: " + warning.message);
  return out;
}

TEST(SafeDelete, PlansFromTheFacts) {
  Workspace w;
  w.add("file:///w/a.pl", "sub helper { 1 }\nhelper();\nhelper();\n");
  w.add("file:///w/b.pl", "sub lonely { 1 }\n");
  // Two calls and one glob assignment. They are counted apart, one dynamic boundary and two
  // references, so the assignment does not swell the reference count.
  w.add("file:///w/c.pl", "sub globbed { 1 }\nglobbed();\n*globbed = 1;\nglobbed();\n");
  w.add("file:///w/m.pm", "package Obj;\nuse Moo;\nhas size => (is => 'ro');\n");
  w.add("file:///w/e.pm", "package E;\nsub shared {}\n");
  // Imports shared without calling it; the import alone is enough to block deletion.
  w.add("file:///w/user.pl", "use E qw(shared);\n");
  const auto q = w.view();
  EXPECT_EQ(messages(q.safe_delete_plan(w.entity("helper"))),
            Strings{"ReferencesExist: Symbol 'helper' still has 2 reference(s) in the workspace."});
  EXPECT_EQ(messages(q.safe_delete_plan(w.entity("lonely"))), Strings{"warning: Symbol 'lonely' appears safe to delete."});
  EXPECT_EQ(messages(q.safe_delete_plan(w.entity("globbed"))),
            (Strings{"DynamicBoundary: Symbol 'globbed' crosses 1 dynamic boundary reference(s).",
                     "ReferencesExist: Symbol 'globbed' still has 2 reference(s) in the workspace."}));
  // The accessor comes from `has`, so there is no sub of its own to remove, and the plan is
  // blocked whether or not anything refers to it.
  EXPECT_EQ(messages(q.safe_delete_plan(w.entity("Obj::size"))),
            Strings{"GeneratedMember: Cannot delete generated member without a generator-specific delete plan."});
  EXPECT_EQ(messages(q.safe_delete_plan(w.entity("E::shared"))),
            Strings{"ImportedSymbol: Symbol 'shared' is imported by another file."});
  // An id no entity has is stale, never safe.
  const auto stale = q.safe_delete_plan(12345);
  EXPECT_EQ(messages(stale), Strings{"StaleFact: Symbol is not in the workspace facts; re-index before deleting it."});
  // With no entity behind the id there is no name to report.
  EXPECT_EQ(stale.symbol, "");
}

TEST(SafeDelete, FallsBackToShardOccurrencesWithoutIndexEdges) {
  Workspace w;
  w.add("file:///w/a.pl", "sub helper { 1 }\nhelper();\n");
  // An empty index stands in for one that has no edges for this entity, although the shard still
  // holds the call. The message ends in "in fact shards", which tells this path from the index's
  // "in the workspace".
  const ReferenceIndex empty;
  const WorkspaceSemanticQueries q(w.shards, empty, w.imports);
  EXPECT_EQ(messages(q.safe_delete_plan(w.entity("helper"))),
            Strings{"ReferencesExist: Symbol 'helper' still has 1 reference(s) in fact shards."});
}

// Calls from other files resolve to no entity of the fact shards; the
// index's name-keyed references still see them.
TEST(SafeDelete, CallersInOtherFilesBlockThroughTheIndex) {
  WorkspaceIndex index;
  const std::pair<std::string, std::string> files[] = {
      {"file:///w/lib.pm", "package Lib;\nsub helper { 1 }\nsub unused { 1 }\n"},
      {"file:///w/one.pl", "Lib::helper();\n"},
      {"file:///w/two.pl", "use Lib;\nLib::helper(1);\n"},
  };
  for (const auto& [uri, text] : files) ASSERT_TRUE(index.index_file_with_generation(uri, text, 1).has_value());
  // The plans are returned by value, so nothing obtained from the query view is used after the
  // callback ends.
  const auto plans = index.with_semantic_queries_for_uri("file:///w/lib.pm", [&](const WorkspaceSemanticQueries& q) {
    EntityId helper = 0, unused = 0;
    for (const auto& c : q.definitions("Lib::helper", {})) helper = c.entity;
    for (const auto& c : q.definitions("Lib::unused", {})) unused = c.entity;
    return std::pair{q.safe_delete_plan(helper), q.safe_delete_plan(unused)};
  });
  // One call in each script makes two sites; the `use Lib;` line in two.pl is not counted as a
  // third.
  EXPECT_EQ(messages(plans.first),
            Strings{"ReferencesExist: Symbol 'helper' is referenced by name at 2 site(s) in other files."});
  EXPECT_EQ(messages(plans.second), Strings{"warning: Symbol 'unused' appears safe to delete."});
}

// What indexing a file commits to the facts, and what re-indexing and
// removal take out again, as the queries see it.
TEST(IndexedFacts, CommittedWithTheFileAndRemovedWithIt) {
  WorkspaceIndex index;
  // One text feeds several checks below: the parent line gives an inheritance edge, @EXPORT_OK an
  // export set, and the last line a call that resolves within the file.
  const std::string lib = "package Lib;\nuse parent 'Base';\nuse Exporter 'import';\nour @EXPORT_OK = qw(shared);\n"
                          "sub shared { 1 }\nsub local_only { 1 }\nlocal_only();\n";
  ASSERT_TRUE(index.index_file_with_generation("file:///w/Lib.pm", lib, 1).has_value());
  ASSERT_TRUE(index.index_file_with_generation("file:///w/Base.pm", "package Base;\nsub run { 1 }\n", 1).has_value());
  const auto ask = [&](auto&& fn) { return index.with_semantic_queries_for_uri("file:///w/Lib.pm", fn); };

  const auto names = [](const std::vector<facts::DefinitionCandidate>& list) {
    Strings out;
    for (const auto& c : list) out.push_back(c.name);
    return out;
  };
  EXPECT_EQ(ask([&](const WorkspaceSemanticQueries& q) { return names(q.definitions("Lib::shared", {})); }),
            Strings{"Lib::shared"});
  // The package relation is stored: a method is found through the parent.
  EXPECT_EQ(ask([&](const WorkspaceSemanticQueries& q) { return names(q.method_candidates("Lib", "run")); }),
            Strings{"Base::run"});
  // The export set is stored: deleting an exported sub is blocked.
  const auto plan = ask([&](const WorkspaceSemanticQueries& q) {
    // at(0) throws if the definition is missing, which fails the test cleanly where indexing an
    // empty vector would be undefined.
    return messages(q.safe_delete_plan(q.definitions("Lib::shared", {}).at(0).entity));
  });
  EXPECT_EQ(plan, Strings{"ExportedSymbol: Symbol 'shared' is listed in the export set of module 'Lib'."});
  // The entity at a call, with the file id the index gives the URI.
  const auto file = hash_uri_to_file_id("file:///w/Lib.pm");
  // rfind lands on the call in the last line. The first match is the declaration, where symbol_at
  // finds no occurrence.
  const auto call = static_cast<std::uint32_t>(lib.rfind("local_only"));
  const auto hit = ask([&](const WorkspaceSemanticQueries& q) { return q.symbol_at(file, call); });
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first.name, "Lib::local_only");

  // Re-indexing replaces the file's facts whole.
  ASSERT_TRUE(index.index_file_with_generation("file:///w/Lib.pm", "package Lib;\nsub other { 1 }\n", 2).has_value());
  EXPECT_TRUE(ask([&](const WorkspaceSemanticQueries& q) { return q.definitions("Lib::shared", {}); }).empty());
  // Base.pm is still indexed and still defines run; what disappeared is the edge from Lib, since
  // the new text has no parent line.
  EXPECT_TRUE(ask([&](const WorkspaceSemanticQueries& q) { return q.method_candidates("Lib", "run"); }).empty());
  EXPECT_FALSE(index.semantic_facts().import_export_index().export_set("Lib"));

  index.remove_file("file:///w/Lib.pm");
  index.remove_file("file:///w/Base.pm");
  EXPECT_EQ(index.semantic_facts().shard_count(), 0u);
  // Compared with default-constructed indexes, so an empty entry left behind under an old key
  // would count as a difference as well.
  EXPECT_EQ(index.semantic_facts().reference_index(), facts::ReferenceIndex{});
  EXPECT_EQ(index.semantic_facts().import_export_index(), facts::ImportExportIndex{});
}

// The bare-name lookup answers like a scan of every stored shard, whatever
// sequence of files come and go.
TEST(IndexedFacts, BareNameLookupMatchesAScanUnderRandomChanges) {
  const std::string sources[] = {
      "package A;\nsub run {}\nsub new {}\n", "package B;\nsub run {}\nmy $x;\n", "sub new {}\nsub run {}\nsub run {}\n",
      "package C::D;\nsub go {}\nuse constant run => 1;\n", "package E;\nuse Moo;\nhas run => (is => 'ro');\n",
  };
  const std::string names[] = {"run", "new", "go", "x", "A", "D", "missing"};
  // The fixed seed gives the same sequence on each run, so a failure can be reproduced from the
  // step it prints.
  std::mt19937 rng(12);
  FactShards shards;
  for (int step = 0; step < 400; ++step) {
    // With 40 keys over 400 steps, puts often replace a stored shard and erases hit both present
    // and absent keys. Those are the changes in which a lookup table can keep stale entries.
    const std::string key = "k" + std::to_string(rng() % 40);
    if (rng() % 3 == 0) {
      shards.erase(key);
    } else {
      const std::string& text = sources[rng() % 5];
      const auto outcome = parser::parse(text);
      // File ids are drawn apart from the keys, so two stored shards may share one. The lookup
      // must not rely on ids being unique across shards.
      shards.put(key, extract_file_facts("file:///" + key, rng() % 50, 1, outcome.tree, text).shard);
    }
    for (const auto& name : names) {
      // Entities are identified by shard address and index, which stays exact when ids repeat.
      // Multisets rather than sets, so an entity returned twice is a mismatch, while the two subs
      // named run in one file remain separate entries.
      std::multiset<std::pair<const StoredFactShard*, std::uint32_t>> want, got;
      for (const auto& [k, s] : shards.by_key())
        for (std::uint32_t i = 0; i < s->entities.size(); ++i)
          if (query_bare_name(s->name(i)) == name) want.emplace(s.get(), i);
      for (const auto& ref : shards.entities_with_bare_name(name)) got.emplace(ref.shard, ref.entity);
      ASSERT_EQ(got, want) << "step " << step << " name " << name;
    }
  }
}

// Anchor locations are protocol positions (UTF-16 columns) computed with the
// lines of the text the facts came from, never with another text.
TEST(AnchorLocations, FromTheTextTheFactsCameFrom) {
  WorkspaceIndex index;
  const std::string uri = "file:///w/a.pl";
  // The two-byte letter on the first line shifts every later byte offset, and the four-byte
  // character stands before foo on its own line. Foo therefore starts at byte column 12 but UTF-16
  // column 10: quote, two units, quote, semicolon, space, "sub" and a space.
  const std::string text = "my $caf\xC3\xA9 = 1;\n'\xF0\x9F\x98\x80'; sub foo { 1 }\n";
  ASSERT_TRUE(index.index_file_with_generation(uri, text, 1).has_value());
  const auto anchor = index.with_semantic_queries_for_uri(uri, [](const WorkspaceSemanticQueries& q) {
    return q.definitions("foo", {}).at(0).anchor;
  });
  const base::WireLocation want{uri, {{1, 10}, {1, 13}}}; // the astral character counts two
  EXPECT_EQ(index.semantic_anchor_wire_location(anchor), want);
  EXPECT_EQ(index.semantic_anchor_wire_location_for_file(hash_uri_to_file_id(uri), anchor), want);
  // The anchor exists but belongs to a.pl, so asking for it under another file's id gives nothing.
  EXPECT_FALSE(index.semantic_anchor_wire_location_for_file(hash_uri_to_file_id("file:///w/b.pl"), anchor));
  EXPECT_FALSE(index.semantic_anchor_wire_location(anchor + 1));

  // The editor holds a newer text of another file; indexing that file from
  // disk gives its facts no lines to place anchors with.
  const std::string other = "file:///w/b.pl";
  index.document_store().modify([&](DocumentStore::Map& docs) {
    docs[base::uri_key(other)] =
        Document{other, 2, std::make_shared<const base::LineIndex>(std::string("\n\n\nsub foo {}\n"))};
  });
  ASSERT_TRUE(index.index_file_with_generation(other, "sub bar { 1 }\n", 1).has_value());
  const auto bar = index.with_semantic_queries_for_uri(other, [](const WorkspaceSemanticQueries& q) {
    return q.definitions("bar", {}).at(0).anchor;
  });
  EXPECT_FALSE(index.semantic_anchor_wire_location(bar));
  EXPECT_FALSE(index.semantic_anchor_wire_location_for_file(hash_uri_to_file_id(other), bar));
}

TEST(ShadowCompare, Verdicts) {
  const auto side = [](std::vector<std::string> items, bool available = true) {
    // The size is read before items is moved from. Braced initialisers run left to right, so
    // calling size() inside the braces would see the vector after the move.
    const std::size_t n = items.size();
    return ShadowResultSummary{std::move(items), n, available};
  };
  // A semantic side that adds to the legacy items is Improved, one that lacks some is Regression,
  // and when each has an item the other lacks it is Ambiguous. Availability is decided first: {a}
  // against an unavailable {a, b} would otherwise be Improved, and an unavailable {a} against {a}
  // would be Same.
  const struct {
    ShadowResultSummary legacy, semantic;
    ShadowVerdict verdict;
  } cases[] = {
      {side({"a", "b"}), side({"a", "b", "c"}), ShadowVerdict::Improved},
      {side({"a", "b", "c"}), side({"a", "b"}), ShadowVerdict::Regression},
      {side({"a", "b"}), side({"a", "c"}), ShadowVerdict::Ambiguous},
      {side({}), side({}), ShadowVerdict::Same},
      {side({"a"}), side({"a"}), ShadowVerdict::Same},
      {side({"a"}, false), side({"a"}), ShadowVerdict::Unavailable},
      {side({"a"}), side({"a", "b"}, false), ShadowVerdict::Unavailable},
  };
  for (const auto& c : cases) {
    const auto r = SemanticShadowCompareReceipt::from_summaries_with_fact_source_traces(7, "helper", c.legacy, c.semantic,
                                                                                         {"note"}, {});
    // The counts help to tell which row of the table failed, since the loop reports them all from
    // this line.
    EXPECT_EQ(r.verdict, c.verdict) << c.legacy.count << " vs " << c.semantic.count;
    EXPECT_EQ(r.provider, 7);
    EXPECT_EQ(r.subject, "helper");
    EXPECT_EQ(r.notes, std::vector<std::string>{"note"});
    // Not passed in above; the receipt sets its own schema number.
    EXPECT_EQ(r.schema, 2u);
  }
}

} // namespace
} // namespace vandrel::workspace::queries
