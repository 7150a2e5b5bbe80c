/*
 * Keeps shards by key and threads their entities into chains by bare name. Storing a shard indexes
 * it and removing one unindexes it; both work on raw pointers into shards that the key map owns,
 * so a shard must leave the lookups before the map lets go of it. A chain link is a slot number
 * and an entity number packed together, which survives growth of the slot vector and the hash
 * table.
 */
#include "workspace/facts/fact_shards.hpp"

#include "base/probe_table.hpp"

#include <algorithm>

namespace vandrel::workspace::facts {

std::string_view query_bare_name(std::string_view name) {
  const auto at = name.rfind("::");
  return at == std::string_view::npos ? name : name.substr(at + 2);
}

void FactShards::put(const std::string& key, std::shared_ptr<const StoredFactShard> shard) {
  // The shard indexed last, replaced by one naming the same entities (a
  // keystroke in an open document mostly is): taken out and put in again,
  // its entities would head the same chains through the same slot, so the
  // slot only changes shards.
  if (const auto it = shards_.find(key); it != shards_.end() && it->second.get() == last_indexed_ &&
                                         it->second->same_names(*shard)) {
    // Stays valid until `shards_.erase(it)` below, which may free the old shard; the lookups are
    // moved to the new one first.
    const StoredFactShard* old = it->second.get();
    if (const auto slot_it = slot_of_.find(old); slot_it != slot_of_.end()) {
      const std::uint32_t slot = slot_it->second;
      if (const auto file = by_file_.find(old->file_id); file != by_file_.end()) {
        std::erase(file->second, old);
        if (file->second.empty()) by_file_.erase(file);
      }
      by_file_[shard->file_id].push_back(shard.get());
      slot_of_.erase(slot_it);
      slot_of_.emplace(shard.get(), slot);
      slots_[slot].shard = shard.get();
      last_indexed_ = shard.get();
      shards_.erase(it);
      shards_.emplace(key, std::move(shard));
      return;
    }
  }
  // The old shard's entities must be unlinked while it is still alive, since unlinking reads their
  // names from it.
  erase(key);
  index(*shard);
  shards_.emplace(key, std::move(shard));
}

void FactShards::erase(std::string_view key) {
  const auto it = shards_.find(key);
  if (it == shards_.end()) return;
  unindex(*it->second);
  shards_.erase(it);
}

// Zero marks an empty bucket, so a name that hashes to 0 is filed under 1.
std::uint64_t FactShards::name_hash(std::string_view bare) {
  const std::uint64_t h = std::hash<std::string_view>{}(bare);
  return h == 0 ? 1 : h;
}

// The mask works only for a power-of-two size, and the loop ends only if some bucket is empty.
// Callers must not come here with an empty table, where the mask would wrap.
std::size_t FactShards::find_bucket(std::uint64_t hash) const {
  const std::size_t mask = buckets_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask)
    if (buckets_[at].hash == hash || buckets_[at].hash == 0) return at;
}

// Sizes run 1024, 2048, 4096 and so on. Only buckets move; the chains they head live in the slots
// and need no change.
void FactShards::grow() {
  std::vector<Bucket> old = std::move(buckets_);
  buckets_.assign(old.empty() ? 1024 : old.size() * 2, Bucket{});
  for (const Bucket& b : old)
    if (b.hash != 0) buckets_[find_bucket(b.hash)] = b;
}

// A lookup stops at the first empty bucket, so removal must not leave a gap in front of an entry
// that was pushed past this place.
void FactShards::erase_bucket(std::size_t at) {
  base::erase_probed(
      buckets_, at, [](const Bucket& b) { return b.hash != 0; },
      [](const Bucket& b) { return static_cast<std::size_t>(b.hash); });
  --used_buckets_;
}

void FactShards::index(const StoredFactShard& s) {
  last_indexed_ = &s;
  by_file_[s.file_id].push_back(&s);
  std::uint32_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  slot_of_.emplace(&s, slot);
  slots_[slot].shard = &s;
  slots_[slot].next.assign(s.entities.size(), kNoLink);
  slots_[slot].prev.assign(s.entities.size(), kNoLink);
  // Pushed in reverse so each shard's entities of a name chain in their order.
  for (auto i = static_cast<std::uint32_t>(s.entities.size()); i-- > 0;) {
    // Keeps the table at most half full: with 1024 buckets, 511 used still passes, 512 used grows
    // it. This comes before the bucket reference is taken, because growing would invalidate it.
    if ((used_buckets_ + 1) * 2 > buckets_.size()) grow();
    const std::uint64_t hash = name_hash(query_bare_name(s.bare(i)));
    Bucket& b = buckets_[find_bucket(hash)];
    if (b.hash == 0) {
      b.hash = hash;
      ++used_buckets_;
    }
    // Slot 3, entity 5 becomes 0x300000005: the slot in the high 32 bits, the entity in the low
    // 32.
    const std::uint64_t handle = static_cast<std::uint64_t>(slot) << 32 | i;
    slots_[slot].next[i] = b.head;
    if (b.head != kNoLink) back_link(b.head) = handle;
    b.head = handle;
  }
}

void FactShards::unindex(const StoredFactShard& s) {
  if (last_indexed_ == &s) last_indexed_ = nullptr;
  if (const auto it = by_file_.find(s.file_id); it != by_file_.end()) {
    std::erase(it->second, &s);
    if (it->second.empty()) by_file_.erase(it);
  }
  const auto slot_it = slot_of_.find(&s);
  if (slot_it == slot_of_.end()) return;
  const std::uint32_t slot = slot_it->second;
  slot_of_.erase(slot_it);
  for (std::uint32_t i = 0; i < s.entities.size(); ++i) {
    // Each entity leaves its name's chain by its own two links.
    const std::uint64_t before = slots_[slot].prev[i];
    const std::uint64_t after = slots_[slot].next[i];
    if (after != kNoLink) back_link(after) = before;
    // With a predecessor the entity is not a chain's head, so the bucket need not be looked up.
    if (before != kNoLink) {
      link(before) = after;
      continue;
    }
    const std::size_t at = find_bucket(name_hash(query_bare_name(s.bare(i))));
    if (buckets_[at].hash == 0) continue;
    buckets_[at].head = after;
    if (after == kNoLink) erase_bucket(at);
  }
  // Frees the link vectors before the slot number is offered for reuse.
  slots_[slot] = Slot{};
  free_slots_.push_back(slot);
}

const StoredFactShard* FactShards::find_key(std::string_view key) const {
  const auto it = shards_.find(key);
  return it == shards_.end() ? nullptr : it->second.get();
}

// When several keys share a file id, the shard listed earliest under it answers.
const StoredFactShard* FactShards::find_file(FileId file) const {
  const auto it = by_file_.find(file);
  return it == by_file_.end() || it->second.empty() ? nullptr : it->second.front();
}

std::vector<FactShards::EntityRef> FactShards::entities_with_bare_name(std::string_view bare) const {
  std::vector<EntityRef> out;
  if (buckets_.empty()) return out;
  const std::size_t at = find_bucket(name_hash(bare));
  for (std::uint64_t h = buckets_[at].hash == 0 ? kNoLink : buckets_[at].head; h != kNoLink;) {
    const Slot& slot = slots_[h >> 32];
    const auto i = static_cast<std::uint32_t>(h & 0xFFFFFFFFu);
    // Chains are keyed by hash alone, so two names with equal hashes share one and the text has to
    // be compared.
    if (query_bare_name(slot.shard->bare(i)) == bare) out.push_back({slot.shard, i});
    h = slot.next[i];
  }
  return out;
}

// Entity ids have no index, so this scans the shards.
std::optional<FactShards::EntityRef> FactShards::find_entity(EntityId id) const {
  for (const auto& [key, shard] : shards_)
    if (const auto at = shard->find_entity(id)) return EntityRef{shard.get(), *at};
  return std::nullopt;
}

std::size_t FactShards::memory_bytes() const {
  std::size_t total = 0;
  for (const auto& [key, shard] : shards_) total += key.capacity() + 64 + shard->memory_bytes();
  for (const auto& slot : slots_)
    total += sizeof(Slot) + (slot.next.capacity() + slot.prev.capacity()) * sizeof(std::uint64_t);
  total += buckets_.capacity() * sizeof(Bucket) + by_file_.size() * 64 + slot_of_.size() * 48;
  return total;
}

} // namespace vandrel::workspace::facts
