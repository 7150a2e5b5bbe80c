// The semantic filter of scope issues: when the workspace facts hold the
// document, an undeclared variable a dynamic boundary (a string eval that
// defines subs) covers and a bareword a compiler fact proves imported or
// generated are dropped; a kept bareword gets a note on how far the facts
// can be trusted. Only removes issues, never adds one.
//
// The context owns what it reads (the document's stored shard, its imports
// and the export sets those name), copied under the index's locks by
// `make_scope_semantic_context`: the provider then runs with no index lock
// held, so the module resolver it calls may take them again.
#pragma once

#include "ide/diagnostics/diagnostic.hpp"
#include "semantic/scope/scope_issue.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::workspace::facts {
class ImportExportIndex;
class StoredFactShard;
} // namespace vandrel::workspace::facts

namespace vandrel::ide::diagnostics {

struct ScopeSemanticContext {
  // The document's identifier in the workspace facts.
  std::uint64_t file_id = 0;
  // The document's fact shard; null: every issue is kept.
  std::shared_ptr<const workspace::facts::StoredFactShard> shard;
  // The document's imports and the export sets of the modules they name;
  // null: nothing is imported.
  std::shared_ptr<const workspace::facts::ImportExportIndex> imports;
  // Told of each issue the facts suppress: the event's text and its fields
  // (name, value), for the caller's debug log. Empty: nobody is told.
  using SuppressedFields = std::vector<std::pair<std::string_view, std::string>>;
  std::function<void(std::string_view event, const SuppressedFields& fields)> on_suppressed;
  // False when the caller knows the shard's text spells no `eval`: it then
  // holds no dynamic boundary (a sub a string eval defines), and the
  // filter does not read its occurrences for one.
  bool may_hold_boundaries = true;
};

// Copies what the filter reads for `file_id` out of the workspace's import
// index (its imports and the export sets of the modules they name). Call it
// with the index's read locks held, then release them before the provider
// runs.
ScopeSemanticContext make_scope_semantic_context(std::uint64_t file_id,
                                                 std::shared_ptr<const workspace::facts::StoredFactShard> shard,
                                                 const workspace::facts::ImportExportIndex& workspace_imports);

// How far the visible symbols of one name can be trusted.
enum class SymbolTrust : std::uint8_t { NoEvidence, TrustedStaticFact, LowConfidence, DynamicEvidence, Ambiguous };

SymbolTrust visible_symbol_diagnostic_trust(const workspace::facts::ImportExportIndex& imports,
                                            const workspace::facts::StoredFactShard* shard, std::uint64_t file_id,
                                            std::uint32_t offset, std::string_view name);

// The note a kept bareword issue gets for its trust level (none for
// `NoEvidence` and `TrustedStaticFact`).
std::optional<std::string> trust_boundary_note(SymbolTrust trust);

// One issue through the filter: none when it is dropped, otherwise the extra
// notes it gets (after those of `build_scope_related_info`). The shard's
// dynamic boundaries are read at the first issue that asks for them (most
// runs have none that does). Not for use from two threads at once.
class SemanticScopeFilter {
public:
  explicit SemanticScopeFilter(const ScopeSemanticContext& context);
  std::optional<std::vector<DiagnosticRelatedInfo>> pass(const semantic::ScopeIssue& issue) const;

private:
  struct Boundary {
    std::uint32_t start = 0, end = 0;
    std::string name, bare_name;
  };
  bool covered_by_dynamic_boundary(const semantic::ScopeIssue& issue) const;
  bool dynamic_callable_evidence(const semantic::ScopeIssue& issue) const;
  const std::vector<Boundary>& boundaries() const;

  const ScopeSemanticContext& context_;
  mutable bool read_ = false;
  mutable std::vector<Boundary> boundaries_;
};

// The records of the scope issues the filter keeps, in the issues' order.
DiagnosticList scope_issues_to_diagnostics_with_semantics(const std::vector<semantic::ScopeIssue>& issues,
                                                          const ScopeSemanticContext& context);

} // namespace vandrel::ide::diagnostics
