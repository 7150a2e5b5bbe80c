// `WorkspaceSemanticQueries`: the read-only questions over the workspace's
// fact shards and indexes — ranked definitions of a name, the entity at an
// offset, the names visible at an offset, method candidates through roles
// and ancestors, and safe-delete plans. A short-lived view: it borrows the
// maps its creator keeps read-locked, never locks, never writes, and must
// not outlive those locks.
#pragma once

#include "workspace/facts/fact_records.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::workspace::facts {
class FactShards;
class ImportExportIndex;
class ReferenceIndex;
class StoredFactShard;
} // namespace vandrel::workspace::facts

namespace vandrel::workspace::queries {

class PackageGraphIndex;

struct DefinitionQueryContext {
  std::optional<std::uint64_t> scope;
  // (byte offset, file) of the request, when it has one.
  std::optional<std::pair<std::uint32_t, facts::FileId>> position;
};

struct SafeDeletePlan {
  std::string symbol; // the entity's stored name; empty when no entity has the id
  std::vector<facts::PlanBlocker> blockers;
  std::vector<facts::PlanWarning> warnings;
  facts::EntityId entity = 0;
  bool applicable() const { return blockers.empty(); }
};

// The name-keyed reference sites of `name` (its bare and qualified forms)
// in files other than the one with URI key `exclude_key`. Supplied by the
// workspace index, which holds the locks this needs.
using NameSiteCounter = std::function<std::size_t(std::string_view name, std::string_view exclude_key)>;

// The first of a name's ranked definitions, and how many it has in all.
struct RankedDefinitions {
  std::vector<facts::DefinitionCandidate> first;
  std::size_t count = 0;
};

class WorkspaceSemanticQueries {
public:
  WorkspaceSemanticQueries(const facts::FactShards& shards, const facts::ReferenceIndex& references,
                           const facts::ImportExportIndex& imports, const PackageGraphIndex* graph = nullptr,
                           NameSiteCounter name_sites = {})
      : shards_(shards), references_(references), imports_(imports), graph_(graph),
        name_sites_(std::move(name_sites)) {}

  std::vector<facts::DefinitionCandidate> definitions(std::string_view name, const DefinitionQueryContext& ctx) const;
  // The first `limit` of `definitions`, in the same order, and their count:
  // only those are built (a card that names five of a common name's
  // thousands of subs builds five).
  RankedDefinitions first_definitions(std::string_view name, const DefinitionQueryContext& ctx,
                                      std::size_t limit) const;
  // The candidates of `definitions` that an import in effect at the
  // position brings in (an explicit import, a default export or a tag), in
  // the same order, without ranking every workspace sub of the bare name:
  // a common name (`new`) has thousands.
  std::vector<facts::DefinitionCandidate> imported_definitions(std::string_view name,
                                                               const DefinitionQueryContext& ctx) const;
  std::optional<std::pair<facts::EntityFact, facts::OccurrenceFact>> symbol_at(facts::FileId file,
                                                                               std::uint32_t offset) const;
  std::vector<facts::VisibleSymbol> visible_symbols_at(facts::FileId file, std::uint32_t offset) const;
  std::vector<facts::DefinitionCandidate> method_candidates(std::string_view receiver, std::string_view method) const;
  SafeDeletePlan safe_delete_plan(facts::EntityId entity) const;
  // The reference index's edges to `entity` (its uses, file by file).
  std::vector<facts::ReferenceEdge> references_of(facts::EntityId entity) const;

private:
  struct PendingMethod;
  void find_method_entities(std::string_view package, std::string_view method, std::vector<PendingMethod>& out) const;

  const facts::FactShards& shards_;
  const facts::ReferenceIndex& references_;
  const facts::ImportExportIndex& imports_;
  const PackageGraphIndex* graph_;
  NameSiteCounter name_sites_;
};

// The visibility computation on one shard (null: nothing is visible).
std::vector<facts::VisibleSymbol> visible_symbols_at(facts::FileId file, std::uint32_t offset,
                                                     std::optional<std::uint64_t> scope,
                                                     const facts::StoredFactShard* shard,
                                                     const facts::ImportExportIndex& imports);

// Trailing "::" pairs stripped, then the text after the last "::"; a text
// of nothing but "::" pairs stays as it is.
std::string_view visibility_bare_name(std::string_view name);

} // namespace vandrel::workspace::queries
