// The live compiler-fact card and its cut-over.
#include "ide/hover/live_hover.hpp"

#include <algorithm>
#include <array>

namespace vandrel::ide::hover {

namespace {

namespace fx = workspace::facts;
using fx::Confidence;
using fx::Provenance;
using fx::VisibleSymbolSource;

// Indexed by the numeric value of the entity kind through live_label, so the order must follow
// that enum's. Inserting a label in the middle would shift the names of the kinds after it.
constexpr std::array<std::string_view, 14> kLiveEntityLabels = {
    "Package", "Class",  "Role",   "Subroutine", "Method",           "Variable",        "Constant",
    "Field",   "Label",  "Format", "Module",     "Generated member", "External symbol", "Symbol"};
// Indexed by occurrence kind, under the same ordering rule. The last label doubles as the answer
// for an out-of-range value.
constexpr std::array<std::string_view, 15> kLiveOccurrenceLabels = {
    "definition",         "reference",           "read",   "write",  "call",        "method call",
    "static method call", "coderef reference",   "typeglob reference", "import", "export", "inheritance",
    "role composition",   "generated use",       "dynamic boundary"};
// Indexed by visible symbol source, under the same ordering rule.
constexpr std::array<std::string_view, 9> kLiveSourceLabels = {
    "local lexical", "local package", "explicit import", "default export", "export tag",
    "constant",      "generated",     "external",        "dynamic"};

// Turns an enum value into its label by position. A value past the end of the table yields the
// last label instead of reading out of bounds, so the last entry should be one that suits an
// unknown value.
template <std::size_t N, class E> std::string_view live_label(const std::array<std::string_view, N>& labels, E v) {
  const auto i = static_cast<std::size_t>(v);
  return i < N ? labels[i] : labels[N - 1];
}

std::string_view live_confidence_label(Confidence c) {
  switch (c) {
  case Confidence::High: return "high confidence";
  case Confidence::Medium: return "medium confidence";
  case Confidence::Low: return "low confidence";
  }
  // Reached only for a value outside the enumerators; it is then reported with the weakest label.
  return "low confidence";
}

// The two halves of a source line: the broad category before the slash and the specific origin
// after it.
struct LiveSourceLabels {
  std::string_view fact_source;
  std::string_view provenance;
};

std::optional<LiveSourceLabels> live_provenance_labels(Provenance p) {
  switch (p) {
  // A fact read directly from the syntax tree has no source line. Callers that may pass this value
  // must check the optional.
  case Provenance::ExactAst: return std::nullopt;
  case Provenance::DesugaredAst: return LiveSourceLabels{"semantic fact", "desugared AST"};
  case Provenance::SemanticAnalyzer: return LiveSourceLabels{"semantic fact", "semantic analyzer"};
  case Provenance::FrameworkSynthesis: return LiveSourceLabels{"framework adapter", "framework synthesis"};
  case Provenance::ImportExportInference: return LiveSourceLabels{"compiler fact", "import/export inference"};
  case Provenance::PragmaInference: return LiveSourceLabels{"semantic fact", "pragma inference"};
  case Provenance::NameHeuristic: return LiveSourceLabels{"fallback", "name heuristics"};
  case Provenance::SearchFallback: return LiveSourceLabels{"fallback", "search fallback"};
  case Provenance::DynamicBoundary: return LiveSourceLabels{"dynamic boundary", "dynamic boundary"};
  case Provenance::LiteralRequireImport: return LiveSourceLabels{"semantic fact", "literal require/import"};
  }
  return std::nullopt;
}

// The provenance a visible symbol's source stands for.
Provenance live_source_provenance(VisibleSymbolSource s) {
  switch (s) {
  case VisibleSymbolSource::LocalLexical:
  case VisibleSymbolSource::LocalPackage:
  case VisibleSymbolSource::Constant: return Provenance::SemanticAnalyzer;
  case VisibleSymbolSource::ExplicitImport:
  case VisibleSymbolSource::DefaultExport:
  case VisibleSymbolSource::ExportTag: return Provenance::ImportExportInference;
  case VisibleSymbolSource::Generated: return Provenance::FrameworkSynthesis;
  case VisibleSymbolSource::External: return Provenance::SearchFallback;
  case VisibleSymbolSource::DynamicUnknown: return Provenance::DynamicBoundary;
  }
  return Provenance::SearchFallback;
}

// Builds lines such as: Source: compiler fact / import/export inference (high confidence, fresh).
// The word fresh is fixed text and does not depend on the arguments.
std::string live_source_line(std::string_view fact_source, std::string_view provenance, Confidence confidence) {
  std::string line = "Source: ";
  line += fact_source;
  line += " / ";
  line += provenance;
  line += " (";
  line += live_confidence_label(confidence);
  line += ", fresh)";
  return line;
}

std::optional<std::string> live_entity_source_line(Provenance p, Confidence c) {
  const auto labels = live_provenance_labels(p);
  if (!labels) return std::nullopt;
  return live_source_line(labels->fact_source, labels->provenance, c);
}

std::string live_visible_source_line(const fx::VisibleSymbol& s) {
  // The dereference below relies on live_source_provenance yielding a provenance that has labels.
  const auto labels = live_provenance_labels(live_source_provenance(s.source));
  return live_source_line(labels->fact_source, labels->provenance, s.confidence);
}

// The view refers to the symbol's own string, so it must not outlive the symbol. A missing origin
// and an origin without a module both read as unknown.
std::string_view live_origin_module(const fx::VisibleSymbol& s) {
  if (s.import_origin && s.import_origin->module) return *s.import_origin->module;
  return "unknown";
}

std::string live_rank_reason(const fx::DefinitionRankReason& r) {
  using Tag = fx::DefinitionRankReason::Tag;
  switch (r.tag) {
  case Tag::ExactQualifiedName: return "ranked by exact qualified name";
  case Tag::SamePackage: return "ranked by same package";
  case Tag::ExplicitImport:
    // An import reason without a module name drops the "from" part, so the card shows no empty
    // code span.
    return r.module.empty() ? std::string("ranked by explicit import") : "ranked by explicit import from `" + r.module + "`";
  case Tag::DefaultExport:
    return r.module.empty() ? std::string("ranked by default export") : "ranked by default export from `" + r.module + "`";
  case Tag::WorkspaceSymbol: return "ranked as workspace symbol";
  case Tag::HeuristicNameMatch: return "ranked by heuristic name match";
  }
  return "ranked by heuristic name match";
}

std::string live_join(const std::vector<std::string>& lines, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += sep;
    out += lines[i];
  }
  return out;
}

std::string live_bold_code(std::string_view bold, std::string_view code) {
  std::string s = "**";
  s += bold;
  s += "** `";
  s += code;
  s += '`';
  return s;
}

// Looks at the entity's provenance and the occurrence's kind, but not at the occurrence's
// provenance. hover_cutover and hover_fact_traces test that one separately.
bool live_entity_dynamic(const fx::EntityFact& e, const fx::OccurrenceFact& o) {
  return e.provenance == Provenance::DynamicBoundary || o.kind == fx::OccurrenceKind::TypeglobReference ||
         o.kind == fx::OccurrenceKind::DynamicBoundary;
}

// Fixes the surface to Hover, so the callers below supply just what differs between traces.
fx::ProviderFactTrace live_trace(std::optional<fx::AnchorId> anchor, Confidence confidence, fx::FallbackState state,
                                 fx::FactSource source, Provenance provenance) {
  return workspace::queries::live_fact_trace(fx::FactSurface::Hover, anchor, confidence, state, source, provenance);
}

} // namespace

std::string_view classification_text(HoverClassification classification) {
  switch (classification) {
  case HoverClassification::Exact: return "exact";
  case HoverClassification::Ambiguous: return "ambiguous";
  case HoverClassification::DynamicBoundary: return "dynamic_boundary";
  case HoverClassification::LegacyFallback: return "legacy_fallback";
  }
  return "legacy_fallback";
}

// Gives no phrase unless the symbol names its origin module. Imports, exports, generated and
// external symbols get their own wording. The remaining sources fall through to a generic form, so
// a constant from Foo reads: Origin: Foo via constant.
std::optional<std::string> visible_origin_phrase(const fx::VisibleSymbol& symbol) {
  if (!symbol.import_origin || !symbol.import_origin->module) return std::nullopt;
  const std::string& m = *symbol.import_origin->module;
  switch (symbol.source) {
  case VisibleSymbolSource::ExplicitImport: return "Imported from `" + m + "` via explicit import list";
  case VisibleSymbolSource::DefaultExport: return "Default export from `" + m + "`";
  case VisibleSymbolSource::ExportTag: return "Export tag from `" + m + "`";
  case VisibleSymbolSource::Generated: return "Generated by `" + m + "`";
  case VisibleSymbolSource::External: return "External symbol from `" + m + "`";
  default: break;
  }
  std::string phrase = "Origin: `" + m + "` via ";
  phrase += live_label(kLiveSourceLabels, symbol.source);
  return phrase;
}

// Tells whether hover_cutover can read the candidate list and count, so they matter only when this
// is true. It mirrors the entity-plus-two-matches branch there and has to change along with it.
bool reads_candidates(const LiveHoverFacts& facts) { return facts.entity && facts.matches.size() >= 2; }

// Picks one outcome by testing cases in order of precedence. With an entity: dynamic boundary,
// weak guess, ambiguity, then exact. Without one: no matches, all matches dynamic, ambiguity, then
// a single match. Each classification except LegacyFallback comes with a card, and
// decide_live_hover depends on that.
HoverCutoverResult hover_cutover(std::string_view query, const LiveHoverFacts& facts,
                                 std::optional<std::string_view> legacy_text) {
  // The fallback passes the earlier text through unchanged, or carries no card when there was
  // none.
  const auto legacy = [&] {
    return HoverCutoverResult{HoverClassification::LegacyFallback,
                              legacy_text ? std::optional<std::string>(std::string(*legacy_text)) : std::nullopt};
  };
  const auto& matches = facts.matches;
  std::vector<std::string> lines;
  if (facts.entity) {
    const auto& [entity, occurrence] = *facts.entity;
    const std::string_view kind = live_label(kLiveEntityLabels, entity.kind);
    // Tested first, so a dynamic entity gets the boundary card even when its confidence is low or
    // several symbols match.
    if (live_entity_dynamic(entity, occurrence)) {
      std::string card = live_bold_code(kind, query);
      card += "\n\n⚠️ Dynamic boundary — this symbol crosses a dynamic Perl construct (string eval, symbolic "
              "dereference, AUTOLOAD, or runtime require). Static analysis cannot fully resolve this reference.\n\n";
      card += live_source_line("dynamic boundary", "dynamic boundary", entity.confidence);
      return {HoverClassification::DynamicBoundary, std::move(card)};
    }
    // Both conditions are needed: low confidence in the entity and an occurrence found by name
    // alone. A low-confidence entity with a better-grounded occurrence still gets a live card.
    if (entity.confidence == Confidence::Low && occurrence.provenance == Provenance::NameHeuristic) return legacy();
    if (matches.size() >= 2) {
      // The three sizes may disagree, so the heading shows the largest. With 2 matches, 5 listed
      // candidates and a candidate_count of 12 it says 12 candidates.
      lines.push_back("**Ambiguous symbol** `" + std::string(query) + "` — " +
                      std::to_string(std::max({matches.size(), facts.candidates.size(), facts.candidate_count})) +
                      " candidates");
      lines.push_back("Primary: " + live_bold_code(kind, entity.name));
      for (const auto& m : matches) {
        std::string line = "- `" + m.name + "` via ";
        line += live_label(kLiveSourceLabels, m.source);
        line += " from `";
        line += live_origin_module(m);
        line += "` (" + live_visible_source_line(m) + ")";
        lines.push_back(std::move(line));
      }
      if (!facts.candidates.empty()) {
        lines.emplace_back("Definition candidates:");
        // Caps the list at kListedCandidates; the heading above still carries the full count.
        for (std::size_t i = 0; i < facts.candidates.size() && i < kListedCandidates; ++i) {
          const auto& c = facts.candidates[i];
          std::string line = "- `" + c.name + "` (";
          line += live_label(kLiveEntityLabels, c.kind);
          line += ", " + live_rank_reason(c.reason) + ")";
          lines.push_back(std::move(line));
        }
      }
      return {HoverClassification::Ambiguous, live_join(lines, "\n\n")};
    }
    lines.push_back(live_bold_code(kind, entity.name));
    lines.push_back("*" + std::string(live_label(kLiveOccurrenceLabels, occurrence.kind)) + "*");
    if (matches.size() == 1) {
      const auto& m = matches.front();
      if (auto phrase = visible_origin_phrase(m)) lines.push_back(std::move(*phrase));
      // Adds the symbol's own source line only when it differs from the entity's. If both are
      // semantic analyzer facts of high confidence, one line appears. If the entity comes straight
      // from the syntax tree, this line is the one shown, because the entity then has none.
      if (live_source_provenance(m.source) != entity.provenance || m.confidence != entity.confidence)
        lines.push_back(live_visible_source_line(m));
    }
    // The occurrence can come from a dynamic boundary although the entity itself is not dynamic.
    // The card stays Exact, but its source line names the boundary instead of the entity's
    // provenance.
    if (occurrence.provenance == Provenance::DynamicBoundary) {
      lines.push_back(live_source_line("dynamic boundary", "dynamic boundary", entity.confidence));
    } else if (auto source = live_entity_source_line(entity.provenance, entity.confidence)) {
      lines.push_back(std::move(*source));
    }
    return {HoverClassification::Exact, live_join(lines, "\n\n")};
  }
  // Must come before the test below: all_of is true for an empty range, and front() would then
  // read from an empty vector.
  if (matches.empty()) return legacy();
  // One match with a known source is enough to skip this card; mixed matches go on to the
  // ambiguous list.
  if (std::all_of(matches.begin(), matches.end(),
                  [](const fx::VisibleSymbol& m) { return m.source == VisibleSymbolSource::DynamicUnknown; })) {
    std::string card = "**Symbol** `" + std::string(query) + "`";
    card += "\n\n⚠️ Dynamic boundary — this symbol originates from a dynamic source. Static analysis cannot "
            "determine its definition.\n\n";
    card += live_visible_source_line(matches.front());
    return {HoverClassification::DynamicBoundary, std::move(card)};
  }
  // Without an entity there is no primary line and no ranked candidates, and the count is simply
  // the number of matches.
  if (matches.size() >= 2) {
    lines.push_back("**Ambiguous symbol** `" + std::string(query) + "` — " + std::to_string(matches.size()) +
                    " candidates");
    for (const auto& m : matches) {
      std::string line = "- `" + m.name + "` via ";
      line += live_label(kLiveSourceLabels, m.source);
      line += " from `";
      line += live_origin_module(m);
      line += '`';
      lines.push_back(std::move(line));
    }
    return {HoverClassification::Ambiguous, live_join(lines, "\n\n")};
  }
  const auto& m = matches.front();
  lines.push_back("**Symbol** `" + std::string(query) + "` (" + std::string(live_label(kLiveSourceLabels, m.source)) +
                  ")");
  if (auto phrase = visible_origin_phrase(m)) lines.push_back(std::move(*phrase));
  lines.push_back(live_visible_source_line(m));
  return {HoverClassification::Exact, live_join(lines, "\n\n")};
}

// Records the evidence behind a decision: one trace for the entity, if present, then one per match
// in input order. The classification must be the one hover_cutover returned for the same facts,
// since it sets the state of most traces.
std::vector<fx::ProviderFactTrace> hover_fact_traces(const LiveHoverFacts& facts, HoverClassification classification) {
  using fx::FactSource;
  using fx::FallbackState;
  // Ambiguous and LegacyFallback both map to Fallback; an Exact result is the one case that counts
  // as Primary.
  const FallbackState decision = classification == HoverClassification::Exact             ? FallbackState::Primary
                                 : classification == HoverClassification::DynamicBoundary ? FallbackState::Blocked
                                                                                           : FallbackState::Fallback;
  std::vector<fx::ProviderFactTrace> traces;
  if (facts.entity) {
    const auto& [e, o] = *facts.entity;
    // Tests run from the most to the least restrictive, and the first hit decides. A dynamic
    // occurrence is Blocked even if the entity was synthesized by a framework.
    if (live_entity_dynamic(e, o) || o.provenance == Provenance::DynamicBoundary)
      traces.push_back(live_trace(e.anchor, e.confidence, FallbackState::Blocked, FactSource::DynamicBoundary,
                                  Provenance::DynamicBoundary));
    else if (e.provenance == Provenance::NameHeuristic || e.provenance == Provenance::SearchFallback)
      traces.push_back(live_trace(e.anchor, e.confidence, FallbackState::Fallback, FactSource::Fallback, e.provenance));
    else if (e.provenance == Provenance::FrameworkSynthesis)
      traces.push_back(live_trace(e.anchor, e.confidence, decision, FactSource::FrameworkAdapter, e.provenance));
    else if (e.provenance == Provenance::ImportExportInference)
      traces.push_back(live_trace(e.anchor, e.confidence, decision, FactSource::CompilerFact, e.provenance));
    else traces.push_back(live_trace(e.anchor, e.confidence, decision, FactSource::SemanticFact, e.provenance));
  }
  for (const auto& m : facts.matches) {
    const auto anchor = m.entity; // the symbol's anchor, when it names an entity
    // Follows the grouping of live_source_provenance, so the traces agree with the source lines on
    // the card. External and dynamic symbols have a fixed state; the others take the overall
    // decision.
    switch (m.source) {
    case VisibleSymbolSource::LocalLexical:
    case VisibleSymbolSource::LocalPackage:
    case VisibleSymbolSource::Constant:
      traces.push_back(live_trace(anchor, m.confidence, decision, FactSource::SemanticFact, Provenance::SemanticAnalyzer));
      break;
    case VisibleSymbolSource::ExplicitImport:
    case VisibleSymbolSource::DefaultExport:
    case VisibleSymbolSource::ExportTag:
      traces.push_back(
          live_trace(anchor, m.confidence, decision, FactSource::CompilerFact, Provenance::ImportExportInference));
      break;
    case VisibleSymbolSource::Generated:
      traces.push_back(
          live_trace(anchor, m.confidence, decision, FactSource::FrameworkAdapter, Provenance::FrameworkSynthesis));
      break;
    case VisibleSymbolSource::External:
      traces.push_back(live_trace(anchor, m.confidence, FallbackState::Fallback, FactSource::Fallback,
                                  Provenance::SearchFallback));
      break;
    case VisibleSymbolSource::DynamicUnknown:
      traces.push_back(live_trace(anchor, m.confidence, FallbackState::Blocked, FactSource::DynamicBoundary,
                                  Provenance::DynamicBoundary));
      break;
    }
  }
  // Keeps the result non-empty, so a hover without facts still leaves a trace.
  if (traces.empty()) traces.push_back(workspace::queries::no_fact_trace(fx::FactSurface::Hover, decision));
  return traces;
}

// Runs the cut-over, records a comparison of the earlier text with the live facts, then decides
// whether the live card is shown. The receipt is filled in on each path, including those that
// leave d.card unset.
LiveHoverDecision decide_live_hover(std::string_view query, const LiveHoverFacts& facts,
                                    std::optional<std::string_view> legacy_text) {
  LiveHoverDecision d;
  d.result = hover_cutover(query, facts, legacy_text);
  auto traces = hover_fact_traces(facts, d.result.classification);

  workspace::queries::ShadowResultSummary old_side;
  if (legacy_text) {
    old_side.available = true;
    // The earlier side is summarized by its byte length, so a text of 120 bytes becomes hover:120.
    // An empty text counts as available with zero items, which differs from having no text.
    if (!legacy_text->empty()) old_side.items.push_back("hover:" + std::to_string(legacy_text->size()));
    old_side.count = old_side.items.size();
  }
  workspace::queries::ShadowResultSummary new_side;
  new_side.available = true;
  if (facts.entity) {
    // An entity stands alone on the live side; matches are listed only when there is none.
    new_side.items.push_back("entity:" + facts.entity->first.name + ":" + std::to_string(facts.entity->first.id));
  } else {
    for (const auto& m : facts.matches)
      new_side.items.push_back("visible:" + m.name + ":" + std::string(workspace::facts::name_of(m.source)));
    // Sorting makes the summary independent of match order, and unique needs it because it removes
    // only adjacent duplicates.
    std::sort(new_side.items.begin(), new_side.items.end());
    new_side.items.erase(std::unique(new_side.items.begin(), new_side.items.end()), new_side.items.end());
  }
  new_side.count = new_side.items.size();

  // Has to run before the receipt is built, because the traces are moved into it. A single trace
  // from compiler facts, a framework or a dynamic boundary qualifies. An ordinary local symbol
  // with just semantic facts does not.
  const bool qualifying = std::any_of(traces.begin(), traces.end(), [](const workspace::facts::ProviderFactTrace& t) {
    return t.source == workspace::facts::FactSource::CompilerFact ||
           t.source == workspace::facts::FactSource::FrameworkAdapter ||
           t.source == workspace::facts::FactSource::DynamicBoundary;
  });
  d.receipt = workspace::queries::SemanticShadowCompareReceipt::from_summaries_with_fact_source_traces(
      10, std::string(query), std::move(old_side), std::move(new_side), {}, std::move(traces));

  // Also guards the dereference below: LegacyFallback is the only classification whose card may be
  // missing.
  if (d.result.classification == HoverClassification::LegacyFallback || !qualifying) return d;
  const std::string& live = *d.result.card;
  // An earlier attribute card lists options such as type and access that the live card does not
  // show. Unless the live card carries that heading too, d.card stays unset.
  if (legacy_text && legacy_text->find("**Moo/Moose Attribute Accessor**") != std::string_view::npos &&
      live.find("Moo/Moose Attribute Accessor") == std::string::npos)
    return d;
  d.card = live;
  return d;
}

} // namespace vandrel::ide::hover
