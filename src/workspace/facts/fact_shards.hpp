// The map of per-file fact shards by document key, with the lookups the
// queries need kept beside it: entities by bare name, anchors to their shard
// and shards by `FileId`. Queries then touch only the entities of one name
// instead of every shard. No locking of its own.
#pragma once

#include "workspace/facts/file_fact_shard.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::workspace::facts {

class FactShards {
public:
  struct EntityRef {
    const FileFactShard* shard = nullptr;
    const EntityFact* entity = nullptr;
  };
  struct AnchorRef {
    const FileFactShard* shard = nullptr;
    const AnchorFact* anchor = nullptr;
  };

  // Stores `shard` under `key`, replacing the key's previous shard.
  void put(const std::string& key, FileFactShard shard);
  void erase(std::string_view key);

  const std::unordered_map<std::string, std::shared_ptr<const FileFactShard>>& by_key() const { return shards_; }
  const FileFactShard* find_key(std::string_view key) const;
  const FileFactShard* find_file(FileId file) const;
  // The entities whose name's text after its last "::" is `bare`.
  const std::vector<EntityRef>* entities_with_bare_name(std::string_view bare) const;
  // The first anchor with this id, in the first shard that holds it.
  std::optional<AnchorRef> find_anchor(AnchorId id) const;
  std::size_t size() const { return shards_.size(); }

private:
  void index(const FileFactShard& shard);
  void unindex(const FileFactShard& shard);

  std::unordered_map<std::string, std::shared_ptr<const FileFactShard>> shards_;
  std::unordered_map<FileId, std::vector<const FileFactShard*>> by_file_;
  std::unordered_map<std::string, std::vector<EntityRef>> by_bare_;
  std::unordered_map<AnchorId, std::vector<AnchorRef>> anchors_;
};

// The text after the last "::" (the whole text without one).
std::string_view query_bare_name(std::string_view name);

} // namespace vandrel::workspace::facts
