// The map of per-file fact shards by document key, in their stored form,
// with the lookups the queries need kept beside it: entities by bare name
// and shards by `FileId`. Queries then touch only the entities of one name
// instead of every shard. The bare-name lookup is an open-addressed table of
// name hashes, each heading a chain through the entities of that name (one
// link per entity), so a workspace's hundred thousand entities cost no map
// node or list each. No locking of its own.
#pragma once

#include "workspace/facts/stored_shard.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::workspace::facts {

class FactShards {
public:
  struct EntityRef {
    const StoredFactShard* shard = nullptr;
    std::uint32_t entity = 0; // index into the shard's entities
  };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  using ShardMap =
      std::unordered_map<std::string, std::shared_ptr<const StoredFactShard>, NameHash, std::equal_to<>>;

  // Stores `shard` under `key`, replacing the key's previous shard.
  void put(const std::string& key, std::shared_ptr<const StoredFactShard> shard);
  void put(const std::string& key, const FileFactShard& shard) {
    put(key, std::make_shared<const StoredFactShard>(shard));
  }
  void erase(std::string_view key);

  const ShardMap& by_key() const { return shards_; }
  const StoredFactShard* find_key(std::string_view key) const;
  const StoredFactShard* find_file(FileId file) const;
  // The entities whose name's text after its last "::" is `bare`: the
  // latest put shard's first, each shard's in entity order.
  std::vector<EntityRef> entities_with_bare_name(std::string_view bare) const;
  // The first entity with this id, in the first shard (in map order) that
  // holds it.
  std::optional<EntityRef> find_entity(EntityId id) const;
  std::size_t size() const { return shards_.size(); }
  // Bytes held by the shards and the lookups, for reports.
  std::size_t memory_bytes() const;

private:
  void index(const StoredFactShard& shard);
  void unindex(const StoredFactShard& shard);

  static constexpr std::uint64_t kNoLink = ~std::uint64_t{0};
  struct Bucket {
    std::uint64_t hash = 0; // 0: empty
    std::uint64_t head = kNoLink;
  };
  struct Slot {
    const StoredFactShard* shard = nullptr;
    std::vector<std::uint64_t> next; // per entity: the next of its name
    // Per entity: the one before it, `kNoLink` at a chain's head. A shard
    // replaced on every keystroke leaves its chains in time proportional
    // to its own entities, not to how many the workspace holds per name.
    std::vector<std::uint64_t> prev;
  };
  static std::uint64_t name_hash(std::string_view bare);
  std::size_t find_bucket(std::uint64_t hash) const; // the bucket's index, or the empty one ending its run
  void erase_bucket(std::size_t at);
  void grow();
  std::uint64_t& link(std::uint64_t handle) { return slots_[handle >> 32].next[handle & 0xFFFFFFFFu]; }
  std::uint64_t& back_link(std::uint64_t handle) { return slots_[handle >> 32].prev[handle & 0xFFFFFFFFu]; }

  // The shard indexed last: its entities head every chain they are in.
  const StoredFactShard* last_indexed_ = nullptr;
  ShardMap shards_;
  std::unordered_map<FileId, std::vector<const StoredFactShard*>> by_file_;
  std::unordered_map<const StoredFactShard*, std::uint32_t> slot_of_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_slots_;
  std::vector<Bucket> buckets_;
  std::size_t used_buckets_ = 0;
};

// The text after the last "::" (the whole text without one).
std::string_view query_bare_name(std::string_view name);

} // namespace vandrel::workspace::facts
