// The live-fact cut-overs of definition and references: which fact answers
// alone, the comparison receipt with its proof note and traces, and the
// debug events' text; then the same through a real index's facts.
#include "ide/navigation/definition.hpp"
#include "ide/navigation/live_cutover.hpp"
#include "ide/references/references.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"
#include "workspace/index/workspace_index.hpp"
#include "navigation_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vandrel::ide::navigation {
namespace {

namespace fx = workspace::facts;
using definition_shadow::DefinitionCandidate;
using nav_test::describe_all;
using nav_test::ParsedDoc;
using Tag = fx::DefinitionRankReason::Tag;
using fx::Confidence;
using fx::Provenance;
using workspace::queries::ShadowVerdict;

// Builds one candidate by hand, so the tables can vary a single property at a time. The defaults
// describe a high-confidence subroutine, and a row's setup spells out only what departs from that.
DefinitionCandidate live_candidate(std::string name, fx::AnchorId anchor, Tag tag, Provenance provenance,
                                   Confidence confidence = Confidence::High,
                                   fx::EntityKind kind = fx::EntityKind::Subroutine) {
  DefinitionCandidate c;
  c.name = std::move(name);
  c.anchor = anchor;
  // The entity id is derived from the anchor but kept well apart from it: anchor 7 gives entity
  // 1007. An expected text such as `Foo::run:anchor:7` would therefore fail if the entity id were
  // printed in its place.
  c.entity = anchor + 1000;
  c.reason.tag = tag;
  // Only the two import tags name a module; for other tags the field keeps its default. The module
  // is fixed, so two imported candidates with the same name and anchor can differ in provenance
  // alone.
  if (tag == Tag::ExplicitImport || tag == Tag::DefaultExport) c.reason.module = "My::Util";
  // The rank is held twice, as the tag and as its number. Both are set from the same argument so
  // that they cannot disagree.
  c.rank_tag = static_cast<std::uint8_t>(tag);
  c.provenance = provenance;
  c.confidence = confidence;
  c.kind = kind;
  return c;
}

// Spells out the whole proof note, because the tests compare it as one string: wording, order and
// separators all count. The arguments stand in the order in which they are printed. They are all
// plain ints, so two swapped ones still compile and show up only as a failed comparison.
std::string proof(int exact, int imported, int legacy, int count, int ambiguous, int ie, int ie_fallbacks,
                  int no_source, int dynamic, int low) {
  std::string s = "definition live exact/imported proof: live_exact_candidates=" + std::to_string(exact);
  s += "; live_import_export_candidates=" + std::to_string(imported);
  s += "; legacy_fallbacks=" + std::to_string(legacy);
  s += "; candidate_count=" + std::to_string(count);
  s += "; ambiguous_fallbacks=" + std::to_string(ambiguous);
  s += "; import_export_candidates=" + std::to_string(ie);
  s += "; import_export_fallbacks=" + std::to_string(ie_fallbacks);
  s += "; generated_no_source_fallbacks=" + std::to_string(no_source);
  s += "; dynamic_boundary_blockers=" + std::to_string(dynamic);
  s += "; low_confidence_fallbacks=" + std::to_string(low);
  // This ending is fixed: the note carries it whether the live fact or the older answer was
  // chosen.
  s += "; partial live exact/imported cutover";
  return s;
}

// Runs the definition decision on hand-built candidates, without an index. The rows show that
// exactly one candidate must be left to answer alone, and that it needs fitting provenance, tag,
// kind and confidence as well as a place in the source.
TEST(NavigationLiveDefinition, DecisionTable) {
  // Takes the part of the span lookup that the decision is given as a callback. Refusing one
  // anchor is enough to test a fact that is known but has no place to jump to.
  const auto placed = [](const DefinitionCandidate& c) { return c.anchor != 99; }; // anchor 99 has no span
  struct Row {
    const char* name;
    std::vector<DefinitionCandidate> candidates;
    // The older answer as `uri:line:character`. An empty optional means there was none, which
    // makes the verdict Unavailable whatever the candidates are.
    std::optional<std::string> legacy;
    bool live;
    const char* classification;
    // The verdict compares the two answers and does not say which one was chosen: Ambiguous occurs
    // with live true and with live false. In these rows one distinct candidate against one older
    // answer is Ambiguous, two are Improved and none is a Regression.
    ShadowVerdict verdict;
    std::string note;
  };
  // The baseline that passes every condition. Most candidates below change one thing about it, so
  // a row that falls back points to the condition responsible.
  const auto exact = live_candidate("Foo::run", 7, Tag::SamePackage, Provenance::ExactAst);
  const auto required = live_candidate("My::Util::trim", 8, Tag::ExplicitImport, Provenance::LiteralRequireImport);
  const auto pragma = live_candidate("My::Util::trim", 8, Tag::ExplicitImport, Provenance::PragmaInference);
  // The provenance is exact and the confidence high, yet the kind alone rules it out. It raises
  // generated_no_source_fallbacks, the same counter that the candidate without a span raises.
  const auto generated = live_candidate("Foo::run", 7, Tag::ExactQualifiedName, Provenance::ExactAst, Confidence::High,
                                        fx::EntityKind::GeneratedMember);
  const auto unplaced = live_candidate("Foo::run", 99, Tag::SamePackage, Provenance::ExactAst);
  // Only the confidence differs from the baseline: Medium is already too low to answer alone, and
  // it is counted under low_confidence_fallbacks.
  const auto medium = live_candidate("Foo::run", 7, Tag::SamePackage, Provenance::ExactAst, Confidence::Medium);
  // Exact provenance and high confidence do not help when the name was matched across the whole
  // workspace. No blocker counter records this case, so its note shows just one legacy fallback
  // and one candidate.
  const auto heuristic = live_candidate("Bar::run", 9, Tag::WorkspaceSymbol, Provenance::ExactAst);
  // Differs from the baseline in provenance only, and is counted under dynamic_boundary_blockers.
  const auto dynamic = live_candidate("Foo::run", 7, Tag::SamePackage, Provenance::DynamicBoundary);
  // The older answer is a position, while candidates are summarized as `name:anchor:id`. The two
  // texts differ even when both mean the same sub.
  const std::string there = "file:///w/lib/Foo.pm:1:4";
  // The repeated candidate shows two ways of counting. For `{exact, exact}` the note says
  // candidate_count=2 and ambiguous_fallbacks=1, so the older answer stays, but the verdict sees
  // one distinct item and is Ambiguous. With `{exact, heuristic}` there are two distinct items,
  // hence Improved. An import that loses to such a tie is counted both as an import candidate and
  // as an import fallback.
  const std::vector<Row> rows = {
      {"one exact candidate", {exact}, there, true, "live_exact", ShadowVerdict::Ambiguous,
       proof(1, 0, 0, 1, 0, 0, 0, 0, 0, 0)},
      {"a literal require's import", {required}, there, true, "live_import_export", ShadowVerdict::Ambiguous,
       proof(0, 1, 0, 1, 0, 1, 0, 0, 0, 0)},
      {"a pragma's inference is no proof", {pragma}, there, false, "legacy_fallback", ShadowVerdict::Ambiguous,
       proof(0, 0, 1, 1, 0, 0, 0, 0, 0, 0)},
      {"a generated member", {generated}, there, false, "legacy_fallback", ShadowVerdict::Ambiguous,
       proof(0, 0, 1, 1, 0, 0, 0, 1, 0, 0)},
      {"an anchor without a span", {unplaced}, there, false, "legacy_fallback", ShadowVerdict::Ambiguous,
       proof(0, 0, 1, 1, 0, 0, 0, 1, 0, 0)},
      {"medium confidence", {medium}, there, false, "legacy_fallback", ShadowVerdict::Ambiguous,
       proof(0, 0, 1, 1, 0, 0, 0, 0, 0, 1)},
      {"a workspace-wide name match", {heuristic}, there, false, "legacy_fallback", ShadowVerdict::Ambiguous,
       proof(0, 0, 1, 1, 0, 0, 0, 0, 0, 0)},
      {"a dynamic boundary", {dynamic}, there, false, "legacy_fallback", ShadowVerdict::Ambiguous,
       proof(0, 0, 1, 1, 0, 0, 0, 0, 1, 0)},
      {"two exact candidates, even on one place", {exact, exact}, there, false, "legacy_fallback",
       ShadowVerdict::Ambiguous, proof(0, 0, 1, 2, 1, 0, 0, 0, 0, 0)},
      {"two distinct candidates", {exact, heuristic}, there, false, "legacy_fallback", ShadowVerdict::Improved,
       proof(0, 0, 1, 2, 1, 0, 0, 0, 0, 0)},
      {"no candidate beside an index answer", {}, there, false, "legacy_fallback", ShadowVerdict::Regression,
       proof(0, 0, 1, 0, 0, 0, 0, 0, 0, 0)},
      {"no index answer: still live", {exact}, std::nullopt, true, "live_exact", ShadowVerdict::Unavailable,
       proof(1, 0, 0, 1, 0, 0, 0, 0, 0, 0)},
      {"an import beside another candidate", {required, exact}, there, false, "legacy_fallback",
       ShadowVerdict::Improved, proof(0, 0, 1, 2, 1, 1, 1, 0, 0, 0)},
  };
  for (const auto& row : rows) {
    // The symbol is `Foo::run` for every row, even where the candidate is called `My::Util::trim`:
    // it labels the receipt and does not filter the candidates.
    const auto d = definition_shadow::goto_definition_live_exact_or_imported(row.candidates, row.legacy, "Foo::run",
                                                                             placed);
    EXPECT_EQ(d.result.is_live(), row.live) << row.name;
    if (row.live) {
      // Each live row has exactly one candidate, so `front()` is valid here and names the only
      // possible winner.
      EXPECT_EQ(*d.result.live, row.candidates.front()) << row.name;
    } else {
      // On a fallback the older identity must come back unchanged, ready for the caller to use.
      EXPECT_EQ(d.result.legacy_identity, row.legacy) << row.name;
    }
    EXPECT_EQ(classification_text(d.classification), row.classification) << row.name;
    EXPECT_EQ(d.receipt.verdict, row.verdict) << row.name;
    // `ElementsAre` with one argument also demands that there is no second note.
    EXPECT_THAT(d.receipt.notes, ::testing::ElementsAre(row.note)) << row.name;
    // Definition receipts carry provider 0; the references table below expects 1.
    EXPECT_EQ(d.receipt.provider, 0) << row.name;
    EXPECT_EQ(d.receipt.schema, 2u) << row.name;
    EXPECT_EQ(d.receipt.subject, "Foo::run") << row.name;
    // One trace per candidate, or the single default one.
    EXPECT_EQ(d.receipt.fact_source_traces.size(), std::max<std::size_t>(1, row.candidates.size())) << row.name;
  }
}

// Gives the decision a repeated candidate to show that the summary and the traces treat it
// differently: the summary sorts and drops repeats, the traces keep one entry per input in input
// order.
TEST(NavigationLiveDefinition, SummariesAndTraces) {
  // Every anchor has a place here, so the number of candidates is enough to force the fallback.
  const auto placed = [](const DefinitionCandidate&) { return true; };
  const auto a = live_candidate("Foo::run", 7, Tag::SamePackage, Provenance::ExactAst);
  const auto b = live_candidate("Bar::run", 3, Tag::WorkspaceSymbol, Provenance::SearchFallback, Confidence::Low);
  const auto d = definition_shadow::goto_definition_live_exact_or_imported(
      {a, b, a}, definition_shadow::legacy_identity("file:///w/x.pm", 2, 5), "run", placed);
  EXPECT_THAT(d.receipt.legacy.items, ::testing::ElementsAre("file:///w/x.pm:2:5"));
  EXPECT_TRUE(d.receipt.legacy.available);
  // Sorted by bytes, the repeated candidate once.
  EXPECT_THAT(d.receipt.semantic.items, ::testing::ElementsAre("Bar::run:anchor:3", "Foo::run:anchor:7"));
  // Three candidates went in and two distinct items remain; the count is that of the items.
  EXPECT_EQ(d.receipt.semantic.count, 2u);
  // The repeat keeps its own trace. The size is asserted because the lines below index into the
  // vector.
  ASSERT_EQ(d.receipt.fact_source_traces.size(), 3u);
  // Trace 0 belongs to `Foo::run`, the first input, although `Bar::run` comes first in the sorted
  // summary.
  const auto& first = d.receipt.fact_source_traces[0];
  EXPECT_EQ(first.surface, fx::FactSurface::Definition);
  EXPECT_EQ(first.source, fx::FactSource::SemanticFact);
  EXPECT_EQ(first.fallback_state, fx::FallbackState::Fallback); // the decision is the older answer's
  EXPECT_EQ(first.anchor_id, std::optional<fx::AnchorId>(7));
  EXPECT_EQ(first.model_version, std::optional<std::uint32_t>(1));
  EXPECT_EQ(first.freshness, fx::Freshness::Fresh);
  const auto& second = d.receipt.fact_source_traces[1];
  // The source follows the candidate's provenance: SearchFallback gives Fallback here, while
  // ExactAst gave SemanticFact above. Provenance and confidence are passed on as they were.
  EXPECT_EQ(second.source, fx::FactSource::Fallback);
  EXPECT_EQ(second.provenance, Provenance::SearchFallback);
  EXPECT_EQ(second.confidence, Confidence::Low);

  // With no candidate and no older answer the decision still yields a complete receipt. Its single
  // trace is a placeholder, so a reader of the traces finds an entry even then.
  const auto none = definition_shadow::goto_definition_live_exact_or_imported({}, std::nullopt, "run", placed);
  ASSERT_EQ(none.receipt.fact_source_traces.size(), 1u);
  const auto& t = none.receipt.fact_source_traces[0];
  // There is no fact behind this trace, so it has no anchor, and its freshness is NotApplicable
  // rather than Fresh.
  EXPECT_FALSE(t.anchor_id);
  EXPECT_EQ(t.confidence, Confidence::Low);
  EXPECT_EQ(t.freshness, fx::Freshness::NotApplicable);
  EXPECT_EQ(t.source, fx::FactSource::Fallback);
  EXPECT_EQ(t.provenance, Provenance::SearchFallback);
  // Both sides are empty, yet the verdict is Unavailable: the missing older answer decides it. The
  // classification is still legacy_fallback, as the event text below shows.
  EXPECT_EQ(none.receipt.verdict, ShadowVerdict::Unavailable);
  EXPECT_EQ(definition_shadow::cutover_event_text(none),
            "goto-definition live exact/imported cutover symbol=run verdict=Unavailable classification=legacy_fallback");
}

// Expected query names per the key, the package at the cursor and the
// module the file imports the name from.
TEST(NavigationLiveDefinition, QueryNames) {
  using semantic::SymKind;
  struct Row {
    semantic::SymbolKey key;
    const char* current;
    std::optional<std::string> import;
    const char* expected;
  };
  // The bare name is asked for when the key's package is the module imported from, the cursor is
  // in another package and the key has no sigil: `bar` from Foo, seen in main. Break one condition
  // and the package is put in front, giving `Foo::bar`. A name that is already qualified, a
  // package's own name and a key with an empty package are used as they stand.
  const std::vector<Row> rows = {
      {{"Foo", "bar", std::nullopt, SymKind::Sub}, "main", "Foo", "bar"},
      {{"Foo", "bar", std::nullopt, SymKind::Sub}, "main", std::nullopt, "Foo::bar"},
      {{"Foo", "bar", std::nullopt, SymKind::Sub}, "Foo", "Foo", "Foo::bar"},
      {{"Foo", "bar", std::nullopt, SymKind::Sub}, "main", "Other", "Foo::bar"},
      {{"Foo", "bar", '&', SymKind::Sub}, "main", "Foo", "Foo::bar"},
      {{"main", "x", '$', SymKind::Var}, "main", std::nullopt, "main::x"},
      {{"main", "Foo::bar", std::nullopt, SymKind::Sub}, "main", std::nullopt, "Foo::bar"},
      {{"Foo::Bar", "Foo::Bar", std::nullopt, SymKind::Pack}, "main", std::nullopt, "Foo::Bar"},
      {{"", "x", std::nullopt, SymKind::Sub}, "main", std::nullopt, "x"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(semantic_definition_query_symbol(row.key, row.current, row.import), row.expected)
        << *row.key.pkg << " " << *row.key.name << " in " << row.current;
}

// Asks for the definition at a position in file number `which` of an indexed workspace. Lines and
// characters count from zero, and the workspace must outlive the call because the services only
// point to its index.
DefinitionAnswer live_definition(const test::IndexedWorkspace& ws, std::size_t which, std::uint32_t line,
                                 std::uint32_t character) {
  // An `ASSERT_` macro needs a function returning void, so this one records the failure and goes
  // on.
  EXPECT_TRUE(ws.indexed());
  NavigationServices services;
  services.index = &ws.index();
  return find_definition_locations({ws.uri(which), ws.text(which), &ws.tree(which)}, ws.offset(which, line, character),
                                   services);
}

// A document the index holds no facts of is not asked about; the
// declaration answers as before.
TEST(NavigationLiveDefinition, DocumentWithoutFacts) {
  // The index is not empty: it knows a `run` in another package. The test thus shows that having
  // an index is not enough, since the document asked about must have facts of its own.
  workspace::WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation("file:///w/lib/Other.pm", "package Other;\nsub run { 1 }\n1;\n", 1)
                  .has_value());
  NavigationServices services;
  services.index = &index;
  const ParsedDoc doc("file:///w/lib/Foo.pm", "package Foo;\nsub run { 1 }\nrun();\n");
  const auto answer = find_definition_locations({doc.uri, doc.text, &doc.tree}, doc.offset(2, 1), services);
  // An empty cutover means that the step did not run at all, which differs from a step that ran
  // and fell back: that one leaves a receipt.
  EXPECT_FALSE(answer.cutover);
  EXPECT_EQ(answer.source, DefinitionSource::Declaration);
  EXPECT_EQ(describe_all(answer.locations, doc.uri), std::vector<std::string>{"1:4-1:7"});
}

// The same decision from end to end, with facts the index records from real Perl text instead of
// hand-built candidates.
TEST(NavigationLiveDefinition, ThroughTheIndexFacts) {
  const std::string util = "file:///w/lib/My/Util.pm";
  const std::string script = "bin/run.pl";
  const test::FixtureFile util_pm{"lib/My/Util.pm", "package My::Util;\nuse Exporter 'import';\nour @EXPORT_OK = qw(trim);\n"
                                  "sub trim { my $s = shift; $s }\n1;\n"};
  struct Row {
    const char* name;
    std::vector<test::FixtureFile> files;
    std::size_t which;
    std::uint32_t line, character;
    std::vector<std::string> expected;
    const char* event;
  };
  // The symbol in the event shows the query name that was used. The imported `trim` is asked for
  // by its bare name, while `run`, called inside its own package, is asked for as `Foo::run`. A
  // target in another file is expected with its URI, one in the same file as a bare range.
  const std::vector<Row> rows = {
      {"an explicitly imported sub", {util_pm, {script, "use My::Util qw(trim);\ntrim();\n"}}, 1, 1, 1,
       {util + "@3:4-3:8"},
       "goto-definition live exact/imported cutover symbol=trim verdict=Ambiguous classification=live_import_export"},
      {"a sub of the same package", {{script, "package Foo;\nsub run { 1 }\nrun();\n"}}, 0, 2, 1, {"1:4-1:7"},
       "goto-definition live exact/imported cutover symbol=Foo::run verdict=Ambiguous classification=live_exact"},
      // perl's `main::go`; the facts name it `go`.
      {"a sub of a package-less file", {{script, "sub go { 1 }\ngo();\n"}}, 0, 1, 1, {"0:4-0:6"},
       "goto-definition live exact/imported cutover symbol=go verdict=Ambiguous classification=live_exact"},
  };
  for (const auto& row : rows) {
    const test::IndexedWorkspace ws(test::FileBlocks::of(row.files));
    const auto answer = live_definition(ws, row.which, row.line, row.character);
    // The place alone would prove little, because a sub in the same file can also be found through
    // its declaration. The source shows that the fact answered.
    EXPECT_EQ(answer.source, DefinitionSource::LiveFact) << row.name;
    EXPECT_EQ(describe_all(answer.locations, ws.uri(row.which)), row.expected) << row.name;
    // Asserted, since the next line dereferences it.
    ASSERT_TRUE(answer.cutover) << row.name;
    EXPECT_EQ(definition_shadow::cutover_event_text(*answer.cutover), row.event) << row.name;
  }
}


namespace rs = references_shadow;

// Builds one use from its id. The anchor is the id plus 100, so occurrence 2 has anchor 102, which
// the trace check at the end of the table test relies on. The defaults describe a call that is fit
// to be live.
rs::LiveOccurrence live_use(fx::OccurrenceId id, fx::OccurrenceKind kind = fx::OccurrenceKind::Call,
                            Provenance provenance = Provenance::ExactAst, Confidence confidence = Confidence::High) {
  return rs::LiveOccurrence{id, id + 100, 5, confidence, provenance, kind};
}

// The counterpart of `proof` for references, again in printed order. `live` is the sum of the
// exact and imported uses and is 0 on a fallback, whereas `all` counts the candidates in either
// case.
std::string quality(int live, int exact, int imported, int legacy, int all, int ambiguous, int ie, int ie_fallbacks,
                    int no_source, int dynamic, int low) {
  std::string s = "references live source-backed proof: live_occurrences=" + std::to_string(live);
  s += "; live_exact_occurrences=" + std::to_string(exact);
  s += "; live_import_export_occurrences=" + std::to_string(imported);
  s += "; legacy_fallbacks=" + std::to_string(legacy);
  s += "; compiler_fact_candidates=" + std::to_string(all);
  s += "; ambiguous_fallbacks=" + std::to_string(ambiguous);
  s += "; import_export_candidates=" + std::to_string(ie);
  s += "; import_export_fallbacks=" + std::to_string(ie_fallbacks);
  // The one counter without a parameter: every expected note has it at 0. It sits between
  // `ie_fallbacks` and `no_source`, so the arguments after it do not line up with the printed
  // position.
  s += "; stale_fact_blockers=0";
  s += "; generated_no_source_fallbacks=" + std::to_string(no_source);
  s += "; dynamic_boundary_blockers=" + std::to_string(dynamic);
  s += "; low_confidence_fallbacks=" + std::to_string(low);
  s += "; partial live exact/imported references cutover";
  return s;
}

// Unlike a definition, references may have many live answers, but they stand or fall together: a
// single unfit occurrence hands the whole query to the older answer, so no partial list is
// returned.
TEST(NavigationLiveReferences, DecisionTable) {
  using K = fx::OccurrenceKind;
  const auto placed = [](const rs::LiveOccurrence& o) { return o.occurrence != 99; };
  struct Row {
    const char* name;
    std::vector<rs::LiveOccurrence> occurrences;
    // The older answer is a plain list, so having none is just an empty list. The verdict is then
    // Improved, not Unavailable as for definitions.
    std::vector<std::string> legacy;
    bool live;
    const char* classification;
    ShadowVerdict verdict;
    std::string note;
  };
  const std::vector<std::string> three_sites = {"file:///w/a.pm:2:0", "file:///w/a.pm:3:0", "file:///w/a.pm:4:0"};
  // The verdict follows the sizes: three uses against three sites are Ambiguous, two against three
  // a Regression, one against none Improved. One imported use is enough to classify the whole
  // answer as live_import_export, with 2 live = 1 exact + 1 imported. Where candidates exist, a
  // fallback sets ambiguous_fallbacks to 1, even for a single generated use; without candidates it
  // stays 0.
  const std::vector<Row> rows = {
      {"three calls from the source", {live_use(1), live_use(2), live_use(3)}, three_sites, true, "live_exact",
       ShadowVerdict::Ambiguous, quality(3, 3, 0, 0, 3, 0, 0, 0, 0, 0, 0)},
      {"the entity's own definition among them", {live_use(1), live_use(2, K::Definition)}, three_sites, false,
       "legacy_fallback", ShadowVerdict::Regression, quality(0, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0)},
      {"one pragma inference spoils the lot", {live_use(1), live_use(2, K::Call, Provenance::PragmaInference)},
       three_sites, false, "legacy_fallback", ShadowVerdict::Regression, quality(0, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0)},
      {"an imported use", {live_use(1), live_use(2, K::Read, Provenance::ImportExportInference)}, three_sites, true,
       "live_import_export", ShadowVerdict::Regression, quality(2, 1, 1, 0, 2, 0, 1, 0, 0, 0, 0)},
      {"an occurrence without a span", {live_use(1), live_use(99)}, three_sites, false, "legacy_fallback",
       ShadowVerdict::Regression, quality(0, 0, 0, 1, 2, 1, 0, 0, 1, 0, 0)},
      {"a typeglob and a low-confidence use", {live_use(1, K::TypeglobReference), live_use(2, K::Call,
       Provenance::ExactAst, Confidence::Low)}, three_sites, false, "legacy_fallback", ShadowVerdict::Regression,
       quality(0, 0, 0, 1, 2, 1, 0, 0, 0, 1, 1)},
      {"a generated use", {live_use(1, K::GeneratedUse)}, {}, false, "legacy_fallback", ShadowVerdict::Improved,
       quality(0, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0)},
      {"no older answer at all", {live_use(1)}, {}, true, "live_exact", ShadowVerdict::Improved,
       quality(1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0)},
      {"no entry for the entity", {}, three_sites, false, "legacy_fallback", ShadowVerdict::Regression,
       quality(0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0)},
  };
  for (const auto& row : rows) {
    const auto d = rs::find_references_live_source_backed(row.occurrences, row.legacy, "run", 42, placed);
    EXPECT_EQ(d.result.is_live, row.live) << row.name;
    if (row.live) {
      // A live answer keeps all the occurrences, in the order given.
      EXPECT_EQ(d.result.live, row.occurrences) << row.name;
    }
    EXPECT_EQ(classification_text(d.classification), row.classification) << row.name;
    EXPECT_EQ(d.receipt.verdict, row.verdict) << row.name;
    EXPECT_THAT(d.receipt.notes, ::testing::ElementsAre(row.note)) << row.name;
    EXPECT_EQ(d.receipt.provider, 1) << row.name;
    EXPECT_EQ(d.receipt.fact_source_traces.size(), std::max<std::size_t>(1, row.occurrences.size())) << row.name;
  }
  // A site the caller's own resolution disputes keeps the older answer.
  const auto disputed = rs::find_references_live_source_backed(
      {live_use(1), live_use(2)}, three_sites, "run", 42, placed,
      [](const rs::LiveOccurrence& o) { return o.occurrence != 2; });
  // Both uses are exact calls with a place, so only the last callback, which rejects occurrence 2,
  // can cause this fallback.
  EXPECT_FALSE(disputed.result.is_live);
  EXPECT_EQ(rs::cutover_event_text(disputed),
            "find-references live source-backed cutover symbol=run entity_id=42 verdict=Regression "
            "classification=legacy_fallback");
  // Traces: a typeglob is blocked, the rest follow the decision.
  const auto traces = rs::references_fact_source_traces({live_use(1, K::TypeglobReference), live_use(2)},
                                                        fx::FallbackState::Primary);
  ASSERT_EQ(traces.size(), 2u);
  // Primary was passed in for both traces. The typeglob overrides it for itself only, and its
  // source becomes DynamicBoundary although its provenance is ExactAst.
  EXPECT_EQ(traces[0].fallback_state, fx::FallbackState::Blocked);
  EXPECT_EQ(traces[0].source, fx::FactSource::DynamicBoundary);
  EXPECT_EQ(traces[1].fallback_state, fx::FallbackState::Primary);
  EXPECT_EQ(traces[1].source, fx::FactSource::SemanticFact);
  EXPECT_EQ(traces[1].surface, fx::FactSurface::References);
  EXPECT_EQ(traces[1].anchor_id, std::optional<fx::AnchorId>(102));
}

// Runs references through a real index and checks the locations returned as well as the receipt,
// including a case where the facts find more uses than the caller accepts.
TEST(NavigationLiveReferences, ThroughTheIndexFacts) {
  struct Row {
    const char* name;
    std::string text;
    std::uint32_t line, character;
    bool include_declaration;
    std::vector<std::string> expected;
    std::optional<std::string> event; // none: the step did not run
  };
  // The `{}` in an event stands for the entity id, which the index assigns and the table cannot
  // know. A qualified call is expected with its whole name, `3:0-3:8` for `Foo::run`. In the Bar
  // row the facts hold two uses against one older site, hence Improved, yet the older answer is
  // kept.
  const std::vector<Row> rows = {
      {"calls of a sub of the file", "package Foo;\nsub run { 1 }\nrun();\nFoo::run(2);\n", 2, 1, false,
       {"2:0-2:3", "3:0-3:8"},
       "find-references live source-backed cutover symbol=run entity_id={} verdict=Ambiguous classification=live_exact"},
      // The facts take Bar's bare `run` for Foo's; perl calls Bar::run there.
      {"a bare call under another package", "package Foo;\nsub run { 1 }\nrun();\npackage Bar;\nrun();\n", 2, 1,
       false, {"2:0-2:3"},
       "find-references live source-backed cutover symbol=run entity_id={} verdict=Improved "
       "classification=legacy_fallback"},
      {"with the declaration asked for", "package Foo;\nsub run { 1 }\nrun();\n", 2, 1, true,
       {"1:4-1:7", "2:0-2:3"}, std::nullopt},
  };
  for (const auto& row : rows) {
    const test::IndexedWorkspace ws(test::FileBlocks::of({{"lib/Foo.pm", row.text}}));
    ASSERT_TRUE(ws.indexed());
    NavigationServices services;
    services.index = &ws.index();
    references::ReferenceQuery query;
    query.include_declaration = row.include_declaration;
    const auto answer = references::find_reference_locations({ws.uri(0), ws.text(0), &ws.tree(0)},
                                                             ws.offset(0, row.line, row.character), services, query);
    EXPECT_EQ(describe_all(answer.locations, ws.uri(0)), row.expected) << row.name;
    // Compares presence in both directions: a step that ran unexpectedly fails just like one that
    // is missing. It also guards the dereferences below.
    ASSERT_EQ(answer.cutover.has_value(), row.event.has_value()) << row.name;
    if (!row.event) continue;
    std::string event = *row.event;
    // An event text has to contain `{}`: otherwise `find` returns `npos` and `replace` throws
    // `std::out_of_range`.
    event.replace(event.find("{}"), 2, std::to_string(answer.cutover->entity));
    EXPECT_EQ(rs::cutover_event_text(*answer.cutover), event) << row.name;
    // The flag on the answer must agree with the decision in the receipt: true for the first row,
    // false for the row with Bar.
    EXPECT_EQ(answer.live, answer.cutover->result.is_live) << row.name;
  }
}

} // namespace
} // namespace vandrel::ide::navigation
