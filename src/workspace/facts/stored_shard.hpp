// The form a file's fact shard is kept in once committed. A workspace holds
// hundreds of thousands of facts, so no record owns a heap node: entities are
// flat records carrying their anchor's span, names run back to back in one
// text per file, and the occurrences are one byte stream of small numbers
// (positions as differences, the target as an entity's number) from which
// their identifiers are computed again when asked for. Queries rebuild the
// public fact records on the way out.
//
// Kept: what the queries read (entities with their anchors, occurrences that
// resolve to an entity of the file). Not kept: occurrences that resolve to
// nothing (no query can answer with them), the edges (a References edge
// only repeats its occurrence's target; no query reads Defines edges) and
// an anchor's own labels (every builder gives it its owner's).
#pragma once

#include "workspace/facts/file_fact_shard.hpp"

#include "base/line_index.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::workspace::facts {

class StoredFactShard {
public:
  struct Entity {
    EntityId id = 0;
    std::uint32_t name_end = 0; // its text in the name pool ends here (see `names_`)
    std::uint32_t start = 0, end = 0; // the anchor's span
    Confidence confidence = Confidence::High;
    Provenance provenance = Provenance::ExactAst;
    EntityKind kind = EntityKind::Symbol;
    std::uint8_t flags = 0; // how the anchor's id is found (kAnchor*), kLeading
    friend bool operator==(const Entity&, const Entity&) = default;
  };
  // One occurrence as read back from the stream.
  struct Occurrence {
    std::uint32_t start = 0, end = 0; // the anchor's span
    std::uint32_t entity = 0;         // index into `entities`
    OccurrenceKind kind = OccurrenceKind::Reference;
    Confidence confidence = Confidence::High;
    Provenance provenance = Provenance::ExactAst;
    std::uint8_t text = 0;                   // how its identifiers are found (kText*)
    std::uint32_t before = 0, after = 0;     // the full span around the anchor's
    std::uint32_t explicit_ids = 0;          // for kTextExplicit: index into the explicit ids
  };

  explicit StoredFactShard(const FileFacts& built);
  explicit StoredFactShard(const FileFactShard& built);

  std::string source_uri;
  FileId file_id = 0;
  std::uint64_t generation = 0;
  std::vector<Entity> entities; // in the built shard's order
  // The lines of the text the shard was built from, when the index stores
  // that very text (it is the document store's): anchor locations are
  // computed with them and with nothing else.
  std::shared_ptr<const base::LineIndex> lines;

  // The entity's name, and its two parts: the package prefix (up to and
  // including the last "::", empty when there is none) and the bare name
  // after it.
  std::string name(std::uint32_t entity) const;
  std::string_view prefix(std::uint32_t entity) const;
  // (A file with more than 65,535 distinct packages keeps the rest of its
  // names whole: `bare` is then the whole name; `query_bare_name` of it is
  // always the bare name.)
  std::string_view bare(std::uint32_t entity) const;
  bool name_is(std::uint32_t entity, std::string_view text) const;
  bool has_anchor(std::uint32_t entity) const { return (entities[entity].flags & 3) != kAnchorNone; }
  AnchorId anchor_id(std::uint32_t entity) const;
  EntityFact entity_fact(std::uint32_t entity) const;
  // The occurrences that resolve to an entity of the file, in the built
  // shard's order: `fn(const Occurrence&)`, stopping early when it returns true.
  template <class Fn> void for_each_occurrence(Fn&& fn) const;
  std::size_t occurrence_count() const { return occurrence_count_; }
  OccurrenceFact occurrence_fact(const Occurrence& o) const;
  // Calls `fn(start, end)` for every kept anchor (the entities' and the
  // occurrences') whose id is `id`; stops when it returns true.
  template <class Fn> void for_each_anchor_with_id(AnchorId id, Fn&& fn) const;
  // The index of the first entity with this id, if any.
  std::optional<std::uint32_t> find_entity(EntityId id) const;
  // The occurrence on the first anchor (in the file's order) that holds
  // `offset` (ends exclusive), with the entity it resolves to.
  std::optional<std::pair<EntityFact, OccurrenceFact>> symbol_at(std::uint32_t offset) const;
  // Whether the two shards name the same entities in the same order.
  bool same_names(const StoredFactShard& other) const {
    if (entities.size() != other.entities.size() || names_ != other.names_ || prefix_ends_ != other.prefix_ends_)
      return false;
    for (std::size_t i = 0; i < entities.size(); ++i)
      if (entities[i].name_end != other.entities[i].name_end) return false;
    return true;
  }
  // The entities some occurrence other than a definition resolves to, each
  // once, in the order of their first such use.
  const std::vector<std::uint32_t>& referenced() const { return referenced_; }
  // Bytes held, for reports.
  std::size_t memory_bytes() const;

  // The shard of the text an edit made by replacing the bytes from `prefix`
  // up to `old_end` with others ending at `new_end`, for an edit that
  // changed no statement (in a comment or the space between statements):
  // every fact after the bytes replaced moved by the change in length,
  // with the identifiers a fresh build gives it there. The bytes the facts
  // were read from must be as they were: the shard does not know them.
  // Null when some fact's identifier cannot be made again from the shard
  // (one not hashed from its place), or a fact's span meets the bytes
  // replaced.
  std::shared_ptr<StoredFactShard> moved(std::size_t prefix, std::size_t old_end, std::size_t new_end,
                                         std::uint64_t moved_generation) const;

  // The shard of the text an edit made inside some statements: the facts
  // before byte `lo` where they are, those from `hi` on moved by `delta`
  // (with the identifiers a fresh build gives them there), those between
  // (the changed statements') replaced by `middle`'s, whose declarations
  // name the same entities in the same order as those they replace. Null
  // when some fact is not where that says, or its identifier cannot be
  // made again.
  std::shared_ptr<StoredFactShard> spliced(std::size_t lo, std::size_t hi, std::ptrdiff_t delta,
                                           const StatementFacts& middle, std::uint64_t spliced_generation) const;

  friend bool operator==(const StoredFactShard& a, const StoredFactShard& b) {
    return a.source_uri == b.source_uri && a.file_id == b.file_id && a.generation == b.generation &&
           a.entities == b.entities && a.names_ == b.names_ && a.prefix_ends_ == b.prefix_ends_ &&
           a.occurrence_bytes_ == b.occurrence_bytes_ && a.occurrence_count_ == b.occurrence_count_ &&
           a.explicit_occurrence_ids_ == b.explicit_occurrence_ids_ &&
           a.explicit_anchor_ids_ == b.explicit_anchor_ids_ && a.entity_spans_ == b.entity_spans_ &&
           a.referenced_ == b.referenced_;
  }

  static constexpr std::uint8_t kAnchorNone = 0, kAnchorHashed = 1, kAnchorExplicit = 2;
  static constexpr std::uint8_t kLeading = 4; // its anchor comes before every occurrence's
  static constexpr std::uint8_t kTextName = 0, kTextBareName = 1, kTextExplicit = 2;

private:
  StoredFactShard() = default;
  // `hashed_entities` and the named sources as `FileFacts` promises them;
  // `entity_spans`, when given, the spans the first entities' ids hash.
  void build(const FileFactShard& built, const std::vector<FileFacts::OccurrenceSource>* sources,
             std::size_t hashed_entities, const std::vector<std::pair<std::uint64_t, std::uint64_t>>* entity_spans);
  Occurrence read(const std::uint8_t*& at, std::uint32_t& previous, std::uint32_t& explicit_seen) const;

  // The distinct package prefixes first (ending at `prefix_ends_`), then per
  // entity two bytes naming its prefix (0: none, n: the n-th) and its bare
  // name. A file's names mostly share a few packages, so each is kept once.
  std::string names_;
  std::vector<std::uint32_t> prefix_ends_;
  // Per occurrence: the anchor's start as a difference from the previous
  // one, its length, the full span's margins, the entity, the labels.
  std::vector<std::uint8_t> occurrence_bytes_;
  std::uint32_t occurrence_count_ = 0;
  // (occurrence, anchor) ids of the occurrences whose ids cannot be
  // computed again, in order; (entity index, anchor id) likewise.
  std::vector<std::pair<OccurrenceId, AnchorId>> explicit_occurrence_ids_;
  std::vector<std::pair<std::uint32_t, AnchorId>> explicit_anchor_ids_;
  // Per entity, when every entity is a declaration whose id is the "entity"
  // identity of its name and this span: what `moved` hashes again. Empty
  // otherwise.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entity_spans_;
  // Per entity, the hash of its name its id is hashed on from (the id's
  // place aside): kept by the shards an edit moved or spliced, whose next
  // edit hashes again the ids of every entity after it; empty otherwise.
  // Made from the names, so not part of the shard's value.
  std::vector<std::uint64_t> name_hashes_;
  // The name hashes of `from` (whose names this shard has), made when it
  // has none.
  const std::vector<std::uint64_t>& take_name_hashes(const StoredFactShard& from);
  std::vector<std::uint32_t> referenced_;
  // Every kept anchor (the entities' in their order, then the occurrences'
  // in theirs) sorted by id, that order kept among equal ids: a lookup by id
  // is a binary search instead of a walk over the file's facts. Made on the
  // first lookup: a shard replaced at every keystroke is mostly never asked.
  struct AnchorSpan {
    AnchorId id = 0;
    std::uint32_t start = 0, end = 0;
  };
  struct AnchorTable {
    std::once_flag once;
    std::atomic<bool> made{false};
    std::vector<AnchorSpan> spans;
    AnchorTable() = default;
    AnchorTable(const AnchorTable&) {} // made again on the copy's first lookup
    AnchorTable& operator=(const AnchorTable&) = delete;
  };
  const std::vector<AnchorSpan>& anchors_by_id() const;
  mutable AnchorTable anchors_by_id_;
};

template <class Fn> void StoredFactShard::for_each_occurrence(Fn&& fn) const {
  const std::uint8_t* at = occurrence_bytes_.data();
  std::uint32_t previous = 0, explicit_seen = 0;
  for (std::uint32_t i = 0; i < occurrence_count_; ++i) {
    const auto o = read(at, previous, explicit_seen);
    if (fn(o)) return;
  }
}

template <class Fn> void StoredFactShard::for_each_anchor_with_id(AnchorId id, Fn&& fn) const {
  const auto& spans = anchors_by_id();
  auto it = std::lower_bound(spans.begin(), spans.end(), id, [](const AnchorSpan& a, AnchorId v) { return a.id < v; });
  for (; it != spans.end() && it->id == id; ++it)
    if (fn(it->start, it->end)) return;
}

// A file's facts as a commit stores them: the stored shard (shared by the
// shard map and the reference index), the file's import lists, the export
// sets of its modules and its package relations.
struct CompactFileFacts {
  std::shared_ptr<const StoredFactShard> shard;
  std::vector<ImportSpec> imports;
  std::vector<UseLibFact> use_lib;
  std::vector<std::pair<std::string, ExportSet>> exports;
  std::vector<PackageEdge> package_edges;
  std::uint64_t declared = 0; // `FileFacts::declared`; 0: not known
};

// `lines`: those of the text the facts were extracted from, when the index
// keeps that text.
CompactFileFacts compact_file_facts(FileFacts facts, std::shared_ptr<const base::LineIndex> lines = {});

// `from` (the facts of a text) for the text an edit made as `spliced`
// above describes, the places the import lists, `use lib` lines and
// package relations name moved with it. None when the shard cannot be
// spliced, or some place lies among the statements replaced.
std::optional<CompactFileFacts> spliced_file_facts(const CompactFileFacts& from, std::size_t lo, std::size_t hi,
                                                   std::ptrdiff_t delta, const StatementFacts& middle,
                                                   std::uint64_t generation, std::shared_ptr<const base::LineIndex> lines);

// `from` (the facts of a text) for the text an edit made as `moved` above
// describes: the shard moved, and the places the import lists, `use lib`
// lines and package relations name moved with it. None when the shard
// cannot be moved or some place lies in or across the bytes replaced.
std::optional<CompactFileFacts> moved_file_facts(const CompactFileFacts& from, std::size_t prefix, std::size_t old_end,
                                                 std::size_t new_end, std::uint64_t generation,
                                                 std::shared_ptr<const base::LineIndex> lines);

} // namespace vandrel::workspace::facts
