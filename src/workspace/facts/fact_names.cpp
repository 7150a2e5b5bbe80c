// Variant names of the fact enumerations, in value order.
#include "workspace/facts/fact_records.hpp"

#include <array>

namespace vandrel::workspace::facts {
namespace {

// The enumerator's number is the array index, so each table below lists its names in the order its
// enumeration declares them. An enumerator inserted in the middle shifts every later name unless
// the table gets the same insertion. The names are string literals, so a returned view stays valid
// for the whole run.
template <class E, std::size_t N> std::string_view pick(E v, const std::array<std::string_view, N>& names) {
  const auto i = static_cast<std::size_t>(v);
  return i < N ? names[i] : std::string_view{};
}

} // namespace

// `Subroutine` has value 3 and picks index 3; the last entry, `Symbol`, is 13, so a value of 14
// falls past the table.
std::string_view name_of(EntityKind v) {
  static constexpr std::array<std::string_view, 14> n{"Package", "Class", "Role", "Subroutine", "Method",
                                                      "Variable", "Constant", "Field", "Label", "Format",
                                                      "Module", "GeneratedMember", "ExternalSymbol", "Symbol"};
  return pick(v, n);
}
std::string_view name_of(Confidence v) {
  static constexpr std::array<std::string_view, 3> n{"High", "Medium", "Low"};
  return pick(v, n);
}
// The order must follow the semantic model's own enumeration, which `fact_records.hpp` only brings
// in by `using`; a reordering there has to be matched here.
std::string_view name_of(Provenance v) {
  static constexpr std::array<std::string_view, 10> n{"ExactAst",           "DesugaredAst",          "SemanticAnalyzer",
                                                      "FrameworkSynthesis", "ImportExportInference", "PragmaInference",
                                                      "NameHeuristic",      "SearchFallback",        "DynamicBoundary",
                                                      "LiteralRequireImport"};
  return pick(v, n);
}
// The written size does not prove the table complete. With fewer than 15 initialisers the tail
// would be empty views, and an enumerator added past the end gives empty text instead of a compile
// error.
std::string_view name_of(OccurrenceKind v) {
  static constexpr std::array<std::string_view, 15> n{
      "Definition",       "Reference",         "Read",   "Write",  "Call",        "MethodCall",
      "StaticMethodCall", "CoderefReference",  "TypeglobReference", "Import", "Export", "Inheritance",
      "RoleComposition",  "GeneratedUse",      "DynamicBoundary"};
  return pick(v, n);
}
std::string_view name_of(VisibleSymbolSource v) {
  static constexpr std::array<std::string_view, 9> n{"LocalLexical", "LocalPackage", "ExplicitImport",
                                                     "DefaultExport", "ExportTag",   "Constant",
                                                     "Generated",    "External",     "DynamicUnknown"};
  return pick(v, n);
}
std::string_view name_of(PlanBlockerReason v) {
  static constexpr std::array<std::string_view, 9> n{"DynamicBoundary", "AmbiguousReference", "CrossModuleExport",
                                                     "ImportedSymbol",  "ExportedSymbol",     "ReferencesExist",
                                                     "GeneratedMember", "StaleFact",          "UnclassifiedOccurrence"};
  return pick(v, n);
}
std::string_view name_of(FactSurface v) {
  static constexpr std::array<std::string_view, 10> n{"Diagnostics", "Completion",       "Hover",
                                                      "Definition",  "References",       "Rename",
                                                      "SafeDelete",  "WorkspaceSymbols", "DocumentSymbols",
                                                      "SemanticTokens"};
  return pick(v, n);
}
// `DynamicBoundary` is also a name in `Provenance`, `OccurrenceKind` and `PlanBlockerReason`, so
// the text alone does not tell which enumeration it came from.
std::string_view name_of(FactSource v) {
  static constexpr std::array<std::string_view, 8> n{"ParserSyntax",     "LegacyWorkspace", "SemanticFact",
                                                     "CompilerFact",     "FrameworkAdapter", "DynamicBoundary",
                                                     "Fallback",         "Unknown"};
  return pick(v, n);
}
std::string_view name_of(Freshness v) {
  static constexpr std::array<std::string_view, 4> n{"Fresh", "Stale", "Unknown", "NotApplicable"};
  return pick(v, n);
}
std::string_view name_of(FallbackState v) {
  static constexpr std::array<std::string_view, 5> n{"Primary", "Shadow", "Fallback", "Unavailable", "Blocked"};
  return pick(v, n);
}
std::string_view name_of(ImportKind v) {
  static constexpr std::array<std::string_view, 9> n{"UseDefault",  "UseEmpty",      "UseExplicit",
                                                     "UseTags",     "Require",       "RequireImport",
                                                     "UseConstant", "DynamicRequire", "DynamicImport"};
  return pick(v, n);
}

FactSource fact_source_of(Provenance provenance, std::optional<OccurrenceKind> occurrence) {
  // Tested before the switch, so a dynamic occurrence outranks even a strong provenance. An absent
  // occurrence equals neither kind. `ExactAst` with `TypeglobReference` gives `DynamicBoundary`;
  // `ExactAst` alone goes on to the switch and gives `SemanticFact`.
  if (provenance == Provenance::DynamicBoundary || occurrence == OccurrenceKind::TypeglobReference ||
      occurrence == OccurrenceKind::DynamicBoundary)
    return FactSource::DynamicBoundary;
  switch (provenance) {
  case Provenance::FrameworkSynthesis: return FactSource::FrameworkAdapter;
  case Provenance::ImportExportInference:
  case Provenance::PragmaInference: return FactSource::CompilerFact;
  case Provenance::NameHeuristic:
  case Provenance::SearchFallback: return FactSource::Fallback;
  // Takes the remaining provenances, among them `ExactAst`, `DesugaredAst` and
  // `LiteralRequireImport`. A provenance added later lands here too unless it gets its own case.
  default: return FactSource::SemanticFact;
  }
}

} // namespace vandrel::workspace::facts
