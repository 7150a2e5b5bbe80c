// The form a file's fact shard is kept in once committed: one flat record
// per entity and per resolved occurrence, each carrying its anchor's span
// and labels, names back to back in one text per file. A workspace holds
// hundreds of thousands of facts, so no record owns a heap node. Queries
// rebuild the public fact records on the way out.
//
// Kept: what the queries read (entities with their anchors, occurrences that
// resolve to an entity of the file). Not kept: occurrences that resolve to
// nothing (no query can answer with them), the edges (a References edge
// only repeats its occurrence's target; no query reads Defines edges) and
// an anchor's own labels (every builder gives it its owner's).
#pragma once

#include "workspace/facts/file_fact_shard.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::workspace::facts {

class StoredFactShard {
public:
  static constexpr std::uint32_t kNoEntity = 0xFFFFFFFFu;

  struct Entity {
    EntityId id = 0;
    AnchorId anchor = 0;
    std::uint32_t name_end = 0; // the name runs from the previous entity's end
    std::uint32_t start = 0, end = 0; // the anchor's span
    Confidence confidence = Confidence::High;
    Provenance provenance = Provenance::ExactAst;
    EntityKind kind = EntityKind::Symbol;
    bool has_anchor = false;
    // Its anchor comes before every occurrence's in the file's anchor order
    // (declarations do; generated members come after).
    bool leading = false;
    friend bool operator==(const Entity&, const Entity&) = default;
  };
  struct Occurrence {
    OccurrenceId id = 0;
    AnchorId anchor = 0;
    std::uint32_t start = 0, end = 0; // the anchor's span
    std::uint32_t entity = kNoEntity; // index into `entities`
    OccurrenceKind kind = OccurrenceKind::Reference;
    Confidence confidence = Confidence::High;
    Provenance provenance = Provenance::ExactAst;
    friend bool operator==(const Occurrence&, const Occurrence&) = default;
  };

  explicit StoredFactShard(const FileFactShard& built);

  std::string source_uri;
  FileId file_id = 0;
  std::uint64_t generation = 0;
  std::uint64_t anchors_digest = 0;
  std::uint64_t entities_digest = 0;
  std::vector<Entity> entities;       // in the built shard's order
  std::vector<Occurrence> occurrences; // resolved ones, in the built shard's order

  std::string_view name(std::uint32_t entity) const;
  EntityFact entity_fact(std::uint32_t entity) const;
  OccurrenceFact occurrence_fact(std::uint32_t occurrence) const;
  // The index of the first entity with this id, if any.
  std::optional<std::uint32_t> find_entity(EntityId id) const;
  // The occurrence on the first anchor (in the file's order) that holds
  // `offset` (ends exclusive), with the entity it resolves to.
  std::optional<std::pair<EntityFact, OccurrenceFact>> symbol_at(std::uint32_t offset) const;
  // Bytes held, for reports.
  std::size_t memory_bytes() const;

  friend bool operator==(const StoredFactShard&, const StoredFactShard&) = default;

private:
  std::string names_;
};

// A file's facts as a commit stores them: the stored shard (shared by the
// shard map and the reference index) and the file's import lists.
struct CompactFileFacts {
  std::shared_ptr<const StoredFactShard> shard;
  std::vector<ImportSpec> imports;
  std::vector<UseLibFact> use_lib;
};

CompactFileFacts compact_file_facts(FileFacts facts);

} // namespace vandrel::workspace::facts
