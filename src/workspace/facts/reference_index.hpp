// Every non-definition occurrence of every indexed file as a
// `ReferenceEdge`, by name and by target entity, so the uses of an entity
// are found without scanning every shard. No locking of its own: its owner
// keeps it behind a reader-writer lock.
#pragma once

#include "workspace/facts/fact_records.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::workspace::facts {

struct FileFactShard;

class ReferenceIndex {
public:
  // Files `shard`'s references under `uri_key`, replacing what the key had.
  void add_file(const std::string& uri_key, const FileFactShard& shard);
  // Drops every edge filed for `uri_key`; nothing when it was never filed.
  void remove_file(std::string_view uri_key);

  // No list is ever empty; a name or entity with no edge has no entry.
  std::unordered_map<std::string, std::vector<ReferenceEdge>> edges_by_name;
  std::unordered_map<EntityId, std::vector<ReferenceEdge>> edges_by_entity;
  std::unordered_map<std::string, FileId> reference_files;

  friend bool operator==(const ReferenceIndex&, const ReferenceIndex&) = default;
};

} // namespace vandrel::workspace::facts
