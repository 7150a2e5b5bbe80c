#include "workspace/facts/stored_shard.hpp"

#include <unordered_map>

namespace vandrel::workspace::facts {

StoredFactShard::StoredFactShard(const FileFactShard& built)
    : source_uri(built.source_uri), file_id(built.file_id), generation(built.generation),
      anchors_digest(built.anchors_digest), entities_digest(built.entities_digest) {
  // Each anchor's first record and its place in the file's anchor order.
  std::unordered_map<AnchorId, std::uint32_t> anchor_at;
  anchor_at.reserve(built.anchors.size());
  for (std::uint32_t i = 0; i < built.anchors.size(); ++i) anchor_at.emplace(built.anchors[i].id, i);
  std::uint32_t first_occurrence_anchor = 0xFFFFFFFFu;
  for (const auto& o : built.occurrences)
    if (const auto it = anchor_at.find(o.anchor); it != anchor_at.end())
      first_occurrence_anchor = std::min(first_occurrence_anchor, it->second);

  std::unordered_map<EntityId, std::uint32_t> entity_at;
  entity_at.reserve(built.entities.size());
  std::size_t name_bytes = 0;
  for (const auto& e : built.entities) name_bytes += e.name.size();
  names_.reserve(name_bytes);
  entities.reserve(built.entities.size());
  for (const auto& e : built.entities) {
    Entity stored;
    stored.id = e.id;
    names_ += e.name;
    stored.name_end = static_cast<std::uint32_t>(names_.size());
    stored.confidence = e.confidence;
    stored.provenance = e.provenance;
    stored.kind = e.kind;
    if (e.anchor) {
      stored.has_anchor = true;
      stored.anchor = *e.anchor;
      if (const auto it = anchor_at.find(*e.anchor); it != anchor_at.end()) {
        stored.start = built.anchors[it->second].start;
        stored.end = built.anchors[it->second].end;
        stored.leading = it->second < first_occurrence_anchor;
      }
    }
    entity_at.emplace(e.id, static_cast<std::uint32_t>(entities.size()));
    entities.push_back(stored);
  }
  std::size_t resolved = 0;
  for (const auto& o : built.occurrences) resolved += o.entity && entity_at.contains(*o.entity);
  occurrences.reserve(resolved);
  for (const auto& o : built.occurrences) {
    if (!o.entity) continue;
    const auto target = entity_at.find(*o.entity);
    if (target == entity_at.end()) continue;
    Occurrence stored;
    stored.id = o.id;
    stored.anchor = o.anchor;
    if (const auto it = anchor_at.find(o.anchor); it != anchor_at.end()) {
      stored.start = built.anchors[it->second].start;
      stored.end = built.anchors[it->second].end;
    }
    stored.entity = target->second;
    stored.kind = o.kind;
    stored.confidence = o.confidence;
    stored.provenance = o.provenance;
    occurrences.push_back(stored);
  }
}

std::string_view StoredFactShard::name(std::uint32_t entity) const {
  const std::uint32_t from = entity == 0 ? 0 : entities[entity - 1].name_end;
  return std::string_view(names_).substr(from, entities[entity].name_end - from);
}

EntityFact StoredFactShard::entity_fact(std::uint32_t i) const {
  const Entity& e = entities[i];
  EntityFact out;
  if (e.has_anchor) out.anchor = e.anchor;
  out.name = std::string(name(i));
  out.id = e.id;
  out.confidence = e.confidence;
  out.provenance = e.provenance;
  out.kind = e.kind;
  return out;
}

OccurrenceFact StoredFactShard::occurrence_fact(std::uint32_t i) const {
  const Occurrence& o = occurrences[i];
  OccurrenceFact out;
  out.entity = entities[o.entity].id;
  out.id = o.id;
  out.anchor = o.anchor;
  out.confidence = o.confidence;
  out.provenance = o.provenance;
  out.kind = o.kind;
  return out;
}

std::optional<std::uint32_t> StoredFactShard::find_entity(EntityId id) const {
  for (std::uint32_t i = 0; i < entities.size(); ++i)
    if (entities[i].id == id) return i;
  return std::nullopt;
}

std::optional<std::pair<EntityFact, OccurrenceFact>> StoredFactShard::symbol_at(std::uint32_t offset) const {
  const auto holds = [&](std::uint32_t start, std::uint32_t end) { return start <= offset && offset < end; };
  const auto answer = [&](std::uint32_t i) {
    return std::optional(std::pair{entity_fact(occurrences[i].entity), occurrence_fact(i)});
  };
  // A declaration's anchor comes first: the answer is then an occurrence on
  // that very anchor, if any.
  for (const Entity& e : entities) {
    if (!e.leading || !e.has_anchor || !holds(e.start, e.end)) continue;
    for (std::uint32_t i = 0; i < occurrences.size(); ++i)
      if (occurrences[i].anchor == e.anchor) return answer(i);
    return std::nullopt;
  }
  for (std::uint32_t i = 0; i < occurrences.size(); ++i)
    if (holds(occurrences[i].start, occurrences[i].end)) return answer(i);
  return std::nullopt;
}

std::size_t StoredFactShard::memory_bytes() const {
  return sizeof(*this) + source_uri.capacity() + names_.capacity() + entities.capacity() * sizeof(Entity) +
         occurrences.capacity() * sizeof(Occurrence);
}

CompactFileFacts compact_file_facts(FileFacts facts) {
  CompactFileFacts out;
  out.shard = std::make_shared<const StoredFactShard>(facts.shard);
  out.imports = std::move(facts.imports);
  out.imports.shrink_to_fit();
  out.use_lib = std::move(facts.use_lib);
  out.use_lib.shrink_to_fit();
  return out;
}

} // namespace vandrel::workspace::facts
