// The semantic facts of the indexed workspace: the fact-shard map (with the
// package graph of every file's relations), the reference index and the
// import/export index, each behind its own reader-writer lock, always taken
// in that order. The workspace index owns
// one and commits every (re)indexed file's `FileFacts` here.
#pragma once

#include "workspace/facts/fact_shards.hpp"
#include "workspace/facts/import_export_index.hpp"
#include "workspace/facts/reference_index.hpp"
#include "workspace/queries/package_graph.hpp"
#include "workspace/queries/semantic_queries.hpp"

#include "base/wire_location.hpp"

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace vandrel::workspace::facts {

class SemanticFactStore {
public:
  // Replaces everything filed for `uri_key` by `facts`.
  void commit(const std::string& uri_key, CompactFileFacts facts);
  void commit(const std::string& uri_key, FileFacts facts) { commit(uri_key, compact_file_facts(std::move(facts))); }
  // Takes the file out of the shards and both indexes.
  void remove(std::string_view uri_key);

  // Runs `fn(const queries::WorkspaceSemanticQueries&)` with the three read
  // locks held, and returns its result.
  template <class Fn> decltype(auto) with_queries(Fn&& fn, queries::NameSiteCounter name_sites = {}) const {
    std::shared_lock shards_lock(shards_mutex_);
    std::shared_lock references_lock(references_mutex_);
    std::shared_lock imports_lock(imports_mutex_);
    const queries::WorkspaceSemanticQueries view(shards_, references_, imports_, &graph_, std::move(name_sites));
    return std::forward<Fn>(fn)(view);
  }

  // Runs `fn(std::shared_ptr<const StoredFactShard>, const ImportExportIndex&)`
  // with the shards' and imports' read locks held (in `with_queries`'s
  // order): the file's shard, null when none is filed under `uri_key`, and
  // the workspace's imports. For callers that copy what they need and let
  // go before long work.
  template <class Fn> decltype(auto) with_shard_and_imports(std::string_view uri_key, Fn&& fn) const {
    std::shared_lock shards_lock(shards_mutex_);
    std::shared_lock imports_lock(imports_mutex_);
    std::shared_ptr<const StoredFactShard> shard;
    if (const auto it = shards_.by_key().find(uri_key); it != shards_.by_key().end()) shard = it->second;
    return std::forward<Fn>(fn)(std::move(shard), static_cast<const ImportExportIndex&>(imports_));
  }

  // The protocol location of the one kept anchor with this id in any shard
  // (none when no anchor or more than one has it, or its span is empty).
  // Positions come from the lines of the text the shard was built from.
  std::optional<base::WireLocation> anchor_wire_location(AnchorId anchor) const;
  // The same within the first shard of `file` only; none also when an
  // offset lies past the text or inside a character.
  std::optional<base::WireLocation> anchor_wire_location_for_file(FileId file, AnchorId anchor) const;

  // Copies for tests and reports, each under its lock.
  ReferenceIndex reference_index() const;
  ImportExportIndex import_export_index() const;
  std::size_t shard_count() const;
  // Bytes held by the shards and the reference index, for reports.
  std::size_t memory_bytes() const;

private:
  mutable std::shared_mutex shards_mutex_;
  FactShards shards_;
  queries::PackageGraphIndex graph_; // the package relations of every file, beside the shards
  mutable std::shared_mutex references_mutex_;
  ReferenceIndex references_;
  mutable std::shared_mutex imports_mutex_;
  ImportExportIndex imports_;
};

} // namespace vandrel::workspace::facts
