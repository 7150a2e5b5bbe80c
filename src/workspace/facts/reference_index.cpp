#include "workspace/facts/reference_index.hpp"

#include <algorithm>

namespace vandrel::workspace::facts {
namespace {

// The distinct entities a shard's occurrences resolve to, in first-use order.
std::vector<EntityId> referenced_entities(const StoredFactShard& shard) {
  std::vector<EntityId> out;
  std::vector<bool> seen(shard.entities.size());
  shard.for_each_occurrence([&](const StoredFactShard::Occurrence& o) {
    if (o.kind == OccurrenceKind::Definition || seen[o.entity]) return false;
    seen[o.entity] = true;
    out.push_back(shard.entities[o.entity].id);
    return false;
  });
  return out;
}

} // namespace

void ReferenceIndex::add_file(const std::string& uri_key, std::shared_ptr<const StoredFactShard> shard) {
  remove_file(uri_key);
  for (const EntityId id : referenced_entities(*shard)) targets_.emplace(id, shard.get());
  files_.emplace(uri_key, std::move(shard));
}

void ReferenceIndex::remove_file(std::string_view uri_key) {
  const auto it = files_.find(uri_key);
  if (it == files_.end()) return;
  const StoredFactShard* shard = it->second.get();
  for (const EntityId id : referenced_entities(*shard)) {
    auto [from, to] = targets_.equal_range(id);
    for (; from != to; ++from)
      if (from->second == shard) {
        targets_.erase(from);
        break;
      }
  }
  files_.erase(it);
}

std::vector<ReferenceEdge> ReferenceIndex::edges_by_entity(EntityId entity) const {
  std::vector<ReferenceEdge> out;
  const auto [from, to] = targets_.equal_range(entity);
  for (auto it = from; it != to; ++it) {
    const StoredFactShard* shard = it->second;
    shard->for_each_occurrence([&](const StoredFactShard::Occurrence& o) {
      if (o.kind == OccurrenceKind::Definition || shard->entities[o.entity].id != entity) return false;
      const OccurrenceFact fact = shard->occurrence_fact(o);
      ReferenceEdge r;
      r.name = std::string(shard->name(o.entity));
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
  std::size_t n = 0;
  for (auto it = targets_.begin(); it != targets_.end(); it = targets_.equal_range(it->first).second) ++n;
  return n;
}

std::size_t ReferenceIndex::memory_bytes() const {
  std::size_t total = files_.size() * 64;
  for (const auto& [key, shard] : files_) total += key.capacity();
  total += targets_.size() * 32 + targets_.bucket_count() * sizeof(void*);
  return total;
}

bool operator==(const ReferenceIndex& a, const ReferenceIndex& b) {
  if (a.files_.size() != b.files_.size() || a.targets_.size() != b.targets_.size()) return false;
  for (const auto& [key, shard] : a.files_) {
    const auto it = b.files_.find(key);
    if (it == b.files_.end() || !(*it->second == *shard)) return false;
  }
  const auto filed = [](const ReferenceIndex& index) {
    std::vector<std::pair<EntityId, FileId>> out;
    for (const auto& [id, shard] : index.targets_) out.emplace_back(id, shard->file_id);
    std::sort(out.begin(), out.end());
    return out;
  };
  return filed(a) == filed(b);
}

} // namespace vandrel::workspace::facts
