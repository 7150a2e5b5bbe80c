// Fact identities, enumeration names, the shard builder and the two
// workspace indexes the commit fills.
#include "workspace/facts/fact_shards.hpp"
#include "workspace/facts/fact_store.hpp"
#include "workspace/facts/identity.hpp"
#include "workspace/facts/import_export_index.hpp"
#include "workspace/facts/reference_index.hpp"
#include "workspace/facts/stored_shard.hpp"

#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <thread>
#include <string>
#include <vector>

namespace vandrel::workspace::facts {
namespace {

// Parses the text and extracts its facts in one step, which is how the tests here get shards from
// source. The same string goes to the parser and to the extractor, so the spans in the result are
// byte offsets into it and a test can predict them with source.find. Parse errors are not looked
// at, only the tree is used. The file number is hashed into the identifiers, so two files with the
// same text get different ones.
FileFacts facts_of(const std::string& uri, FileId file, const std::string& source) {
  const auto outcome = parser::parse(source);
  return extract_file_facts(uri, file, 1, outcome.tree, source);
}

// Pins the identifiers to literal numbers. A change in the hash, in the order of its fields or in
// the way numbers are fed to it fails here, even if the rest of the code stays consistent with
// itself.
TEST(FactIdentity, KnownVectors) {
  // The arguments are the record prefix, the name, the start and end of the span, and the file:
  // here the name foo at bytes 4 to 7 of file 1.
  EXPECT_EQ(identity_hash("anchor", "foo", 4, 7, 1), 7417617358155190473ULL);
  EXPECT_EQ(identity_hash("entity", "foo", 0, 12, 1), 7471973856101607554ULL);
  const EntityId eval = eval_sub_entity_id(1, 0, "setup");
  EXPECT_EQ(eval, 7685086999545098632ULL);
  EXPECT_EQ(generated_member_entity_id(1, 10, "Foo", "bar"), 16359555469208325787ULL);
  EXPECT_EQ(generated_member_anchor_id(1, 10, "Foo", "bar"), 14126124615941812837ULL);
  // Plain 64-bit FNV-1a, names shorter and longer than a step of eight bytes.
  const std::pair<std::string_view, std::uint64_t> fnv[] = {
      {"", 14695981039346656037ULL},
      {"a", 12638187200555641996ULL},
      {"foobar", 9625390261332436968ULL},
      {"01234567", 6430060881669262333ULL},
      {"Bench::Module", 4844703458884752865ULL},
      {"0123456789abcdef", 3330193207084279677ULL},
      {"Bench::Module::name_123", 3228526166949391137ULL},
  };
  // The lengths cover both ways a name can end when read eight bytes at a time: 8 and 16 bytes
  // leave no rest, while 13 bytes leave 5 and 23 leave 7. Each must give the same hash as the
  // byte-by-byte definition.
  for (const auto& [text, hash] : fnv) EXPECT_EQ(fnv1a(text), hash) << text;
  // A number is its eight little-endian bytes, whether or not its high ones are zero.
  for (const std::uint64_t value : {0ULL, 1ULL, 0xFFFFFFFFULL, 0x100000000ULL, 0x8000000000000000ULL, ~0ULL,
                                    7417617358155190473ULL}) {
    char bytes[8];
    // Builds the bytes by shifting, not by copying memory, so the expected order is the same on a
    // host of any endianness. For 0x100000000 the array is 0, 0, 0, 0, 1, 0, 0, 0. The number
    // 12345 is an arbitrary starting state passed to both functions, which shows that they also
    // agree when a hash is continued.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    EXPECT_EQ(fnv1a_u64(value, 12345), fnv1a(std::string_view(bytes, 8), 12345)) << value;
  }
  // Any byte of the name, the span or the file changes the identifier.
  const std::uint64_t base = identity_hash("anchor", "foo", 4, 7, 1);
  // Each line alters one input and keeps the others. The last one alters the prefix, which is what
  // keeps the anchor and the entity of one name and span from sharing an identifier.
  EXPECT_NE(identity_hash("anchor", "fop", 4, 7, 1), base);
  EXPECT_NE(identity_hash("anchor", "foo", 5, 7, 1), base);
  EXPECT_NE(identity_hash("anchor", "foo", 4, 8, 1), base);
  EXPECT_NE(identity_hash("anchor", "foo", 4, 7, 2), base);
  EXPECT_NE(identity_hash("entity", "foo", 4, 7, 1), base);
}

TEST(FactRecords, ValuesAndNames) {
  using Tag = DefinitionRankReason::Tag;
  // Equality depends on the tag: two explicit imports differ when their text differs, while for
  // SamePackage the text is ignored.
  EXPECT_NE((DefinitionRankReason{Tag::ExplicitImport, "A"}), (DefinitionRankReason{Tag::ExplicitImport, "B"}));
  EXPECT_EQ((DefinitionRankReason{Tag::SamePackage, "A"}), (DefinitionRankReason{Tag::SamePackage, "B"}));
  // Tags come first and names second. Both are lists of strings, so swapping them would still
  // compile; the two checks below catch that.
  const auto both = ImportSymbols::symbols_and_tags({"all"}, {"a"});
  EXPECT_EQ(both.tags, std::vector<std::string>{"all"});
  EXPECT_EQ(both.names, std::vector<std::string>{"a"});
  EXPECT_TRUE(ImportSymbols::make_default().names.empty() && ImportSymbols::make_default().tags.empty());
  EXPECT_EQ(name_of(Provenance::DynamicBoundary), "DynamicBoundary");
  // Fixes the numeric value of the last name tested above: 8 must stay DynamicBoundary. Inserting
  // an enumerator before it would shift the number and fail here.
  EXPECT_EQ(name_of(static_cast<Provenance>(8)), "DynamicBoundary");
  EXPECT_EQ(name_of(EntityKind::GeneratedMember), "GeneratedMember");
  EXPECT_EQ(name_of(PlanBlockerReason::UnclassifiedOccurrence), "UnclassifiedOccurrence");
  // A value outside the enumeration gives an empty name, so callers can print one without checking
  // its range first.
  EXPECT_EQ(name_of(static_cast<Confidence>(9)), "");
  const std::pair<Provenance, FactSource> sources[] = {
      {Provenance::DynamicBoundary, FactSource::DynamicBoundary},
      {Provenance::FrameworkSynthesis, FactSource::FrameworkAdapter},
      {Provenance::ImportExportInference, FactSource::CompilerFact},
      {Provenance::PragmaInference, FactSource::CompilerFact},
      {Provenance::NameHeuristic, FactSource::Fallback},
      {Provenance::SearchFallback, FactSource::Fallback},
      {Provenance::ExactAst, FactSource::SemanticFact},
  };
  for (const auto& [p, s] : sources) EXPECT_EQ(fact_source_of(p), s) << name_of(p);
  // With an occurrence kind given, the kind can override the provenance: ExactAst alone maps to
  // SemanticFact, as in the table, but a typeglob reference counts as a dynamic boundary however
  // exactly it was parsed.
  EXPECT_EQ(fact_source_of(Provenance::ExactAst, OccurrenceKind::TypeglobReference), FactSource::DynamicBoundary);
}

// Follows one small file through the builder: declarations become entities with anchors, uses
// become occurrences, and edges tie them together. Unresolved uses stay in the built shard, unlike
// in the stored form tested further down.
TEST(ShardBuilder, DeclarationsReferencesAndTheirEdges) {
  const std::string source = "package Foo;\nsub helper { 1 }\nhelper();\n*glob = 1;\nundefined();\n";
  const auto facts = facts_of("file:///w/a.pm", 5, source);
  const auto& shard = facts.shard;
  EXPECT_EQ(shard.file_id, 5u);
  // Entities: the package and Foo::helper, anchored on their names.
  ASSERT_EQ(shard.entities.size(), 2u);
  const EntityFact& helper = shard.entities[1];
  EXPECT_EQ(helper.name, "Foo::helper");
  EXPECT_EQ(helper.kind, EntityKind::Subroutine);
  const auto name_at = source.find("helper");
  // The first helper in the text is the declaration's name, at byte 17, after the 13 bytes of the
  // package line and the 4 of "sub ". The anchor therefore covers 17 to 23, the bare word, while
  // the name hashed with it is the qualified Foo::helper.
  EXPECT_EQ(helper.anchor, identity_hash("anchor", "Foo::helper", name_at, name_at + 6, 5));
  // One Defines edge from the package, one References edge for helper().
  const auto defines = std::count_if(shard.edges.begin(), shard.edges.end(),
                                     [](const EdgeFact& e) { return e.kind == EdgeKind::Defines; });
  EXPECT_EQ(defines, 1);
  // Occurrences come in source order: helper(), *glob and undefined(). Declarations are entities
  // and add nothing to this list.
  ASSERT_EQ(shard.occurrences.size(), 3u);
  EXPECT_EQ(shard.occurrences[0].entity, helper.id);
  EXPECT_EQ(shard.occurrences[0].kind, OccurrenceKind::Call);
  EXPECT_EQ(shard.occurrences[1].kind, OccurrenceKind::TypeglobReference);
  EXPECT_EQ(shard.occurrences[1].provenance, Provenance::DynamicBoundary);
  // A call of something the file does not declare is still recorded, with no entity set.
  EXPECT_FALSE(shard.occurrences[2].entity);
  // Spans are half-open, so an end equal to the size of the text is valid.
  for (const auto& a : shard.anchors) {
    EXPECT_LE(a.start, a.end);
    EXPECT_LE(a.end, source.size());
  }
}

// A name used again and again resolves as at its first use, and uses that
// share a bare name but differ in kind or in the package written keep
// their own targets: the written qualified name first, else the first
// declaration of a matching kind (only when no package is written).
TEST(ShardBuilder, RepeatedReferencesResolveAsTheFirstDoes) {
  const std::string source = "package Foo;\nmy $x = 1;\nsub x { 1 }\npackage Bar;\nsub x { 2 }\n"
                             "print $x, $x;\nx(); x();\nBar::x(); Bar::x();\nFoo::x();\nBaz::x(); Baz::x();\n";
  const auto facts = facts_of("file:///w/r.pm", 3, source);
  const auto& shard = facts.shard;
  // Searches by name and kind together, since `my $x` and `sub x` in package Foo are both called
  // Foo::x. By name alone, the scalar and the sub could not be told apart.
  const auto entity = [&](std::string_view name, EntityKind kind) -> std::optional<EntityId> {
    for (const auto& e : shard.entities)
      if (e.name == name && e.kind == kind) return e.id;
    return std::nullopt;
  };
  const auto scalar = entity("Foo::x", EntityKind::Variable);
  const auto foo_sub = entity("Foo::x", EntityKind::Subroutine);
  const auto bar_sub = entity("Bar::x", EntityKind::Subroutine);
  // Without this check, a declaration that was not found would put an empty value into the
  // expected list, and it would then match an unresolved use.
  ASSERT_TRUE(scalar && foo_sub && bar_sub);
  // `print` first, a call of nothing declared here.
  const std::vector<std::optional<EntityId>> expected = {std::nullopt, scalar,  scalar,  foo_sub,      foo_sub,
                                                         bar_sub,      bar_sub, foo_sub, std::nullopt, std::nullopt};
  // In source order: print, $x twice, x() twice, Bar::x() twice, Foo::x() once and Baz::x() twice,
  // ten in all. The plain x() calls stand in package Bar but go to Foo::x, the first sub declared
  // with that bare name. Baz::x() has a written package with no such sub, so it does not fall back
  // to either of the others.
  ASSERT_EQ(shard.occurrences.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(shard.occurrences[i].entity, expected[i]) << i;
}

// Covers the substitute shard made from a list of symbol names for a file whose own extraction
// gives nothing, such as one that holds only documentation.
TEST(ShardBuilder, FallsBackToIndexSymbolsForAnEmptyShard) {
  EXPECT_TRUE(is_empty_shard(facts_of("file:///w/pod.pm", 2, "=pod\n\ntext\n\n=cut\n").shard));
  // Each symbol is a bare name with an optional qualified one, and the qualified name wins where
  // there is one: b becomes P::b. The identifiers are small plain numbers, not hashes, with 2 for
  // both the entity and the anchor of the second symbol. The input carries no positions, so the
  // anchor ends at 0.
  const auto shard = fallback_fact_shard("file:///w/x.pm", 2, 1, {{"a", std::nullopt}, {"b", std::string("P::b")}});
  ASSERT_EQ(shard.entities.size(), 2u);
  EXPECT_EQ(shard.entities[1].name, "P::b");
  EXPECT_EQ(shard.entities[1].id, 2u);
  EXPECT_EQ(shard.entities[1].anchor, 2u);
  EXPECT_EQ(shard.entities[0].kind, EntityKind::Symbol);
  EXPECT_EQ(shard.anchors[0].provenance, Provenance::SearchFallback);
  EXPECT_EQ(shard.anchors[0].end, 0u);
}

// Checks that calls are filed under the entity they resolve to, and that adding a file again or
// removing it touches that file's edges alone.
TEST(ReferenceIndex, FilesEdgesByTarget) {
  ReferenceIndex index;
  const auto a = facts_of("file:///a.pl", 1, "sub helper { 1 }\nhelper();\nhelper();\nnowhere();\n");
  const auto b = facts_of("file:///b.pl", 2, "sub helper { 2 }\nhelper();\n");
  index.add_file("a", a.shard);
  index.add_file("b", b.shard);
  const EntityId helper_a = a.shard.entities[0].id;
  // Two edges, not four: nowhere() resolves to nothing, and the call in the second file goes to
  // that file's own helper. The two helpers have the same name but different identifiers, because
  // the file number is part of the hash.
  const auto edges = index.edges_by_entity(helper_a);
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].name, "helper");
  EXPECT_EQ(edges[0].targets, std::vector<EntityId>{helper_a});
  EXPECT_EQ(edges[0].occurrence, a.shard.occurrences[0].id);
  EXPECT_EQ(edges[0].anchor, a.shard.occurrences[0].anchor);
  EXPECT_EQ(edges[0].file, 1u);
  EXPECT_EQ(edges[0].kind, OccurrenceKind::Call);
  EXPECT_EQ(edges[1].occurrence, a.shard.occurrences[1].id);
  EXPECT_EQ(index.entity_count(), 2u) << "the unresolved call is filed under no entity";
  EXPECT_EQ(index.file_of("b"), 2u);

  // Re-indexing a file replaces its edges and keeps the other file's.
  const auto a2 = facts_of("file:///a.pl", 1, "sub helper { 1 }\n");
  // The new text has no calls, so the lookup below must come back empty. Edges left over from the
  // first version would still show up there.
  index.add_file("a", a2.shard);
  EXPECT_TRUE(index.edges_by_entity(helper_a).empty());
  EXPECT_EQ(index.edges_by_entity(b.shard.entities[0].id).size(), 1u);

  // Removing a key that was never added does nothing, so callers need not check for it first.
  index.remove_file("never");
  EXPECT_EQ(index.edges_by_entity(b.shard.entities[0].id).size(), 1u);
  index.remove_file("b");
  EXPECT_TRUE(index.edges_by_entity(b.shard.entities[0].id).empty());
  // An entity whose last edge goes is dropped from the index, not kept with an empty list. The
  // count would otherwise stay above zero.
  EXPECT_EQ(index.entity_count(), 0u);
  EXPECT_FALSE(index.file_of("b"));
}

// The stored form answers as the built shard does.
TEST(StoredShard, KeepsWhatTheQueriesRead) {
  const std::string source = "package Foo;\nsub helper { 1 }\nhelper();\nundefined();\nuse Moo;\nhas size => (is => 'ro');\n";
  const auto built = facts_of("file:///w/a.pm", 5, source).shard;
  const StoredFactShard stored(facts_of("file:///w/a.pm", 5, source));
  ASSERT_EQ(stored.entities.size(), built.entities.size());
  for (std::uint32_t i = 0; i < built.entities.size(); ++i) EXPECT_EQ(stored.entity_fact(i), built.entities[i]);
  // The built shard also holds undefined(), but an occurrence without an entity is left out of the
  // stored form. Code that needs unresolved uses has to read the built shard.
  ASSERT_EQ(stored.occurrence_count(), 1u) << "only the resolved call is kept";
  stored.for_each_occurrence([&](const StoredFactShard::Occurrence& o) {
    EXPECT_EQ(stored.occurrence_fact(o), built.occurrences[0]);
    return true;
  });
  const auto call = static_cast<std::uint32_t>(source.find("helper()"));
  // One byte into the call, to show that a position inside the span finds it and not just its
  // first byte. The search text includes the parentheses, so it skips the declaration, where a
  // space follows the name.
  const auto hit = stored.symbol_at(call + 1);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first.name, "Foo::helper");
  EXPECT_EQ(hit->second, built.occurrences[0]);
  // This position is on the name in the declaration. symbol_at answers from occurrences, so it
  // gives nothing there.
  EXPECT_FALSE(stored.symbol_at(static_cast<std::uint32_t>(source.find("helper"))));
  // The result is the entity's position in the shard, the same index that entity_fact and name
  // take, and not the identifier.
  EXPECT_EQ(stored.find_entity(built.entities[1].id), 1u);
  EXPECT_FALSE(stored.find_entity(42));

  // Names come back whole whatever their package part.
  FileFactShard by_hand;
  // The names cover the ways one can split at its last separator: no package, a shared package
  // (P::b and P::c), a nested one, nothing after the separator, nothing before it, and nothing at
  // all. The entities have no anchor, which the stored form must accept too.
  const std::vector<std::string> names = {"a", "P::b", "P::c", "Q::R::d", "Foo::", "::x", "P::", ""};
  for (std::size_t i = 0; i < names.size(); ++i) by_hand.entities.push_back(EntityFact{{}, {}, names[i], i + 1});
  const StoredFactShard compact(by_hand);
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(compact.name(i), names[i]);
    EXPECT_TRUE(compact.name_is(i, names[i]));
    // One letter more must not match, so name_is has to compare lengths as well as the stored
    // characters.
    EXPECT_FALSE(compact.name_is(i, names[i] + "x"));
    EXPECT_EQ(compact.bare(i), query_bare_name(names[i]));
  }
}

// Every kind of declaration and reference reads back as built, identifiers
// included: declared and generated entities, calls by bare and qualified
// name, method calls, variables, and references that resolve to nothing.
TEST(StoredShard, EveryRecordReadsBackAsBuilt) {
  const std::string source = "package Foo;\nuse Moo;\nhas size => (is => 'ro');\nour $count = 0;\n"
                             "# Doubles.\nsub helper { my ($self, %args) = @_; $count++; return $args{x} * 2 }\n"
                             "helper(); Foo::helper(); Foo->helper; $self->helper(1);\n"
                             "eval 'sub made { 1 }'; made();\npackage Bar::Baz;\nsub helper { Foo::helper() }\n"
                             "my @list = (1); push @list, helper(); undefined(); \\&helper; *helper;\n";
  const FileFacts built = facts_of("file:///w/a.pm", 5, source);
  const StoredFactShard stored(built);
  ASSERT_EQ(stored.entities.size(), built.shard.entities.size());
  for (std::uint32_t i = 0; i < built.shard.entities.size(); ++i) EXPECT_EQ(stored.entity_fact(i), built.shard.entities[i]);
  // Filters the built list as the stored form does, keeping its order, so that the comparison at
  // the end checks the order as well as the contents.
  std::vector<OccurrenceFact> resolved;
  for (const auto& o : built.shard.occurrences)
    if (o.entity) resolved.push_back(o);
  std::vector<OccurrenceFact> read;
  stored.for_each_occurrence([&](const StoredFactShard::Occurrence& o) {
    read.push_back(stored.occurrence_fact(o));
    // Returning false goes on to the next occurrence and true stops the walk. With true here, the
    // list would hold a single record.
    return false;
  });
  // Guards the comparison below against passing on two empty or nearly empty lists if the
  // extractor stopped resolving calls.
  EXPECT_GE(read.size(), 8u);
  EXPECT_EQ(read, resolved);
}

// A lookup by anchor id names every kept anchor with that id, the
// entities' first and then the occurrences', each in file order, as a walk
// over the facts finds them; the callback stops it.
TEST(StoredShard, AnchorsById) {
  const std::string source = "package Foo;\nsub helper { 1 }\nhelper(); helper();\npackage Bar;\nsub helper { 2 }\n"
                             "helper();\nFoo::helper();\nmy $x = 1; $x++; print $x;\n";
  const StoredFactShard stored(facts_of("file:///w/a.pm", 5, source));
  using Spans = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // The slow reference answer: it reads each entity and then each occurrence and compares
  // identifiers, without the lookup under test. Entities without an anchor are skipped before
  // their anchor is read.
  const auto walked = [&](AnchorId id) {
    Spans out;
    for (std::uint32_t i = 0; i < stored.entities.size(); ++i)
      if (stored.has_anchor(i) && stored.anchor_id(i) == id) out.emplace_back(stored.entities[i].start, stored.entities[i].end);
    stored.for_each_occurrence([&](const StoredFactShard::Occurrence& o) {
      if (stored.occurrence_fact(o).anchor == id) out.emplace_back(o.start, o.end);
      return false;
    });
    return out;
  };
  const auto looked_up = [&](AnchorId id) {
    Spans out;
    stored.for_each_anchor_with_id(id, [&](std::uint32_t start, std::uint32_t end) {
      out.emplace_back(start, end);
      return false;
    });
    return out;
  };
  std::vector<AnchorId> ids;
  for (std::uint32_t i = 0; i < stored.entities.size(); ++i)
    if (stored.has_anchor(i)) ids.push_back(stored.anchor_id(i));
  stored.for_each_occurrence([&](const StoredFactShard::Occurrence& o) {
    ids.push_back(stored.occurrence_fact(o).anchor);
    return false;
  });
  ASSERT_GE(ids.size(), 6u);
  for (const AnchorId id : ids) {
    const Spans spans = looked_up(id);
    EXPECT_FALSE(spans.empty());
    EXPECT_EQ(spans, walked(id));
  }
  EXPECT_TRUE(looked_up(0).empty());
  // Flipping the lowest bit gives a number next to a real identifier. A lookup that stops at the
  // nearest entry without comparing it for equality would return something here.
  EXPECT_TRUE(looked_up(ids[0] ^ 1).empty());
  // The second call of Foo::helper, by its own anchor (the call `helper()`).
  const auto second = static_cast<std::uint32_t>(source.find("helper();", source.find("helper();") + 1));
  const auto hit = stored.symbol_at(second + 1);
  ASSERT_TRUE(hit);
  EXPECT_EQ(looked_up(hit->second.anchor), (Spans{{second, second + 8}}));

  // Ids shared by several anchors (as explicit ids may be): all of them in
  // order, entities before occurrences, and a stop after the first.
  FileFactShard by_hand;
  by_hand.file_id = 9;
  // Each anchor lists its identifier, the file, and its start and end. Identifier 7 appears twice
  // with different spans, which hashed identifiers would not normally produce, so the shard is
  // filled in by hand.
  by_hand.anchors = {AnchorFact{7, 9, 30, 33}, AnchorFact{8, 9, 10, 13}, AnchorFact{7, 9, 40, 43}};
  by_hand.entities = {EntityFact{7, {}, "Z::late", 1}, EntityFact{8, {}, "A::early", 2}, EntityFact{7, {}, "Z::again", 3}};
  const StoredFactShard shared(by_hand);
  Spans all, first;
  shared.for_each_anchor_with_id(7, [&](std::uint32_t start, std::uint32_t end) {
    all.emplace_back(start, end);
    return false;
  });
  shared.for_each_anchor_with_id(7, [&](std::uint32_t start, std::uint32_t end) {
    first.emplace_back(start, end);
    return true;
  });
  // Both entities with anchor 7 are reported, and each takes its span from the first anchor record
  // with that identifier. That gives 30 to 33 twice, and 40 to 43 does not appear.
  EXPECT_EQ(all, (Spans{{30, 33}, {30, 33}}));
  EXPECT_EQ(first, (Spans{{30, 33}}));
}

TEST(ImportExportIndex, ImportsOfOtherFilesByName) {
  ImportExportIndex index;
  const auto a = facts_of("file:///a.pl", 1, "use M qw(helper); use lib 'x';");
  const auto b = facts_of("file:///b.pl", 2, "use M ':all'; use N;");
  index.add_file("a", 1, a.imports, a.use_lib);
  index.add_file("b", 2, b.imports, b.use_lib);
  // The second argument is the file that asks, and its own imports do not count. File 1 imports
  // helper, so the answer is yes for file 2 and no for file 1.
  EXPECT_TRUE(index.is_imported_by_other_file("helper", 2));
  EXPECT_FALSE(index.is_imported_by_other_file("helper", 1)) << "the file's own import";
  EXPECT_FALSE(index.is_imported_by_other_file("all", 1)) << "a tag names no symbol";
  // Importing a name says nothing about which module exports it. That is answered from the export
  // sets, and none has been added yet.
  EXPECT_EQ(index.find_exporting_module("helper"), std::nullopt);
  EXPECT_EQ(index.imports_of(1), a.imports) << "the stored form gives the extracted records back";
  EXPECT_EQ(index.imports_of(2), b.imports);
  EXPECT_EQ(index.use_lib_of(1), a.use_lib);
  EXPECT_TRUE(index.use_lib_of(2).empty());
  const auto a2 = facts_of("file:///a.pl", 1, "use M qw(other);");
  // Adding under a key already present replaces both the imports and the library paths. The old
  // helper import and the old path must be gone afterwards.
  index.add_file("a", 1, a2.imports, a2.use_lib);
  EXPECT_FALSE(index.is_imported_by_other_file("helper", 2));
  EXPECT_EQ(index.imports_of(1).size(), 1u);
  EXPECT_TRUE(index.use_lib_of(1).empty());
  index.remove_module_exports("a"); // defines no recorded module: nothing changes
  EXPECT_EQ(index.import_file_count(), 2u);
  index.add_module_exports("a", {{"M", ExportSet{std::nullopt, {"d"}, {"o"}, {}, Confidence::High}}});
  // The name o is in the optional list, so the search is not limited to default exports.
  EXPECT_EQ(index.find_exporting_module("o"), "M");
  EXPECT_EQ(index.module_file("M"), "a");
  index.remove_module_exports("a");
  EXPECT_FALSE(index.export_set("M"));
  // A module two files declare is the later one's: removing the earlier
  // leaves it, removing the later drops it.
  const ExportSet set{std::nullopt, {"d"}, {"o"}, {}, Confidence::High};
  index.add_module_exports("a", {{"M", set}, {"P", set}});
  index.add_module_exports("b", {{"M", set}});
  // By now M belongs to b, which declared it later, while P still belongs to a. Removal has to
  // compare owners: dropping each module a ever declared would take M away from b.
  index.remove_module_exports("a");
  EXPECT_EQ(index.module_file("M"), "b");
  EXPECT_FALSE(index.export_set("P"));
  index.add_module_exports("a", {{"P", set}});
  index.remove_module_exports("b");
  EXPECT_FALSE(index.export_set("M"));
  EXPECT_EQ(index.module_file("P"), "a") << "another file's module stays";
  index.remove_file_imports("a");
  // The second call finds nothing left to remove and must not lower the file count again; the
  // count below is 1, for b.
  index.remove_file_imports("a");
  EXPECT_TRUE(index.imports_of(1).empty());
  EXPECT_EQ(index.import_file_count(), 1u);
}

// A module's Exporter lists become its export set; its package relations
// are recorded with it.
TEST(ShardBuilder, ExportSetsAndPackageEdges) {
  const auto facts = facts_of("file:///w/M.pm", 3,
                              "package M;\nuse parent 'Exporter';\nour @EXPORT = qw(a);\nour @EXPORT_OK = qw(b nosuch);\n"
                              "our %EXPORT_TAGS = (all => [qw(a b)]);\nsub a {}\nsub b {}\n"
                              "package K;\nuse parent -norequire, 'M';\n");
  ASSERT_EQ(facts.exports.size(), 1u);
  // Package K sets no Exporter lists, so it gets no entry, though it does add a relation below.
  EXPECT_EQ(facts.exports[0].first, "M");
  EXPECT_EQ(facts.exports[0].second.default_exports, std::vector<std::string>{"a"});
  EXPECT_EQ(facts.exports[0].second.optional_exports, std::vector<std::string>{"b"}) << "only subs the file declares";
  ASSERT_EQ(facts.exports[0].second.tags.size(), 1u);
  EXPECT_EQ(facts.exports[0].second.tags[0].second, (std::vector<std::string>{"a", "b"}));
  std::vector<std::string> edges;
  for (const auto& e : facts.package_edges) edges.push_back(e.from + ">" + e.to);
  EXPECT_EQ(edges, (std::vector<std::string>{"M>Exporter", "K>M"}));
}

// Indexing then removing a file leaves both indexes as they were, whatever
// else is indexed.
TEST(FactStore, IndexingThenRemovingAFileRestoresTheIndexes) {
  const std::string sources[] = {
      "sub a { b() } b(); use X qw(a);",     "package P; sub b { a() } use lib 'l'; P->b;",
      "my $x = 1; print $x; require Y; Y->import('q');", "eval 'sub e { }'; use Moo; has f => (is => 'ro');",
      "c(); c(); sub c {} *c = \\&d;",
  };
  // A fixed seed makes each run repeat the same cases. The engine's output is set by the C++
  // standard and is reduced with %, since the standard distributions may give different results on
  // different libraries.
  std::mt19937 rng(27);
  for (int round = 0; round < 30; ++round) {
    SemanticFactStore store;
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) {
      const std::string key = "k" + std::to_string(i);
      store.commit(key, facts_of("file:///" + key, 100 + i, sources[rng() % 5]));
    }
    // Held by value: a reference would follow the later commits, and the comparison below would
    // then set the index against itself.
    const auto refs = store.reference_index();
    const auto imports = store.import_export_index();
    const std::string extra = "file:///extra";
    store.commit("extra", facts_of(extra, 999, sources[rng() % 5]));
    // Committing the key twice, often with different text, sends the replace path through the test
    // as well. Anything the second commit fails to clear from the first is still there after the
    // removal and shows up in the comparison.
    store.commit("extra", facts_of(extra, 999, sources[rng() % 5]));
    store.remove("extra");
    EXPECT_EQ(store.reference_index(), refs) << round;
    EXPECT_EQ(store.import_export_index(), imports) << round;
    EXPECT_EQ(store.shard_count(), static_cast<std::size_t>(n));
  }
}

// A file's own shard and the workspace's imports, read together: the shard
// is the file's (none for a file never filed), the imports everyone's.
TEST(FactStore, ShardAndImportsOfOneFile) {
  SemanticFactStore store;
  store.commit("a", facts_of("file:///a.pl", 1, "use List::Util qw(max);\nmax(1);\n"));
  store.commit("b", facts_of("file:///b.pl", 2, "sub helper { 2 }\n"));
  // The callback gets the shard and the index in one call, so both come from the same visit to the
  // store. It returns plain values, and nothing from the index is kept after it ends.
  const auto a = store.with_shard_and_imports("a", [](std::shared_ptr<const StoredFactShard> shard,
                                                     const ImportExportIndex& imports) {
    return std::pair{shard ? shard->file_id : 0, imports == ImportExportIndex{}};
  });
  EXPECT_EQ(a.first, 1u);
  EXPECT_FALSE(a.second) << "the import of List::Util is filed";
  const auto none = store.with_shard_and_imports(
      "nobody", [](std::shared_ptr<const StoredFactShard> shard, const ImportExportIndex&) { return shard == nullptr; });
  EXPECT_TRUE(none);
}

// Query views run while another thread commits and removes files.
TEST(FactStore, ViewsReadWhileFilesAreCommitted) {
  SemanticFactStore store;
  const auto a = facts_of("file:///a.pl", 1, "sub helper { 1 }\nhelper();\n");
  store.commit("a", a);
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      store.commit("b", facts_of("file:///b.pl", 2, "sub helper { 2 }\nhelper();\nhelper();\n"));
      store.remove("b");
    }
  });
  std::size_t seen = 0;
  // File a is always present and b comes and goes, so each query sees one definition or two. Over
  // 200 queries the sum is at least 200, however the threads interleave.
  for (int i = 0; i < 200; ++i)
    seen += store.with_queries([](const queries::WorkspaceSemanticQueries& q) { return q.definitions("helper", {}).size(); });
  // Joins before the final count, as the writer's last step removes b. A std::thread destroyed
  // while still joinable would also end the program.
  writer.join();
  EXPECT_GE(seen, 200u);
  EXPECT_EQ(store.shard_count(), 1u);
}

TEST(FactStore, AnchorsLookedUpFromManyThreadsAtOnce) {
  // The lookup of anchors by id is made on a shard's first lookup, which
  // any reader may be: made once, every reader finds the same places.
  SemanticFactStore store;
  const std::string source = "package A;\nsub helper { 1 }\nhelper();\nmy $x = helper() + 1;\n";
  const auto built = facts_of("file:///a.pm", 1, source);
  // Takes the expected anchors from the built shard, leaving out unresolved occurrences, because
  // the stored form does not keep those and a lookup for them would find nothing.
  std::vector<AnchorId> anchors;
  for (const auto& e : built.shard.entities)
    if (e.anchor) anchors.push_back(*e.anchor);
  for (const auto& o : built.shard.occurrences)
    if (o.entity) anchors.push_back(o.anchor);
  ASSERT_GE(anchors.size(), 3u);
  const auto lines = std::make_shared<const base::LineIndex>(source);
  for (int round = 0; round < 20; ++round) {
    // A new shard is committed in each round, so the first lookup, the one that builds the table,
    // is contended 20 times and not just once.
    store.commit("a", compact_file_facts(facts_of("file:///a.pm", 1, source), lines));
    // Sized before the threads start. Each reader appends to its own element, and the outer vector
    // does not grow while they hold references into it.
    std::vector<std::vector<std::optional<base::WireLocation>>> seen(4);
    std::vector<std::thread> readers;
    for (auto& found : seen)
      readers.emplace_back([&] {
        for (const AnchorId anchor : anchors) found.push_back(store.anchor_wire_location_for_file(1, anchor));
        (void)store.memory_bytes();
      });
    for (auto& reader : readers) reader.join();
    for (const auto& found : seen) {
      ASSERT_EQ(found, seen.front());
      for (const auto& location : found) EXPECT_TRUE(location.has_value());
    }
  }
}

TEST(FactShards, AShardReplacedByOneOfTheSameNamesListsLikeOnePutAfresh) {
  // Files declaring the same names, put in turns, the last one replaced
  // again and again by versions naming the same entities (and once by one
  // that does not): the entities of a name come in the order a map
  // holding only the files' last versions, put in the same final order,
  // gives.
  const auto shard_of = [](const std::string& uri, FileId file, const std::string& source) {
    return std::make_shared<const StoredFactShard>(facts_of(uri, file, source));
  };
  const std::vector<std::string> versions = {
      "sub run { 1 }\nmy $x = run();\n", "sub run { 22 }\nmy $x = run() + 1;\n", "sub run { 1 }\n\nmy $x = run();\n",
      "sub run { 1 }\nsub other { run() }\n", "sub run { 333 }\nsub other { run() }\n"};
  FactShards shards;
  shards.put("b", shard_of("file:///b.pm", 2, "sub run { 2 }\nsub other { 2 }\n"));
  shards.put("a", shard_of("file:///a.pm", 1, versions[0]));
  shards.put("c", shard_of("file:///c.pm", 3, "sub run { 3 }\n"));
  std::shared_ptr<const StoredFactShard> last;
  // The first pass puts the same text again, the next two change positions but no names, the
  // fourth swaps $x for the sub other, and the last changes positions once more. Replacement with
  // the same names and with different ones are thus both covered.
  for (const auto& text : versions) {
    last = shard_of("file:///a.pm", 1, text);
    shards.put("a", last);
  }
  FactShards fresh;
  // The order here is b, c, a, because the last put of a came after that of c. Putting a second,
  // as at the start above, would ask for a different order.
  fresh.put("b", shard_of("file:///b.pm", 2, "sub run { 2 }\nsub other { 2 }\n"));
  fresh.put("c", shard_of("file:///c.pm", 3, "sub run { 3 }\n"));
  fresh.put("a", last);
  // Lists each match by address and entity index and not by shard pointer, since b and c are
  // separate objects in the two maps.
  const auto listed = [](const FactShards& in, std::string_view bare) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const auto& ref : in.entities_with_bare_name(bare)) out.emplace_back(ref.shard->source_uri, ref.entity);
    return out;
  };
  // The name x is in the list although the last version no longer declares it: an entry left from
  // an earlier version would appear in one map and not in the other.
  for (const char* bare : {"run", "other", "x"}) EXPECT_EQ(listed(shards, bare), listed(fresh, bare)) << bare;
  EXPECT_EQ(shards.find_file(1), last.get());
  shards.erase("a");
  fresh.erase("a");
  for (const char* bare : {"run", "other", "x"}) EXPECT_EQ(listed(shards, bare), listed(fresh, bare)) << bare;
  EXPECT_EQ(shards.find_file(1), nullptr);
}

// Every anchor id the shard holds, with the spans a lookup by it finds.
std::vector<std::string> anchors_of(const StoredFactShard& shard) {
  std::vector<AnchorId> ids;
  for (std::uint32_t e = 0; e < shard.entities.size(); ++e)
    if (const auto anchor = shard.entity_fact(e).anchor) ids.push_back(*anchor);
  shard.for_each_occurrence([&](const StoredFactShard::Occurrence& o) {
    ids.push_back(shard.occurrence_fact(o).anchor);
    return false;
  });
  std::vector<std::string> out;
  for (const AnchorId id : ids) {
    std::string spans = std::to_string(id) + ":";
    shard.for_each_anchor_with_id(id, [&](std::uint32_t start, std::uint32_t end) {
      spans += " " + std::to_string(start) + "-" + std::to_string(end);
      return false;
    });
    out.push_back(spans);
  }
  return out;
}

TEST(StoredShard, MovedByAnEditBetweenStatementsAsAFreshBuildOfTheNewText) {
  // A file's facts moved past an edit that changes no statement are those
  // a fresh build of the edited text gives, identifiers and lookups by
  // anchor included; an edit inside a statement whose facts span it is
  // not moved.
  const std::string lf = "# Module header\n"
                         "package Shop;\n"
                         "use strict;\n"
                         "# Adds an item.\n"
                         "sub add { my ($self, $n) = @_; return total() + $n }\n"
                         "\n"
                         "sub total { my $sum = 0; return $sum }\n"
                         "# Twice the same.\n"
                         "sub twin { my $x = 1; $x }\n"
                         "sub twin { my $x = 1; $x }\n"
                         "use parent -norequire, 'Base';\n"
                         "use lib 'lib';\n"
                         "use List::Util qw(sum);\n"
                         "our @ISA = ('Other');\n"
                         "my $s = \"é \" . add(1);\n"
                         "package Shop::Cart;\n"
                         "sub new { bless {}, shift }\n"
                         "1;\n"
                         "# end";
  std::string crlf;
  // The same text with each line feed turned into a carriage return and a line feed, so positions
  // shift by one more byte per line.
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Case {
    const char* what;
    const std::string* text;
    std::string find, with;
    bool moves; // the facts lie clear of the edit
  };
  const std::vector<Case> cases = {
      {"a letter typed in a comment between subs", &lf, "# Adds an", "# Adds xan", true},
      {"a letter taken out of it", &lf, "# Adds an", "# Ads an", true},
      {"a line put in between statements", &lf, "\n\nsub total", "\n\n\n\nsub total", true},
      {"a blank line taken out", &lf, "\n\nsub total", "\nsub total", true},
      {"a comment line between two identical subs", &lf, "}\nsub twin", "}\n# twin\nsub twin", true},
      {"in the header comment", &lf, "# Module", "# The Module", true},
      {"after the last statement", &lf, "# end", "# the end", true},
      {"a comment between statements of CRLF text", &crlf, "# Adds an", "# Adds xan", true},
      {"a CRLF line put in", &crlf, "\r\n\r\nsub total", "\r\n\r\n\r\nsub total", true},
      {"a blank line put in before the first statement", &lf, "header\n", "header\n\n", true},
      {"typed inside a sub body", &lf, "return $sum", "return $sum +", false},
  };
  for (const Case& c : cases) {
    const std::string& before = *c.text;
    // The first match is the one edited, so each search text is long enough to hit the intended
    // place; the check fails the test if an edit no longer applies.
    const std::size_t at = before.find(c.find);
    ASSERT_NE(at, std::string::npos) << c.what;
    std::string after = before;
    after.replace(at, c.find.size(), c.with);
    const CompactFileFacts old_facts = compact_file_facts(facts_of("file:///w/a.pm", 5, before));
    const CompactFileFacts fresh = compact_file_facts(facts_of("file:///w/a.pm", 5, after));
    // The bytes that differ, as the index finds them: the common head and
    // tail of the two texts kept.
    std::size_t head = 0, tail = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    // The tail may not reach back into the head. When "Adds an" becomes "Ads an", the head ends
    // after "Ad" and the tail is "s an". The d before that tail matches in both texts, but in the
    // new one it already belongs to the head. The limit stops there, leaving one byte removed and
    // none added.
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
      ++tail;
    // The edit is given as its start, its end in the old text and its end in the new text. The
    // difference between the two ends is how far the text after it moves.
    const auto moved = moved_file_facts(old_facts, head, before.size() - tail, after.size() - tail, 1, nullptr);
    // An assertion, since the lines below read through the result. For the edit inside a sub body,
    // an empty result is the expected answer and the loop goes on.
    ASSERT_EQ(moved.has_value(), c.moves) << c.what;
    if (!moved) continue;
    EXPECT_TRUE(*moved->shard == *fresh.shard) << c.what;
    // Checked apart from the equality above, because this goes through the lookup by anchor, which
    // has to find the moved spans under the new identifiers.
    EXPECT_EQ(anchors_of(*moved->shard), anchors_of(*fresh.shard)) << c.what;
    EXPECT_EQ(moved->imports, fresh.imports) << c.what;
    EXPECT_EQ(moved->use_lib, fresh.use_lib) << c.what;
    EXPECT_EQ(moved->exports, fresh.exports) << c.what;
    EXPECT_EQ(moved->package_edges, fresh.package_edges) << c.what;
  }
}

} // namespace
} // namespace vandrel::workspace::facts
