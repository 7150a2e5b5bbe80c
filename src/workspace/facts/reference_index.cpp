#include "workspace/facts/reference_index.hpp"

#include "workspace/facts/file_fact_shard.hpp"

#include <unordered_set>

namespace vandrel::workspace::facts {
namespace {

template <class Map> void drop_file(Map& map, FileId file) {
  for (auto it = map.begin(); it != map.end();) {
    std::erase_if(it->second, [&](const ReferenceEdge& e) { return e.file == file; });
    if (it->second.empty()) it = map.erase(it);
    else ++it;
  }
}

} // namespace

void ReferenceIndex::add_file(const std::string& uri_key, const FileFactShard& shard) {
  remove_file(uri_key);
  reference_files[uri_key] = shard.file_id;
  std::unordered_map<EntityId, const EntityFact*> entities;
  for (const auto& e : shard.entities) entities.emplace(e.id, &e);
  std::unordered_map<OccurrenceId, std::vector<EntityId>> targets_of;
  for (const auto& edge : shard.edges)
    if (edge.kind == EdgeKind::References && edge.occurrence) targets_of[*edge.occurrence].push_back(edge.to);
  for (const auto& o : shard.occurrences) {
    if (o.kind == OccurrenceKind::Definition) continue;
    ReferenceEdge r;
    if (const auto it = targets_of.find(o.id); it != targets_of.end()) r.targets = it->second;
    else if (o.entity) r.targets = {*o.entity};
    const auto named = o.entity ? entities.find(*o.entity) : entities.end();
    r.name = named != entities.end() ? named->second->name : "__unresolved_anchor_" + std::to_string(o.anchor);
    r.occurrence = o.id;
    r.anchor = o.anchor;
    r.file = shard.file_id;
    r.confidence = o.confidence;
    r.provenance = o.provenance;
    r.kind = o.kind;
    for (const EntityId t : r.targets) edges_by_entity[t].push_back(r);
    edges_by_name[r.name].push_back(std::move(r));
  }
}

void ReferenceIndex::remove_file(std::string_view uri_key) {
  const auto it = reference_files.find(std::string(uri_key));
  if (it == reference_files.end()) return;
  const FileId file = it->second;
  reference_files.erase(it);
  drop_file(edges_by_name, file);
  drop_file(edges_by_entity, file);
}

} // namespace vandrel::workspace::facts
