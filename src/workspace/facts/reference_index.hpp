// The references of the workspace by the entity they resolve to, so the
// uses of an entity are found without scanning every shard. An occurrence
// resolves only within its own file, so the index files each referenced
// entity once per file, and the edges themselves (one per resolved
// non-definition occurrence) are read from that file's stored shard. No
// locking of its own: its owner keeps it behind a reader-writer lock.
#pragma once

#include "workspace/facts/fact_shards.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::workspace::facts {

class ReferenceIndex {
public:
  // Files `shard`'s references under `uri_key`, replacing what the key had.
  void add_file(const std::string& uri_key, std::shared_ptr<const StoredFactShard> shard);
  void add_file(const std::string& uri_key, const FileFactShard& shard) {
    add_file(uri_key, std::make_shared<const StoredFactShard>(shard));
  }
  // Drops every edge filed for `uri_key`; nothing when it was never filed.
  void remove_file(std::string_view uri_key);

  // The edges whose target is `entity`, file by file (files in no set
  // order), each file's in its occurrence order; empty when nothing refers to it.
  std::vector<ReferenceEdge> edges_by_entity(EntityId entity) const;
  // The `FileId` a URI key's edges are filed under.
  std::optional<FileId> file_of(std::string_view uri_key) const;
  // How many entities have at least one edge.
  std::size_t entity_count() const;
  bool empty() const { return files_.empty(); }
  std::size_t memory_bytes() const;

  friend bool operator==(const ReferenceIndex& a, const ReferenceIndex& b);

private:
  struct Target {
    EntityId entity = 0;
    const StoredFactShard* shard = nullptr; // null: an empty slot
  };
  std::size_t home(EntityId entity) const { return (entity * 0x9E3779B97F4A7C15ULL >> 20) & (targets_.size() - 1); }
  void insert(EntityId entity, const StoredFactShard* shard);
  void erase(EntityId entity, const StoredFactShard* shard);

  FactShards::ShardMap files_;
  // Each referenced entity, once per file whose occurrences resolve to it:
  // an open-addressed table (linear probing, at most half full), so an
  // entry costs 32 bytes and no heap node.
  std::vector<Target> targets_;
  std::size_t target_count_ = 0;
};

} // namespace vandrel::workspace::facts
