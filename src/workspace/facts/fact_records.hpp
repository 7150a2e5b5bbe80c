// The vocabulary of the semantic layer: identifiers, small enumerations and
// the fact records the extractors produce, the indexes keep and the queries
// answer with. Plain immutable values compared by value; no behaviour, no
// JSON (the protocol layer writes `ProviderFactTrace`).
#pragma once

#include "semantic/model/fact_records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel::workspace::facts {

using EntityId = std::uint64_t;
using AnchorId = std::uint64_t;
using OccurrenceId = std::uint64_t;
using EdgeId = std::uint64_t;
using FileId = std::uint64_t;

enum class EntityKind : std::uint8_t {
  Package, Class, Role, Subroutine, Method, Variable, Constant, Field, Label, Format, Module, GeneratedMember,
  ExternalSymbol, Symbol
};
// Confidence, provenance and the two records the per-file model already
// produces are that model's own types: one definition each.
using semantic::Confidence;
using semantic::Provenance;
enum class OccurrenceKind : std::uint8_t {
  Definition, Reference, Read, Write, Call, MethodCall, StaticMethodCall, CoderefReference, TypeglobReference,
  Import, Export, Inheritance, RoleComposition, GeneratedUse, DynamicBoundary
};
enum class EdgeKind : std::uint8_t { Defines, References };
enum class VisibleSymbolSource : std::uint8_t {
  LocalLexical, LocalPackage, ExplicitImport, DefaultExport, ExportTag, Constant, Generated, External, DynamicUnknown
};
enum class PlannedEditCategory : std::uint8_t { Definition, Reference, ImportList, ExportList };
enum class PlanBlockerReason : std::uint8_t {
  DynamicBoundary, AmbiguousReference, CrossModuleExport, ImportedSymbol, ExportedSymbol, ReferencesExist,
  GeneratedMember, StaleFact, UnclassifiedOccurrence
};
enum class FactSurface : std::uint8_t {
  Diagnostics, Completion, Hover, Definition, References, Rename, SafeDelete, WorkspaceSymbols, DocumentSymbols,
  SemanticTokens
};
enum class FactSource : std::uint8_t {
  ParserSyntax, LegacyWorkspace, SemanticFact, CompilerFact, FrameworkAdapter, DynamicBoundary, Fallback, Unknown
};
enum class Freshness : std::uint8_t { Fresh, Stale, Unknown, NotApplicable };
enum class FallbackState : std::uint8_t { Primary, Shadow, Fallback, Unavailable, Blocked };

// `import_kind` values of an `ImportSpec`.
enum class ImportKind : std::uint8_t {
  UseDefault, UseEmpty, UseExplicit, UseTags, Require, RequireImport, UseConstant, DynamicRequire, DynamicImport
};

// The variant names ("ExactAst", "References", ...): the texts traces and
// reports print. An out-of-range value gives "".
std::string_view name_of(EntityKind v);
std::string_view name_of(Confidence v);
std::string_view name_of(Provenance v);
std::string_view name_of(OccurrenceKind v);
std::string_view name_of(VisibleSymbolSource v);
std::string_view name_of(PlanBlockerReason v);
std::string_view name_of(FactSurface v);
std::string_view name_of(FactSource v);
std::string_view name_of(Freshness v);
std::string_view name_of(FallbackState v);
std::string_view name_of(ImportKind v);

// Where a provider's answer came from, by the provenance of the fact it
// rested on (and the occurrence's kind, when there is one).
FactSource fact_source_of(Provenance provenance, std::optional<OccurrenceKind> occurrence = {});

// Why a definition candidate ranks where it does. Tags 2 and 3 carry the
// module's name; equal when the tags and those names are.
struct DefinitionRankReason {
  enum class Tag : std::uint8_t {
    ExactQualifiedName, SamePackage, ExplicitImport, DefaultExport, WorkspaceSymbol, HeuristicNameMatch
  };
  Tag tag = Tag::HeuristicNameMatch;
  std::string module; // only for ExplicitImport and DefaultExport

  friend bool operator==(const DefinitionRankReason& a, const DefinitionRankReason& b) {
    if (a.tag != b.tag) return false;
    return (a.tag != Tag::ExplicitImport && a.tag != Tag::DefaultExport) || a.module == b.module;
  }
};

// Per-file records, held in the file's shard.
struct AnchorFact {
  AnchorId id = 0;
  FileId file = 0;
  std::uint32_t start = 0, end = 0;
  Confidence confidence = Confidence::High;
  Provenance provenance = Provenance::ExactAst;
  friend bool operator==(const AnchorFact&, const AnchorFact&) = default;
};

struct EntityFact {
  std::optional<AnchorId> anchor;
  std::optional<std::uint64_t> scope;
  std::string name;
  EntityId id = 0;
  Confidence confidence = Confidence::High;
  Provenance provenance = Provenance::ExactAst;
  EntityKind kind = EntityKind::Symbol;
  friend bool operator==(const EntityFact&, const EntityFact&) = default;
};

struct OccurrenceFact {
  std::optional<EntityId> entity;
  OccurrenceId id = 0;
  AnchorId anchor = 0;
  Confidence confidence = Confidence::High;
  Provenance provenance = Provenance::ExactAst;
  OccurrenceKind kind = OccurrenceKind::Reference;
  friend bool operator==(const OccurrenceFact&, const OccurrenceFact&) = default;
};

struct EdgeFact {
  std::optional<OccurrenceId> occurrence;
  EdgeId id = 0;
  EntityId from = 0, to = 0;
  Confidence confidence = Confidence::High;
  Provenance provenance = Provenance::ExactAst;
  EdgeKind kind = EdgeKind::Defines;
  friend bool operator==(const EdgeFact&, const EdgeFact&) = default;
};

// Workspace index records.
struct ReferenceEdge {
  std::string name; // the target's name, or "__unresolved_anchor_{anchor}"
  std::vector<EntityId> targets;
  OccurrenceId occurrence = 0;
  AnchorId anchor = 0;
  FileId file = 0;
  Confidence confidence = Confidence::High;
  Provenance provenance = Provenance::ExactAst;
  OccurrenceKind kind = OccurrenceKind::Reference;
  friend bool operator==(const ReferenceEdge&, const ReferenceEdge&) = default;
};

using semantic::PackageEdge;
using semantic::PackageEdgeKind;

// What an import asks for.
struct ImportSymbols {
  enum class Tag : std::uint8_t { Default, Empty, Symbols, Tags, SymbolsAndTags, Dynamic };
  Tag tag = Tag::Default;
  std::vector<std::string> tags;  // Tags, SymbolsAndTags
  std::vector<std::string> names; // Symbols, SymbolsAndTags

  static ImportSymbols make_default() { return {}; }
  static ImportSymbols empty() { return {Tag::Empty, {}, {}}; }
  static ImportSymbols dynamic() { return {Tag::Dynamic, {}, {}}; }
  static ImportSymbols symbols(std::vector<std::string> n) { return {Tag::Symbols, {}, std::move(n)}; }
  static ImportSymbols only_tags(std::vector<std::string> t) { return {Tag::Tags, std::move(t), {}}; }
  static ImportSymbols symbols_and_tags(std::vector<std::string> t, std::vector<std::string> n) {
    return {Tag::SymbolsAndTags, std::move(t), std::move(n)};
  }
  friend bool operator==(const ImportSymbols&, const ImportSymbols&) = default;
};

struct ImportSpec {
  std::optional<FileId> file;
  std::optional<std::uint64_t> statement;
  std::string module;
  ImportSymbols symbols;
  std::optional<std::uint32_t> active_from;
  Confidence confidence = Confidence::High;
  ImportKind import_kind = ImportKind::UseDefault;
  Provenance provenance = Provenance::ExactAst;
  friend bool operator==(const ImportSpec&, const ImportSpec&) = default;
};

struct ExportSet {
  std::optional<std::uint64_t> origin;
  std::vector<std::string> default_exports;
  std::vector<std::string> optional_exports;
  std::vector<std::pair<std::string, std::vector<std::string>>> tags;
  Confidence confidence = Confidence::High;
  friend bool operator==(const ExportSet&, const ExportSet&) = default;
};

struct UseLibFact {
  std::optional<std::uint64_t> statement;
  std::string path;
  FileId file = 0;
  bool adds = true;
  Confidence confidence = Confidence::High;
  Provenance provenance = Provenance::ExactAst;
  friend bool operator==(const UseLibFact&, const UseLibFact&) = default;
};

// A member an object framework generates for a declared attribute, as the
// semantic analyzer reports it.
using semantic::GeneratedMember;
using semantic::GeneratedMemberKind;

// Query results.
struct ImportOrigin {
  std::optional<std::uint64_t> statement;
  std::optional<std::uint64_t> export_origin;
  std::optional<std::string> module;
  friend bool operator==(const ImportOrigin&, const ImportOrigin&) = default;
};

struct VisibleSymbol {
  std::optional<EntityId> entity;
  std::optional<ImportOrigin> import_origin;
  std::string name;
  Confidence confidence = Confidence::High;
  VisibleSymbolSource source = VisibleSymbolSource::LocalLexical;
  friend bool operator==(const VisibleSymbol&, const VisibleSymbol&) = default;
};

struct DefinitionCandidate {
  DefinitionRankReason reason;
  std::string name;
  std::string bare_name;
  std::optional<std::string> package;
  EntityId entity = 0;
  AnchorId anchor = 0;
  Confidence confidence = Confidence::High;
  std::uint8_t rank_tag = 0;
  Provenance provenance = Provenance::ExactAst;
  EntityKind kind = EntityKind::Symbol;
  friend bool operator==(const DefinitionCandidate&, const DefinitionCandidate&) = default;
};

struct PlannedEdit {
  std::string uri;
  std::string new_text;
  std::uint64_t start = 0, end = 0;
  PlannedEditCategory category = PlannedEditCategory::Reference;
  friend bool operator==(const PlannedEdit&, const PlannedEdit&) = default;
};

struct PlanBlocker {
  std::optional<AnchorId> anchor;
  std::string message;
  PlanBlockerReason reason = PlanBlockerReason::StaleFact;
  friend bool operator==(const PlanBlocker&, const PlanBlocker&) = default;
};

struct PlanWarning {
  std::optional<AnchorId> anchor;
  std::string message;
  friend bool operator==(const PlanWarning&, const PlanWarning&) = default;
};

// Which fact a provider's answer rested on.
struct ProviderFactTrace {
  FactSurface surface = FactSurface::Diagnostics;
  FactSource source = FactSource::Unknown;
  Provenance provenance = Provenance::ExactAst;
  Confidence confidence = Confidence::High;
  Freshness freshness = Freshness::Unknown;
  FallbackState fallback_state = FallbackState::Primary;
  std::optional<AnchorId> anchor_id;
  std::optional<std::string> source_hash;
  std::optional<std::uint32_t> model_version;
  friend bool operator==(const ProviderFactTrace&, const ProviderFactTrace&) = default;
};

} // namespace vandrel::workspace::facts
