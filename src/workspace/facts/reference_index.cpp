/*
 * Answers which occurrences refer to an entity, across files. `files_` holds each file's shard,
 * and an open-addressed table maps an entity to the shards that reference it, one slot per pair;
 * the edges themselves are rebuilt from the shard on each query. The table holds raw shard
 * pointers that the shared pointers in `files_` keep alive, so slots must go before their file
 * does.
 */
#include "workspace/facts/reference_index.hpp"

#include "base/probe_table.hpp"

#include <algorithm>

namespace vandrel::workspace::facts {
namespace {

// The distinct entities a shard's occurrences resolve to, in first-use order.
std::vector<EntityId> referenced_entities(const StoredFactShard& shard) {
  std::vector<EntityId> out;
  out.reserve(shard.referenced().size());
  for (const std::uint32_t entity : shard.referenced()) out.push_back(shard.entities[entity].id);
  return out;
}

} // namespace

void ReferenceIndex::insert(EntityId entity, const StoredFactShard* shard) {
  // Keeps the table at most half full, so every probe reaches an empty slot and ends. With 1024
  // slots, the 513th entry doubles it. Sizes stay powers of two, as `mask` requires.
  if ((target_count_ + 1) * 2 > targets_.size()) {
    std::vector<Target> old = std::move(targets_);
    targets_.assign(old.empty() ? 1024 : old.size() * 2, Target{});
    // Reset because the inserts below count every entry again; the doubled table has room, so they
    // do not grow it further.
    target_count_ = 0;
    for (const Target& t : old)
      if (t.shard) insert(t.entity, t.shard);
  }
  const std::size_t mask = targets_.size() - 1;
  std::size_t at = home(entity);
  while (targets_[at].shard) at = (at + 1) & mask;
  targets_[at] = {entity, shard};
  ++target_count_;
}

void ReferenceIndex::erase(EntityId entity, const StoredFactShard* shard) {
  if (targets_.empty()) return;
  const std::size_t mask = targets_.size() - 1;
  std::size_t at = home(entity);
  // Matches the shard as well as the entity, since other files may reference the same entity.
  for (; targets_[at].shard; at = (at + 1) & mask)
    if (targets_[at].entity == entity && targets_[at].shard == shard) break;
  if (!targets_[at].shard) return;
  // Just emptying the slot would hide entries that had probed past it, because searches stop at
  // the first empty slot.
  base::erase_probed(
      targets_, at, [](const Target& t) { return t.shard != nullptr; },
      [this](const Target& t) { return home(t.entity); });
  --target_count_;
}

void ReferenceIndex::add_file(const std::string& uri_key, std::shared_ptr<const StoredFactShard> shard) {
  remove_file(uri_key);
  // Runs before the shared pointer is moved into `files_`; `shard` must not be null.
  for (const EntityId id : referenced_entities(*shard)) insert(id, shard.get());
  files_.emplace(uri_key, std::move(shard));
}

void ReferenceIndex::remove_file(std::string_view uri_key) {
  const auto it = files_.find(uri_key);
  if (it == files_.end()) return;
  const StoredFactShard* shard = it->second.get();
  // Needs the shard still alive, both to list its entities and to match its slots; erasing the
  // file may free it.
  for (const EntityId id : referenced_entities(*shard)) erase(id, shard);
  files_.erase(it);
}

std::vector<ReferenceEdge> ReferenceIndex::edges_by_entity(EntityId entity) const {
  std::vector<ReferenceEdge> out;
  if (targets_.empty()) return out;
  const std::size_t mask = targets_.size() - 1;
  // Shards whose entity merely shares the probe run are skipped. Each matching slot scans a whole
  // shard, so a pair filed twice would give its edges twice.
  for (std::size_t at = home(entity); targets_[at].shard; at = (at + 1) & mask) {
    if (targets_[at].entity != entity) continue;
    const StoredFactShard* shard = targets_[at].shard;
    shard->for_each_occurrence([&](const StoredFactShard::Occurrence& o) {
      // `o.entity` is a number within this shard, so it is turned into an id before comparing.
      // Definitions are not references and are left out.
      if (o.kind == OccurrenceKind::Definition || shard->entities[o.entity].id != entity) return false;
      const OccurrenceFact fact = shard->occurrence_fact(o);
      ReferenceEdge r;
      r.name = shard->name(o.entity);
      r.targets = {entity};
      r.occurrence = fact.id;
      r.anchor = fact.anchor;
      r.file = shard->file_id;
      r.confidence = o.confidence;
      r.provenance = o.provenance;
      r.kind = o.kind;
      out.push_back(std::move(r));
      return false;
    });
  }
  return out;
}

std::optional<FileId> ReferenceIndex::file_of(std::string_view uri_key) const {
  const auto it = files_.find(uri_key);
  if (it == files_.end()) return std::nullopt;
  return it->second->file_id;
}

std::size_t ReferenceIndex::entity_count() const {
  // An entity has one slot per referencing file: 7 from two files and 9 from one fill three slots
  // but count as 2.
  std::vector<EntityId> ids;
  for (const Target& t : targets_)
    if (t.shard) ids.push_back(t.entity);
  std::sort(ids.begin(), ids.end());
  return static_cast<std::size_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

// Counts the keys and the table, not the shards they point to.
std::size_t ReferenceIndex::memory_bytes() const {
  std::size_t total = files_.size() * 64;
  for (const auto& [key, shard] : files_) total += key.capacity();
  total += targets_.capacity() * sizeof(Target);
  return total;
}

bool operator==(const ReferenceIndex& a, const ReferenceIndex& b) {
  if (a.files_.size() != b.files_.size() || a.target_count_ != b.target_count_) return false;
  for (const auto& [key, shard] : a.files_) {
    const auto it = b.files_.find(key);
    if (it == b.files_.end() || !(*it->second == *shard)) return false;
  }
  // Slot positions depend on insertion order and shard pointers differ between indexes, so the
  // tables are compared as sorted pairs of entity and file id.
  const auto filed = [](const ReferenceIndex& index) {
    std::vector<std::pair<EntityId, FileId>> out;
    for (const ReferenceIndex::Target& t : index.targets_)
      if (t.shard) out.emplace_back(t.entity, t.shard->file_id);
    std::sort(out.begin(), out.end());
    return out;
  };
  return filed(a) == filed(b);
}

} // namespace vandrel::workspace::facts
