// The live compiler-fact card and its cut-over: which facts make which card,
// and which cards replace the ordinary one.
#include <gtest/gtest.h>

#include "ide/hover/live_hover.hpp"

namespace {

namespace hv = vandrel::ide::hover;
namespace fx = vandrel::workspace::facts;

// Without a module the import origin stays unset, and the card then names the source module as
// `unknown`.
fx::VisibleSymbol visible(std::string name, fx::VisibleSymbolSource source, std::optional<std::string> module = {}) {
  fx::VisibleSymbol s;
  s.name = std::move(name);
  s.source = source;
  if (module) s.import_origin = fx::ImportOrigin{std::nullopt, std::nullopt, std::move(module)};
  return s;
}

// Entity and occurrence get the same provenance, so a test cannot end up with two that disagree.
// The occurrence kind defaults to a plain reference; the typeglob test overrides it to reach the
// dynamic card.
std::pair<fx::EntityFact, fx::OccurrenceFact> entity(std::string name, fx::EntityKind kind, fx::Provenance provenance,
                                                     fx::OccurrenceKind occurrence = fx::OccurrenceKind::Reference) {
  fx::EntityFact e;
  e.name = std::move(name);
  e.kind = kind;
  e.provenance = provenance;
  e.id = 77;
  fx::OccurrenceFact o;
  o.kind = occurrence;
  o.provenance = provenance;
  return {e, o};
}

TEST(LiveHover, AnExplicitImportReplacesTheOrdinaryCard) {
  hv::LiveHoverFacts facts;
  facts.matches.push_back(visible("max", fx::VisibleSymbolSource::ExplicitImport, "List::Util"));
  // The third argument is the ordinary card the live one competes with; nullopt means there is
  // none.
  const auto d = hv::decide_live_hover("max", facts, std::string_view("**Perl**: `max`"));
  EXPECT_EQ(d.result.classification, hv::HoverClassification::Exact);
  EXPECT_EQ(d.card, std::optional<std::string>("**Symbol** `max` (explicit import)\n\nImported from `List::Util` via "
                                               "explicit import list\n\nSource: compiler fact / import/export "
                                               "inference (high confidence, fresh)"));
  EXPECT_EQ(d.receipt.semantic.items, std::vector<std::string>{"visible:max:ExplicitImport"});
  // The number is the byte length of the ordinary card: 8 for the bold word, 2 for the colon and
  // blank, 5 for the name in backticks, 15 in all. Changing the card text above changes it.
  EXPECT_EQ(d.receipt.legacy.items, std::vector<std::string>{"hover:15"});
  // Without an ordinary card the live one stands alone; the verdict is then unavailable.
  const auto alone = hv::decide_live_hover("max", facts, std::nullopt);
  EXPECT_EQ(alone.card, d.card);
  EXPECT_EQ(alone.receipt.verdict, vandrel::workspace::queries::ShadowVerdict::Unavailable);
}

TEST(LiveHover, ALocalLexicalKeepsTheOrdinaryCard) {
  hv::LiveHoverFacts facts;
  facts.entity = entity("$x", fx::EntityKind::Variable, fx::Provenance::ExactAst);
  const auto d = hv::decide_live_hover("$x", facts, std::string_view("**Scalar Variable**"));
  EXPECT_EQ(d.result.classification, hv::HoverClassification::Exact);
  // `result.card` holds the card built from the facts even when it is not shown; whether it
  // replaces the ordinary one is told by `d.card`, which is empty below.
  EXPECT_EQ(d.result.card, std::optional<std::string>("**Variable** `$x`\n\n*reference*"));
  // An assertion and not an expectation, because the next line indexes the first element.
  ASSERT_EQ(d.receipt.fact_source_traces.size(), 1u);
  EXPECT_EQ(d.receipt.fact_source_traces[0].source, fx::FactSource::SemanticFact);
  EXPECT_EQ(d.card, std::nullopt);
}

TEST(LiveHover, AmbiguousAndDynamicCards) {
  hv::LiveHoverFacts two;
  // Both symbols share one name but differ in source, and the second has no module, so the
  // expected text shows the list order and the `unknown` fallback at once.
  two.matches = {visible("f", fx::VisibleSymbolSource::ExplicitImport, "A"),
                 visible("f", fx::VisibleSymbolSource::DefaultExport)};
  const auto a = hv::hover_cutover("f", two, std::nullopt);
  EXPECT_EQ(a.classification, hv::HoverClassification::Ambiguous);
  EXPECT_EQ(a.card, std::optional<std::string>("**Ambiguous symbol** `f` — 2 candidates\n\n- `f` via explicit import "
                                               "from `A`\n\n- `f` via default export from `unknown`"));

  hv::LiveHoverFacts glob;
  glob.entity = entity("foo", fx::EntityKind::Subroutine, fx::Provenance::SemanticAnalyzer,
                       fx::OccurrenceKind::TypeglobReference);
  // This entity does replace the ordinary card, unlike the lexical variable in the test above. The
  // same facts are used again below, so there only the text of the ordinary card can change the
  // decision.
  const auto g = hv::decide_live_hover("foo", glob, std::string_view("**Subroutine**"));
  EXPECT_EQ(g.result.classification, hv::HoverClassification::DynamicBoundary);
  EXPECT_EQ(g.card, std::optional<std::string>(
                        "**Subroutine** `foo`\n\n⚠️ Dynamic boundary — this symbol crosses a dynamic Perl construct "
                        "(string eval, symbolic dereference, AUTOLOAD, or runtime require). Static analysis cannot "
                        "fully resolve this reference.\n\nSource: dynamic boundary / dynamic boundary (high "
                        "confidence, fresh)"));
  // A Moo/Moose accessor card is never replaced by a card that is not one.
  EXPECT_EQ(hv::decide_live_hover("foo", glob, std::string_view("**Moo/Moose Attribute Accessor**\n\nx")).card,
            std::nullopt);
}

TEST(LiveHover, AmbiguousEntityListsFiveCandidatesAndCountsAll) {
  hv::LiveHoverFacts facts;
  facts.entity = entity("f", fx::EntityKind::Subroutine, fx::Provenance::ImportExportInference);
  // Two visible symbols beside the entity make the name ambiguous. The heading must still say 7,
  // the number of ranked candidates, and not 2 or 9.
  facts.matches = {visible("f", fx::VisibleSymbolSource::ExplicitImport, "A"),
                   visible("f", fx::VisibleSymbolSource::ExplicitImport, "B")};
  for (int i = 0; i < 7; ++i) {
    fx::DefinitionCandidate c;
    c.name = "P" + std::to_string(i) + "::f";
    c.kind = fx::EntityKind::Subroutine;
    c.reason.tag = fx::DefinitionRankReason::Tag::WorkspaceSymbol;
    facts.candidates.push_back(c);
  }
  const auto r = hv::hover_cutover("f", facts, std::nullopt);
  ASSERT_TRUE(r.card);
  EXPECT_EQ(r.card->rfind("**Ambiguous symbol** `f` — 7 candidates\n\nPrimary: **Subroutine** `f`\n\n", 0), 0u);
  // P4 is the fifth candidate counting from P0, so it is the last one listed and P5 is the first
  // left out.
  EXPECT_NE(r.card->find("- `P4::f` (Subroutine, ranked as workspace symbol)"), std::string::npos);
  EXPECT_EQ(r.card->find("P5::f"), std::string::npos);
}

// Where the card does not read the ranked definitions, leaving them out
// changes neither the card nor the receipt.
TEST(LiveHover, CandidatesMatterOnlyWhereTheCardReadsThem) {
  // Case 0 has no facts, 1 an entity, 2 an entity and one match, 3 two matches without an entity,
  // 4 an entity and two matches. Later cases copy earlier ones, so the order of these assignments
  // matters.
  std::vector<hv::LiveHoverFacts> cases(5);
  cases[1].entity = entity("f", fx::EntityKind::Subroutine, fx::Provenance::ImportExportInference);
  cases[2] = cases[1];
  cases[2].matches = {visible("f", fx::VisibleSymbolSource::ExplicitImport, "A")};
  cases[3].matches = {visible("f", fx::VisibleSymbolSource::ExplicitImport, "A"),
                      visible("f", fx::VisibleSymbolSource::DefaultExport, "B")};
  cases[4] = cases[1];
  cases[4].matches = cases[3].matches;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    hv::LiveHoverFacts with = cases[i];
    fx::DefinitionCandidate c;
    c.name = "P::f";
    c.kind = fx::EntityKind::Subroutine;
    // Six are more than the five that a card lists.
    with.candidates.assign(6, c);
    const auto full = hv::decide_live_hover("f", with, std::string_view("**Perl**: `f`"));
    const auto bare = hv::decide_live_hover("f", cases[i], std::string_view("**Perl**: `f`"));
    EXPECT_EQ(hv::reads_candidates(cases[i]), i == 4) << i;
    // Case 4 must show a difference; without it the equalities below would also hold for code that
    // ignored the candidates altogether.
    if (hv::reads_candidates(cases[i])) {
      EXPECT_NE(full.result.card, bare.result.card) << i;
      continue;
    }
    EXPECT_EQ(full.result.card, bare.result.card) << i;
    EXPECT_EQ(full.card, bare.card) << i;
    EXPECT_EQ(full.receipt.semantic.items, bare.receipt.semantic.items) << i;
  }
}

TEST(LiveHover, WeakHeuristicsAndNoFactsFallBack) {
  hv::LiveHoverFacts none;
  EXPECT_EQ(hv::hover_cutover("x", none, std::string_view("legacy")).classification,
            hv::HoverClassification::LegacyFallback);
  hv::LiveHoverFacts weak;
  weak.entity = entity("x", fx::EntityKind::Subroutine, fx::Provenance::NameHeuristic);
  // Confidence is lowered by hand because the helper does not set it. Even with no ordinary card
  // to keep, a low-confidence guess from the name alone yields none.
  weak.entity->first.confidence = fx::Confidence::Low;
  EXPECT_EQ(hv::decide_live_hover("x", weak, std::nullopt).card, std::nullopt);
  // With no facts there is still one trace, marked as a fallback, and its freshness does not apply
  // because there is no fact that could be out of date.
  const auto traces = hv::hover_fact_traces(none, hv::HoverClassification::LegacyFallback);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].freshness, fx::Freshness::NotApplicable);
  EXPECT_EQ(traces[0].source, fx::FactSource::Fallback);
}

} // namespace
