/*
 * Packs the entities and occurrences of one file into a name pool, fixed-size entity records and a
 * byte stream, and reads them back as full facts. Identifiers that are hashes of a name and a span
 * are computed again on reading; the others are kept in side tables. Each occurrence record stores
 * its start as a distance from the record before, so the stream is read from its first byte, and
 * the two writers and two readers of it must agree on one layout. After an edit, a new shard can
 * be derived from the old one, either by shifting spans or by replacing the facts of the changed
 * statements. Both ways copy unchanged runs of bytes and give up with null or nullopt when a fact
 * cannot be placed.
 */
#include "workspace/facts/stored_shard.hpp"

#include "workspace/facts/identity.hpp"

#include <algorithm>
#include <type_traits>

namespace vandrel::workspace::facts {
namespace {

// Writes seven bits a byte, lowest first, with the top bit set on every byte but the last. 300
// becomes 0xAC 0x02: its low seven bits are 44, with 0x80 added, and 300 >> 7 is 2. The narrowing
// cast drops the higher bits, which the later rounds write.
void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// Most numbers are small differences: one byte, read without the loop.
[[gnu::always_inline]] inline std::uint64_t get_varint(const std::uint8_t*& at) {
  if (*at < 0x80) return *at++;
  // No end of the buffer is known here: the caller stops by counting records, and `at` must stand
  // at the first byte of a number that put_varint wrote.
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const std::uint8_t b = *at++;
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) return v;
  }
}

// Folds the sign into the lowest bit so that small differences of either sign stay small: 0, -1,
// 1, -2 become 0, 1, 2, 3. Negating d + 1 rather than d keeps the lowest 64-bit value from
// overflowing.
std::uint64_t zigzag(std::int64_t d) {
  return d < 0 ? (static_cast<std::uint64_t>(-(d + 1)) << 1) | 1 : static_cast<std::uint64_t>(d) << 1;
}
// The second operand is 0 for an even z and all ones for an odd one, so the xor flips every bit of
// the negative values: 3 gives 1 with all bits flipped, which is -2.
inline std::int64_t unzigzag(std::uint64_t z) { return static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1)); }

// Each identifier's first place among records added in order: an
// open-addressed table, as the shard of a large file has tens of thousands
// of anchors to look up one by one.
class FirstIndex {
public:
  explicit FirstIndex(std::size_t records) {
    // The capacity is a power of two, as the mask needs, and at least twice the records: 20
    // records get 64 slots. At least half the slots therefore stay free, which is what ends the
    // probing in add and find; adding more than `records` identifiers would break that.
    std::size_t capacity = 16;
    while (capacity < records * 2) capacity <<= 1;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
  }
  void add(std::uint64_t id, std::uint32_t at) {
    for (std::size_t i = home(id);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.at == kFree) {
        slot = Slot{id, at};
        return;
      }
      if (slot.id == id) return; // the first place stays
    }
  }
  // Follows the same probe path as add. Nothing is ever removed, so the first free slot proves
  // that the identifier is absent.
  std::optional<std::uint32_t> find(std::uint64_t id) const {
    for (std::size_t i = home(id);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.at == kFree) return std::nullopt;
      if (slot.id == id) return slot.at;
    }
  }

private:
  // A free slot is told by its place, not by its identifier, so an identifier of 0 can be stored
  // like the others.
  static constexpr std::uint32_t kFree = 0xFFFFFFFFu;
  struct Slot {
    std::uint64_t id = 0;
    std::uint32_t at = kFree;
  };
  // The multiplication mixes the bits upwards, so the index is taken from bit 20 on rather than
  // from the weakly mixed lowest bits.
  std::size_t home(std::uint64_t id) const { return static_cast<std::size_t>((id ^ (id >> 31)) * 0x9E3779B97F4A7C15ULL >> 20) & mask_; }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// The part after the last "::", so "A::B::c" gives "c"; a name without one is returned whole. The
// result is a view into `name` and lives no longer than it.
std::string_view stored_bare_name(std::string_view name) {
  const auto at = name.rfind("::");
  return at == std::string_view::npos ? name : name.substr(at + 2);
}

} // namespace

StoredFactShard::StoredFactShard(const FileFacts& built) {
  // The sources are matched to the occurrences by position, so a list of another length is left
  // out altogether and every occurrence then keeps its identifiers explicitly.
  const bool sourced = built.occurrence_sources.size() == built.shard.occurrences.size();
  build(built.shard, sourced ? &built.occurrence_sources : nullptr, std::min(built.hashed_entities, built.shard.entities.size()),
        &built.entity_spans);
}

// Without sources or entity spans, each occurrence keeps explicit identifiers, and a shard with
// entities cannot be derived by moved or spliced, which need a span for each entity.
StoredFactShard::StoredFactShard(const FileFactShard& built) { build(built, nullptr, 0, nullptr); }

// Works in three passes that depend on each other: anchors are indexed first, since entities and
// occurrences take their spans from them; then the entities are stored and indexed; then the
// occurrences are written with their target as an entity index.
void StoredFactShard::build(const FileFactShard& built, const std::vector<FileFacts::OccurrenceSource>* sources,
                            std::size_t hashed_entities,
                            const std::vector<std::pair<std::uint64_t, std::uint64_t>>* entity_spans) {
  source_uri = built.source_uri;
  file_id = built.file_id;
  generation = built.generation;

  FirstIndex anchor_at(built.anchors.size());
  for (std::uint32_t i = 0; i < built.anchors.size(); ++i) anchor_at.add(built.anchors[i].id, i);
  const auto find_in = [](const FirstIndex& ids, std::uint64_t id) { return ids.find(id); };
  // Each occurrence's anchor record, looked up once.
  constexpr std::uint32_t kNoAnchor = 0xFFFFFFFFu;
  std::vector<std::uint32_t> occurrence_anchor(built.occurrences.size(), kNoAnchor);
  // The lowest anchor index that an occurrence uses. An entity whose anchor comes before it is
  // flagged kLeading, which symbol_at relies on to try declarations first.
  std::uint32_t first_occurrence_anchor = kNoAnchor;
  for (std::size_t i = 0; i < built.occurrences.size(); ++i) {
    if (const auto at = find_in(anchor_at, built.occurrences[i].anchor)) {
      occurrence_anchor[i] = *at;
      first_occurrence_anchor = std::min(first_occurrence_anchor, *at);
    }
  }

  FirstIndex entity_at(built.entities.size());
  // The distinct prefixes first, then each entity's prefix number and bare name.
  std::vector<std::string_view> prefixes;
  const auto split = [](std::string_view name) {
    const auto at = name.rfind("::");
    return at == std::string_view::npos ? std::pair{std::string_view{}, name}
                                        : std::pair{name.substr(0, at + 2), name.substr(at + 2)};
  };
  // A prefix's number among them (from 1), or 0. Entities come in runs of
  // one package: the last one found is tried first.
  std::size_t last_found = 0;
  const auto number_of = [&](std::string_view prefix) -> std::size_t {
    if (last_found != 0 && prefixes[last_found - 1] == prefix) return last_found;
    const auto it = std::find(prefixes.begin(), prefixes.end(), prefix);
    if (it == prefixes.end()) return 0;
    last_found = static_cast<std::size_t>(it - prefixes.begin()) + 1;
    return last_found;
  };
  std::size_t name_bytes = 0;
  // Collects the distinct prefixes and sizes the pool. At most 0xFFFF prefixes are numbered,
  // because the number takes two bytes in the pool and 0 means no prefix; the 2 added for each
  // name is for those bytes.
  for (const auto& e : built.entities) {
    const auto [prefix, rest] = split(e.name);
    name_bytes += rest.size() + 2;
    if (!prefix.empty() && prefixes.size() < 0xFFFF && number_of(prefix) == 0) {
      prefixes.push_back(prefix);
      name_bytes += prefix.size();
    }
  }
  names_.reserve(name_bytes);
  // The pool holds the prefixes end to end, then two number bytes and the rest of the name for
  // each entity. "A::x" and "A::y" give "A::", 1 0 "x", 1 0 "y", with one prefix end at 3 and name
  // ends at 6 and 9.
  for (const auto p : prefixes) {
    names_ += p;
    prefix_ends_.push_back(static_cast<std::uint32_t>(names_.size()));
  }
  entities.reserve(built.entities.size());
  const std::uint64_t anchor_seed = identity_seed("anchor");
  for (const auto& e : built.entities) {
    const auto index = static_cast<std::uint32_t>(entities.size());
    Entity stored;
    stored.id = e.id;
    auto [prefix, rest] = split(e.name);
    std::size_t number = 0;
    if (!prefix.empty()) {
      number = number_of(prefix);
      if (number == 0) rest = e.name; // past the prefix table's reach: the whole name as the rest
    }
    // Low byte first, as prefix_number reads it. The two bytes are written for an entity without a
    // prefix too, since prefix and bare find their way by fixed offsets.
    names_ += static_cast<char>(number & 0xFF);
    names_ += static_cast<char>(number >> 8);
    names_ += rest;
    stored.name_end = static_cast<std::uint32_t>(names_.size());
    stored.confidence = e.confidence;
    stored.provenance = e.provenance;
    stored.kind = e.kind;
    if (e.anchor) {
      if (const auto at = find_in(anchor_at, *e.anchor)) {
        stored.start = built.anchors[*at].start;
        stored.end = built.anchors[*at].end;
        if (*at < first_occurrence_anchor) stored.flags |= kLeading;
      }
      // A clamped span no longer hashes to the id made from the real one.
      const bool hashed = index < hashed_entities && stored.end < UINT32_MAX;
      // The first `hashed_entities` entities are taken as hashed without checking, which saves a
      // hash for each. For the others the hash is computed and compared, and an anchor identifier
      // that differs is kept beside the entity's index. Those pairs are added in rising index
      // order, which the binary search in anchor_id needs.
      if (hashed || identity_hash_from(anchor_seed, e.name, stored.start, stored.end, file_id) == *e.anchor) {
        stored.flags |= kAnchorHashed;
      } else {
        stored.flags |= kAnchorExplicit;
        explicit_anchor_ids_.emplace_back(index, *e.anchor);
      }
    }
    entity_at.add(e.id, index);
    entities.push_back(stored);
  }
  // Every entity a declaration hashed from its span, each anchor where its
  // id says: a move can hash them again.
  if (entity_spans && hashed_entities == built.entities.size() && entity_spans->size() == hashed_entities &&
      explicit_anchor_ids_.empty()) {
    const bool fits = std::all_of(entity_spans->begin(), entity_spans->end(),
                                  [](const auto& span) { return span.first <= span.second && span.second < UINT32_MAX; });
    // An entity with no anchor fails this test as well as one with an explicit anchor. The spans
    // are kept for all entities or for none, and moved and spliced test for that by comparing the
    // two sizes.
    const bool anchored = std::all_of(entities.begin(), entities.end(),
                                      [](const Entity& e) { return (e.flags & 3) == kAnchorHashed; });
    if (fits && anchored) {
      entity_spans_.reserve(entity_spans->size());
      for (const auto& [start, end] : *entity_spans)
        entity_spans_.emplace_back(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end));
    }
  }
  std::vector<bool> seen(entities.size());

  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < built.occurrences.size(); ++i) {
    const OccurrenceFact& o = built.occurrences[i];
    // An occurrence that is unresolved, or whose entity is not among this file's, is not stored,
    // so `occurrence_count_` can be smaller than the number of occurrences passed in.
    if (!o.entity) continue;
    const auto target = find_in(entity_at, *o.entity);
    if (!target) continue;
    // An occurrence whose anchor is not found is stored with the span 0 to 0 and keeps its
    // explicit identifiers, because the condition below needs an anchor.
    std::uint32_t start = 0, end = 0;
    if (const std::uint32_t at = occurrence_anchor[i]; at != kNoAnchor) {
      start = built.anchors[at].start;
      end = built.anchors[at].end;
    }
    // The identifiers are computed again from the reference text (mostly the
    // target's name or its bare name, which the stored name reads back as)
    // and the spans; any other case keeps them.
    std::uint8_t text = kTextExplicit;
    std::int64_t before = 0, after = 0;
    if (sources && (*sources)[i].text != FileFacts::OccurrenceSource::Text::Other) {
      const auto& source = (*sources)[i];
      const bool whole = source.text == FileFacts::OccurrenceSource::Text::TargetName;
      if (occurrence_anchor[i] != kNoAnchor && source.start <= 0xFFFFFFFFu && source.end <= 0xFFFFFFFFu &&
          end < UINT32_MAX) {
        text = whole ? kTextName : kTextBareName;
        // The margins between the anchor and the wider source span around it. An anchor at 12 to
        // 15 in a source span of 10 to 20 gives before 2 and after 5, from which occurrence_fact
        // gets 10 and 20 back.
        before = static_cast<std::int64_t>(start) - static_cast<std::int64_t>(source.start);
        after = static_cast<std::int64_t>(source.end) - static_cast<std::int64_t>(end);
      }
    }
    // Lists each target once, in the order of first use. A target that has only definitions is
    // left out.
    if (o.kind != OccurrenceKind::Definition && !seen[*target]) {
      seen[*target] = true;
      referenced_.push_back(*target);
    }
    // A record is the distance from the previous start, the length, the target index and the
    // labels, then the two margins unless the identifiers are explicit. For starts 100 and 107 the
    // second distance is 7, which zigzag makes 14: one byte.
    put_varint(occurrence_bytes_, zigzag(static_cast<std::int64_t>(start) - previous));
    put_varint(occurrence_bytes_, zigzag(static_cast<std::int64_t>(end) - start));
    put_varint(occurrence_bytes_, *target);
    // Kind takes bits 0 to 3, confidence 4 and 5, provenance 6 to 9, and the text case starts at
    // bit 10. The readers mask with these widths, so an enumerator that outgrows its field would
    // spill into the next one.
    put_varint(occurrence_bytes_, static_cast<std::uint64_t>(o.kind) | static_cast<std::uint64_t>(o.confidence) << 4 |
                                      static_cast<std::uint64_t>(o.provenance) << 6 |
                                      static_cast<std::uint64_t>(text) << 10);
    if (text == kTextExplicit) {
      // The record holds no index to this entry. A reader finds it by counting the explicit
      // records passed so far, so the table must stay in stream order.
      explicit_occurrence_ids_.emplace_back(o.id, o.anchor);
    } else {
      put_varint(occurrence_bytes_, zigzag(before));
      put_varint(occurrence_bytes_, zigzag(after));
    }
    previous = start;
    ++occurrence_count_;
  }
  referenced_.shrink_to_fit();
  occurrence_bytes_.shrink_to_fit();
  explicit_occurrence_ids_.shrink_to_fit();
  explicit_anchor_ids_.shrink_to_fit();
}

// Built on the first call and then shared: call_once makes concurrent first callers wait for the
// one that builds. The stable sort keeps equal identifiers in the order added, entity anchors
// before occurrence anchors.
const std::vector<StoredFactShard::AnchorSpan>& StoredFactShard::anchors_by_id() const {
  AnchorTable& table = anchors_by_id_;
  std::call_once(table.once, [&] {
    std::vector<AnchorSpan> spans;
    spans.reserve(entities.size() + occurrence_count_);
    for (std::uint32_t i = 0; i < entities.size(); ++i)
      if (has_anchor(i)) spans.push_back(AnchorSpan{anchor_id(i), entities[i].start, entities[i].end});
    for_each_occurrence([&](const Occurrence& o) {
      spans.push_back(AnchorSpan{occurrence_fact(o).anchor, o.start, o.end});
      return false;
    });
    std::stable_sort(spans.begin(), spans.end(), [](const AnchorSpan& a, const AnchorSpan& b) { return a.id < b.id; });
    table.spans = std::move(spans);
    // Stored after the spans are in place, with release order, so that memory_bytes can tell
    // without entering call_once whether they may be read.
    table.made.store(true, std::memory_order_release);
  });
  return table.spans;
}

// Undoes one record of the layout that build writes. `previous` and `explicit_seen` carry over
// from record to record, so a walk starts with both at 0 and skips nothing.
StoredFactShard::Occurrence StoredFactShard::read(const std::uint8_t*& at, std::uint32_t& previous,
                                                  std::uint32_t& explicit_seen) const {
  Occurrence o;
  o.start = static_cast<std::uint32_t>(previous + unzigzag(get_varint(at)));
  o.end = static_cast<std::uint32_t>(o.start + unzigzag(get_varint(at)));
  o.entity = static_cast<std::uint32_t>(get_varint(at));
  const std::uint64_t labels = get_varint(at);
  o.kind = static_cast<OccurrenceKind>(labels & 0xF);
  o.confidence = static_cast<Confidence>((labels >> 4) & 0x3);
  o.provenance = static_cast<Provenance>((labels >> 6) & 0xF);
  o.text = static_cast<std::uint8_t>((labels >> 10) & 0x3);
  if (o.text == kTextExplicit) {
    o.explicit_ids = explicit_seen++;
  } else {
    o.before = static_cast<std::uint32_t>(unzigzag(get_varint(at)));
    o.after = static_cast<std::uint32_t>(unzigzag(get_varint(at)));
  }
  previous = o.start;
  return o;
}

namespace {
std::uint32_t prefix_number(std::string_view pool, std::uint32_t at) {
  // The casts through unsigned char keep a byte of 0x80 or more from being sign-extended where
  // char is signed.
  return static_cast<unsigned char>(pool[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(pool[at + 1])) << 8;
}
} // namespace

// An entity's part of the pool begins where the previous entity's name ends, or after the last
// prefix for entity 0. Number n then covers the bytes from the end of prefix n - 1, or from 0 for
// the first, to its own end. The view points into `names_`.
std::string_view StoredFactShard::prefix(std::uint32_t entity) const {
  const std::uint32_t from = entity == 0 ? (prefix_ends_.empty() ? 0 : prefix_ends_.back()) : entities[entity - 1].name_end;
  const std::uint32_t n = prefix_number(names_, from);
  if (n == 0) return {};
  const std::uint32_t start = n == 1 ? 0 : prefix_ends_[n - 2];
  return std::string_view(names_).substr(start, prefix_ends_[n - 1] - start);
}

// Starts past the two number bytes. For a name whose prefix did not fit the prefix table this is
// the whole name, and prefix is empty, so the two parts still join to the full name.
std::string_view StoredFactShard::bare(std::uint32_t entity) const {
  const std::uint32_t from = (entity == 0 ? (prefix_ends_.empty() ? 0 : prefix_ends_.back()) : entities[entity - 1].name_end) + 2;
  return std::string_view(names_).substr(from, entities[entity].name_end - from);
}

std::string StoredFactShard::name(std::uint32_t entity) const {
  std::string out(prefix(entity));
  out += bare(entity);
  return out;
}

// Compares the two parts in place without building the name. The size test comes first, so cutting
// off the prefix cannot leave a longer or shorter rest that matches by its start alone.
bool StoredFactShard::name_is(std::uint32_t entity, std::string_view text) const {
  const std::string_view p = prefix(entity);
  return text.size() == p.size() + bare(entity).size() && text.starts_with(p) && text.substr(p.size()) == bare(entity);
}

// A hashed anchor has no stored identifier: it follows from the name, the span and the file, and
// so changes by itself when moved or spliced changes the span. The answer is 0 for an entity
// without an anchor.
AnchorId StoredFactShard::anchor_id(std::uint32_t entity) const {
  const Entity& e = entities[entity];
  switch (e.flags & 3) {
  case kAnchorHashed: return identity_hash("anchor", name(entity), e.start, e.end, file_id);
  case kAnchorExplicit: {
    const auto it = std::lower_bound(explicit_anchor_ids_.begin(), explicit_anchor_ids_.end(), entity,
                                     [](const auto& p, std::uint32_t i) { return p.first < i; });
    return it != explicit_anchor_ids_.end() && it->first == entity ? it->second : 0;
  }
  default: return 0;
  }
}

EntityFact StoredFactShard::entity_fact(std::uint32_t i) const {
  const Entity& e = entities[i];
  EntityFact out;
  if (has_anchor(i)) out.anchor = anchor_id(i);
  out.name = name(i);
  out.id = e.id;
  out.confidence = e.confidence;
  out.provenance = e.provenance;
  out.kind = e.kind;
  return out;
}

// Two spans go into the two hashes: the occurrence's identifier takes the span widened by the
// margins, its anchor's takes the bare one. With 12 to 15 and margins 2 and 5 they are hashed from
// 10 to 20 and from 12 to 15.
OccurrenceFact StoredFactShard::occurrence_fact(const Occurrence& o) const {
  OccurrenceFact out;
  out.entity = entities[o.entity].id;
  if (o.text == kTextExplicit) {
    out.id = explicit_occurrence_ids_[o.explicit_ids].first;
    out.anchor = explicit_occurrence_ids_[o.explicit_ids].second;
  } else {
    // The full name is held in a local because `text` is a view into it in both cases.
    const std::string name = this->name(o.entity);
    const std::string_view text = o.text == kTextName ? std::string_view(name) : stored_bare_name(name);
    out.id = identity_hash("occurrence", text, static_cast<std::uint64_t>(o.start) - o.before,
                           static_cast<std::uint64_t>(o.end) + o.after, file_id);
    out.anchor = identity_hash("ref-anchor", text, o.start, o.end, file_id);
  }
  out.confidence = o.confidence;
  out.provenance = o.provenance;
  out.kind = o.kind;
  return out;
}

// A linear scan, which gives the first entity when an identifier occurs twice, the same choice
// FirstIndex makes during the build.
std::optional<std::uint32_t> StoredFactShard::find_entity(EntityId id) const {
  for (std::uint32_t i = 0; i < entities.size(); ++i)
    if (entities[i].id == id) return i;
  return std::nullopt;
}

std::optional<std::pair<EntityFact, OccurrenceFact>> StoredFactShard::symbol_at(std::uint32_t offset) const {
  // Spans are half open: an offset at `end` is outside, and an empty span holds no offset.
  const auto holds = [&](std::uint32_t start, std::uint32_t end) { return start <= offset && offset < end; };
  std::optional<std::pair<EntityFact, OccurrenceFact>> out;
  // A declaration's anchor comes first: the answer is then an occurrence on
  // that very anchor, if any.
  for (std::uint32_t i = 0; i < entities.size(); ++i) {
    const Entity& e = entities[i];
    // The cheap tests on flag and span come before anchor_id, which has to build and hash the
    // name.
    if (!(e.flags & kLeading) || !has_anchor(i) || !holds(e.start, e.end)) continue;
    const AnchorId anchor = anchor_id(i);
    for_each_occurrence([&](const Occurrence& o) {
      if (!holds(o.start, o.end)) return false;
      OccurrenceFact fact = occurrence_fact(o);
      if (fact.anchor != anchor) return false;
      out.emplace(entity_fact(o.entity), std::move(fact));
      return true;
    });
    // The first leading declaration that holds the offset settles the answer, even when no
    // occurrence lies on its anchor: the result is then empty and the scan below is not tried.
    return out;
  }
  for_each_occurrence([&](const Occurrence& o) {
    if (!holds(o.start, o.end)) return false;
    out.emplace(entity_fact(o.entity), occurrence_fact(o));
    return true;
  });
  return out;
}

std::size_t StoredFactShard::memory_bytes() const {
  // Counts capacities rather than sizes, as that is what is allocated. The line index is not
  // counted, and the anchor table is counted only once its flag shows it complete, since another
  // thread may be building it.
  return sizeof(*this) + source_uri.capacity() + names_.capacity() + prefix_ends_.capacity() * 4 +
         entities.capacity() * sizeof(Entity) +
         occurrence_bytes_.capacity() + explicit_occurrence_ids_.capacity() * 16 + explicit_anchor_ids_.capacity() * 16 +
         entity_spans_.capacity() * 8 + name_hashes_.capacity() * 8 + referenced_.capacity() * 4 +
         (anchors_by_id_.made.load(std::memory_order_acquire) ? anchors_by_id_.spans.capacity() * sizeof(AnchorSpan) : 0);
}

namespace {

// Where an edit that replaced the bytes from `prefix` up to `old_end` with
// others ending at `new_end` puts a span of the text before it: where it
// was when it ends before them, moved by the change in length when it
// starts after them, and nowhere (none) when it meets them, or is empty
// and sits at their start, where either side could claim it.
struct EditMove {
  std::size_t prefix = 0, old_end = 0, new_end = 0;
  std::optional<std::uint64_t> operator()(std::uint64_t start, std::uint64_t end) const {
    // For an edit that replaced 10 to 14 with text ending at 17, a span of 20 to 25 goes to 23 and
    // one of 3 to 10 stays at 3. One of 12 to 13 has no place, and neither has the empty span at
    // 10. This test must come first, as the next one would let that empty span stay.
    if (start == end && start == prefix) return std::nullopt;
    if (end <= prefix) return start;
    if (start >= old_end) {
      // The subtraction comes first and cannot go below zero, since start is at least old_end
      // here. The end of the moved span must also stay below UINT32_MAX to fit the stored fields.
      const std::uint64_t moved = start - old_end + new_end;
      if (end - start + moved >= UINT32_MAX) return std::nullopt;
      return moved;
    }
    return std::nullopt;
  }
};

// The seed run on over a package prefix, for the entities of one package
// in a row: each prefix is a view into the shard's one copy of it, so the
// last one is known by its place.
class PrefixHashes {
public:
  explicit PrefixHashes(std::uint64_t seed) : seed_(seed) {}
  std::uint64_t hash(std::string_view prefix) {
    // `known_` is needed for a first entity without a prefix: its view is null and empty just like
    // the initial `last_`, and would otherwise match and return the 0 that `hash_` starts with
    // instead of the seed's hash.
    if (!known_ || prefix.data() != last_.data() || prefix.size() != last_.size()) {
      last_ = prefix;
      hash_ = fnv1a(prefix, seed_);
      known_ = true;
    }
    return hash_;
  }

private:
  std::uint64_t seed_, hash_ = 0;
  std::string_view last_;
  bool known_ = false;
};

} // namespace

// Fills this shard's hashes from `from`, whose names are the same. They depend on the names alone,
// not on spans, so once computed they are copied along each chain of derived shards, and only the
// first derivation from a built shard hashes the names.
const std::vector<std::uint64_t>& StoredFactShard::take_name_hashes(const StoredFactShard& from) {
  if (from.name_hashes_.size() == from.entities.size()) {
    name_hashes_ = from.name_hashes_;
    return name_hashes_;
  }
  // Each name hashed in its two parts, as FNV-1a runs on: no string made.
  name_hashes_.resize(from.entities.size());
  PrefixHashes prefixes(identity_seed("entity"));
  for (std::uint32_t i = 0; i < from.entities.size(); ++i)
    name_hashes_[i] = fnv1a(from.bare(i), prefixes.hash(from.prefix(i)));
  return name_hashes_;
}

namespace {

// The leading fields of one stored occurrence record, read from `at` (left
// after them); `previous` is the start of the record before it.
struct OccurrenceHead {
  std::int64_t distance = 0, start = 0, length = 0, end = 0, before = 0, after = 0;
  const std::uint8_t* rest = nullptr; // just after the distance
  std::uint32_t target = 0;
  std::uint64_t labels = 0;
  bool own_ids = false;
};

// Read for every occurrence of a file at each keystroke: inlined.
[[gnu::always_inline]] inline OccurrenceHead read_occurrence_head(const std::uint8_t*& at, std::int64_t previous) {
  OccurrenceHead h;
  h.distance = unzigzag(get_varint(at));
  h.start = previous + h.distance;
  h.rest = at;
  h.length = unzigzag(get_varint(at));
  h.target = static_cast<std::uint32_t>(get_varint(at));
  h.labels = get_varint(at);
  h.own_ids = ((h.labels >> 10) & 0x3) == StoredFactShard::kTextExplicit;
  if (!h.own_ids) {
    h.before = unzigzag(get_varint(at));
    h.after = unzigzag(get_varint(at));
  }
  h.end = h.start + h.length;
  return h;
}

} // namespace

// Derives the shard for a text in which one range of bytes was replaced and every fact lies wholly
// before or after it. Names, targets and their order stay the same. Null means that a span met the
// edit, grew too large, or that the entity spans were never kept.
std::shared_ptr<StoredFactShard> StoredFactShard::moved(std::size_t prefix, std::size_t old_end, std::size_t new_end,
                                                        std::uint64_t moved_generation) const {
  if (entity_spans_.size() != entities.size() || prefix > old_end || prefix > new_end) return nullptr;
  const EditMove move{prefix, old_end, new_end};
  std::shared_ptr<StoredFactShard> out(new StoredFactShard());
  out->source_uri = source_uri;
  out->file_id = file_id;
  out->generation = moved_generation;
  out->names_ = names_;
  out->prefix_ends_ = prefix_ends_;
  out->occurrence_count_ = occurrence_count_;
  // The explicit anchor table is not copied: build keeps entity spans only when that table is
  // empty, and the size test above turned away a shard with entities but no spans.
  out->explicit_occurrence_ids_ = explicit_occurrence_ids_;
  out->referenced_ = referenced_;
  out->entities = entities;
  out->entity_spans_ = entity_spans_;
  const std::vector<std::uint64_t>& name_hashes = out->take_name_hashes(*this);
  for (std::uint32_t i = 0; i < entities.size(); ++i) {
    Entity& e = out->entities[i];
    auto& [span_start, span_end] = out->entity_spans_[i];
    const auto anchor = move(e.start, e.end);
    const auto span = move(span_start, span_end);
    if (!anchor || !span) return nullptr;
    // The end is set first because it needs the old start for the length; the same holds for the
    // span below.
    e.end = static_cast<std::uint32_t>(*anchor + (e.end - e.start));
    e.start = static_cast<std::uint32_t>(*anchor);
    if (*span != span_start) {
      span_end = static_cast<std::uint32_t>(*span + (span_end - span_start));
      span_start = static_cast<std::uint32_t>(*span);
      // The entity's identifier is hashed from its name and its full span, so it is renewed only
      // when that span moved. Leaving it would give an identifier that a fresh build does not.
      e.id = identity_hash_after(name_hashes[i], span_start, span_end, file_id);
    }
  }
  // The occurrences again, each at its new place: their identifiers are
  // computed from it, except the few kept as they were, which must stay.
  // Only an occurrence whose distance from the one before changed (where
  // the moved ones begin or end) is written anew; the runs of the others
  // are copied as they are.
  std::vector<std::uint8_t>& bytes = out->occurrence_bytes_;
  bytes.reserve(occurrence_bytes_.size() + 16);
  const std::uint8_t* at = occurrence_bytes_.data();
  const std::uint8_t* copied = at; // the bytes before it are in `bytes`
  // `previous` follows the starts in the old stream and `written` those in the new one; a record's
  // distance stays valid as long as both differ from the record's start by the same amount.
  std::int64_t previous = 0, written = 0;
  for (std::uint32_t i = 0; i < occurrence_count_; ++i) {
    const std::uint8_t* record = at;
    const OccurrenceHead head = read_occurrence_head(at, previous);
    const std::int64_t distance = head.distance, start = head.start, end = head.end;
    const std::int64_t before = head.before, after = head.after;
    const std::uint8_t* rest = head.rest;
    const bool own_ids = head.own_ids;
    previous = start;
    // Checked before the casts below, which would turn a negative number into a huge offset.
    if (start < 0 || end < start || start - before < 0 || end + after < start - before) return nullptr;
    const auto anchor = move(static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end));
    const auto full = move(static_cast<std::uint64_t>(start - before), static_cast<std::uint64_t>(end + after));
    // The anchor and the span around it move alike, or the margins between
    // them (and so the identifiers) would not be a fresh build's.
    if (!anchor || !full || static_cast<std::int64_t>(*anchor) - start != static_cast<std::int64_t>(*full) - (start - before) ||
        (own_ids && static_cast<std::int64_t>(*anchor) != start))
      return nullptr;
    const auto moved_start = static_cast<std::int64_t>(*anchor);
    // With old starts 5, 20 and 30 and three bytes added at 10, the new starts are 5, 23 and 33.
    // The distances go from 5, 15, 10 to 5, 18, 10, so only the second is written anew, and the
    // third record is copied whole.
    if (moved_start - written != distance) {
      bytes.insert(bytes.end(), copied, record);
      put_varint(bytes, zigzag(moved_start - written));
      copied = rest;
    }
    written = moved_start;
  }
  // Copies the last unchanged run, which is the whole stream when no distance changed.
  bytes.insert(bytes.end(), copied, at);
  bytes.shrink_to_fit();
  return out;
}

namespace {

// `from`'s facts around `shard`, each anchor (an import's statement and
// start, a `use lib` line, a package edge) placed by `moved`, which sets
// `blocked` for one that cannot be placed. None then, or when an export set
// records where it came from (its origin is not moved).
template <class Move>
std::optional<CompactFileFacts> with_anchors_moved(const CompactFileFacts& from, std::shared_ptr<StoredFactShard> shard,
                                                   const Move& moved, bool& blocked) {
  // Every anchor goes through `moved` before `blocked` is looked at, so the flag gathers all
  // failures; the half-moved copy is then dropped and `from` stays as it was.
  CompactFileFacts out;
  out.imports = from.imports;
  for (auto& imported : out.imports) {
    moved(imported.statement);
    moved(imported.active_from);
  }
  out.use_lib = from.use_lib;
  for (auto& lib : out.use_lib) moved(lib.statement);
  out.package_edges = from.package_edges;
  for (auto& edge : out.package_edges) moved(edge.anchor);
  out.exports = from.exports;
  for (const auto& [package, set] : out.exports)
    if (set.origin) blocked = true;
  if (blocked) return std::nullopt;
  out.shard = std::move(shard);
  out.declared = from.declared;
  return out;
}

} // namespace

std::optional<CompactFileFacts> moved_file_facts(const CompactFileFacts& from, std::size_t prefix, std::size_t old_end,
                                                 std::size_t new_end, std::uint64_t generation,
                                                 std::shared_ptr<const base::LineIndex> lines) {
  if (!from.shard) return std::nullopt;
  auto shard = from.shard->moved(prefix, old_end, new_end, generation);
  if (!shard) return std::nullopt;
  shard->lines = std::move(lines);
  const EditMove move{prefix, old_end, new_end};
  bool blocked = false;
  const auto moved = [&](auto& place) {
    if (!place) return;
    // An anchor is a single place, passed as an empty span. One exactly at the start of the edit
    // is therefore refused, as it could belong to either side.
    const auto now = move(*place, *place);
    if (!now || *now >= UINT32_MAX) blocked = true;
    else place = static_cast<std::remove_reference_t<decltype(*place)>>(*now);
  };
  return with_anchors_moved(from, std::move(shard), moved, blocked);
}

CompactFileFacts compact_file_facts(FileFacts facts, std::shared_ptr<const base::LineIndex> lines) {
  CompactFileFacts out;
  // The shard is built from `facts` while it is still whole; the lists are moved out only
  // afterwards.
  auto shard = std::make_shared<StoredFactShard>(facts);
  shard->lines = std::move(lines);
  out.shard = std::move(shard);
  out.imports = std::move(facts.imports);
  out.imports.shrink_to_fit();
  out.use_lib = std::move(facts.use_lib);
  out.use_lib.shrink_to_fit();
  out.exports = std::move(facts.exports);
  out.package_edges = std::move(facts.package_edges);
  out.declared = facts.declared;
  return out;
}

// Replaces the facts of the statements between `lo` and `hi`, in offsets of the old text, with
// `middle`, in offsets of the new one, and shifts what follows by `delta`. It works only when the
// changed statements declare the same names in the same order, because the name pool and the
// entity indices are taken over as they are.
std::shared_ptr<StoredFactShard> StoredFactShard::spliced(std::size_t lo, std::size_t hi, std::ptrdiff_t delta,
                                                          const StatementFacts& middle,
                                                          std::uint64_t spliced_generation) const {
  const std::size_t head = middle.first_entity, m = middle.entities.size();
  if (entity_spans_.size() != entities.size() || !explicit_anchor_ids_.empty() || head + m > entities.size() ||
      lo > hi || static_cast<std::ptrdiff_t>(hi) + delta < static_cast<std::ptrdiff_t>(lo))
    return nullptr;
  // The end of the changed range in the new text: 100 to 140 with a delta of 5 ends at 145.
  // Everything in `middle` must lie between `lo` and this.
  const std::int64_t new_hi = static_cast<std::int64_t>(hi) + delta;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const Entity& e = entities[i];
    const auto& [span_start, span_end] = entity_spans_[i];
    // The entities must fall into three groups by index: the first `head` end by `lo`, the next
    // `m` lie inside the range and match the new names, the rest begin at `hi` or later. One that
    // crosses a border makes the result null.
    const bool placed = i < head       ? span_end <= lo && e.end <= lo
                        : i < head + m ? span_start >= lo && span_end <= hi && e.start >= lo && e.end <= hi &&
                                             name_is(static_cast<std::uint32_t>(i), middle.entities[i - head].name)
                                       : span_start >= hi && e.start >= hi;
    if (!placed) return nullptr;
  }
  std::shared_ptr<StoredFactShard> out(new StoredFactShard());
  out->source_uri = source_uri;
  out->file_id = file_id;
  out->generation = spliced_generation;
  out->names_ = names_;
  out->prefix_ends_ = prefix_ends_;
  out->entities = entities;
  out->entity_spans_ = entity_spans_;
  for (std::size_t k = 0; k < m; ++k) {
    const StatementFacts::Entity& made = middle.entities[k];
    if (made.anchor_start > made.anchor_end || made.anchor_end >= UINT32_MAX || made.span_start > made.span_end ||
        made.span_end >= UINT32_MAX || static_cast<std::int64_t>(made.span_end) > new_hi ||
        static_cast<std::int64_t>(made.anchor_end) > new_hi || made.span_start < lo || made.anchor_start < lo)
      return nullptr;
    // Only the identifier and the two spans are replaced; the other fields stay those of the old
    // entity at this index.
    Entity& e = out->entities[head + k];
    e.id = made.id;
    e.start = static_cast<std::uint32_t>(made.anchor_start);
    e.end = static_cast<std::uint32_t>(made.anchor_end);
    out->entity_spans_[head + k] = {static_cast<std::uint32_t>(made.span_start), static_cast<std::uint32_t>(made.span_end)};
  }
  const auto moved = [delta](std::uint64_t at) -> std::optional<std::uint32_t> {
    const std::int64_t now = static_cast<std::int64_t>(at) + delta;
    if (now < 0 || now >= static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
    return static_cast<std::uint32_t>(now);
  };
  const std::vector<std::uint64_t>& name_hashes = out->take_name_hashes(*this);
  // With a delta of 0 the entities after the change keep both spans and identifiers, so the loop
  // is skipped.
  for (std::size_t i = head + m; i < entities.size() && delta != 0; ++i) {
    Entity& e = out->entities[i];
    auto& [span_start, span_end] = out->entity_spans_[i];
    // All four ends are computed before one is written, and the identifier is hashed last, from
    // the new span.
    const auto start = moved(e.start), end = moved(e.end), from = moved(span_start), to = moved(span_end);
    if (!start || !end || !from || !to) return nullptr;
    e.start = *start;
    e.end = *end;
    span_start = *from;
    span_end = *to;
    e.id = identity_hash_after(name_hashes[i], span_start, span_end, file_id);
  }

  // The occurrences: those before the change as they are, the changed
  // statements' written anew, those after it moved; a record's distance
  // from the one before is written again only where that changed.
  std::vector<std::uint8_t>& bytes = out->occurrence_bytes_;
  bytes.reserve(occurrence_bytes_.size() + 16 * middle.occurrences.size() + 16);
  // The referenced targets are collected again rather than copied, since the new statements may
  // use other entities or use them in another order.
  std::vector<bool> seen(entities.size());
  const auto use = [&](std::uint32_t target, OccurrenceKind kind) {
    if (kind != OccurrenceKind::Definition && !seen[target]) {
      seen[target] = true;
      out->referenced_.push_back(target);
    }
  };
  std::int64_t written = 0; // the start of the last record in `bytes`
  bool middle_put = false;
  // Writes the new statements' records in the layout that build uses, continuing from `written`.
  // It has to run once, between the records before the change and those after it, because
  // distances and explicit identifiers both depend on the order of output.
  const auto put_middle = [&]() -> bool {
    middle_put = true;
    for (const StatementFacts::Occurrence& o : middle.occurrences) {
      if (o.target >= entities.size() || o.start > o.end || o.start < lo || static_cast<std::int64_t>(o.end) > new_hi)
        return false;
      std::uint8_t text = kTextExplicit;
      if (o.text != StatementFacts::Occurrence::Text::Other && o.span_start <= 0xFFFFFFFFu && o.span_end <= 0xFFFFFFFFu &&
          o.end < UINT32_MAX)
        text = o.text == StatementFacts::Occurrence::Text::Name ? kTextName : kTextBareName;
      use(o.target, o.kind);
      put_varint(bytes, zigzag(static_cast<std::int64_t>(o.start) - written));
      put_varint(bytes, zigzag(static_cast<std::int64_t>(o.end) - static_cast<std::int64_t>(o.start)));
      put_varint(bytes, o.target);
      put_varint(bytes, static_cast<std::uint64_t>(o.kind) | static_cast<std::uint64_t>(o.confidence) << 4 |
                            static_cast<std::uint64_t>(o.provenance) << 6 | static_cast<std::uint64_t>(text) << 10);
      if (text == kTextExplicit) {
        out->explicit_occurrence_ids_.emplace_back(o.id, o.anchor);
      } else {
        put_varint(bytes, zigzag(static_cast<std::int64_t>(o.start) - static_cast<std::int64_t>(o.span_start)));
        put_varint(bytes, zigzag(static_cast<std::int64_t>(o.span_end) - static_cast<std::int64_t>(o.end)));
      }
      written = static_cast<std::int64_t>(o.start);
      ++out->occurrence_count_;
    }
    return true;
  };
  const std::uint8_t* at = occurrence_bytes_.data();
  const std::uint8_t* copied = at; // the bytes of the old records before it are in `bytes`, or dropped
  std::int64_t previous = 0;
  // Index into the old explicit table, which goes up for dropped records as well, so that the
  // later ones still find their own identifiers.
  std::size_t explicit_seen = 0;
  int phase = 0; // before the change, in it, after it
  for (std::uint32_t i = 0; i < occurrence_count_; ++i) {
    const std::uint8_t* record = at;
    const OccurrenceHead head = read_occurrence_head(at, previous);
    const std::int64_t distance = head.distance, start = head.start, length = head.length, end = head.end;
    const std::int64_t before = head.before, after = head.after;
    const std::uint8_t* rest = head.rest;
    const std::uint64_t labels = head.labels;
    const bool own_ids = head.own_ids;
    previous = start;
    const std::uint32_t target = head.target;
    const auto s_lo = static_cast<std::int64_t>(lo), s_hi = static_cast<std::int64_t>(hi);
    // Sorts a record by its widened span. With `lo` 100 and `hi` 140, a span of 90 to 100 is
    // before the change, 120 to 125 is in it, and 140 to 144 is after it.
    const int where = end + after <= s_lo && start - before >= 0 ? 0 : start - before >= s_hi ? 2 : 1;
    // The records must come in the order before, in, after, as the old bytes are cut in one place
    // only. Going back a phase, or reaching over a border of the range, ends the attempt.
    if (where < phase || (where == 1 && (start - before < s_lo || end + after > s_hi)) || target >= entities.size())
      return nullptr;
    phase = where;
    // The first record not before the change triggers the new ones: the pending old run is copied
    // first, so that `written` and the bytes agree when put_middle continues from them.
    if (where > 0 && !middle_put) {
      bytes.insert(bytes.end(), copied, record);
      copied = record;
      if (!put_middle()) return nullptr;
    }
    if (where == 1) {
      if (own_ids) ++explicit_seen;
      // Moving `copied` past the record drops it: its bytes are never copied. No earlier bytes are
      // lost, since everything before this record has been copied or dropped already.
      copied = at;
      continue;
    }
    if (own_ids) {
      // Ids hashed from the place: kept only where the place stays.
      if (where == 2 && delta != 0) return nullptr;
      out->explicit_occurrence_ids_.push_back(explicit_occurrence_ids_[explicit_seen++]);
    }
    use(target, static_cast<OccurrenceKind>(labels & 0xF));
    const std::int64_t now = where == 2 ? start + delta : start;
    if (now < 0 || now + length + after >= static_cast<std::int64_t>(UINT32_MAX)) return nullptr;
    // Covers the shift and the replaced neighbours alike. If an old record at 150 followed one at
    // 120 and now comes at 155 after a new one at 130, its distance goes from 30 to 25; when the
    // two happen to agree, the record is copied as it is.
    if (now - written != distance) {
      bytes.insert(bytes.end(), copied, record);
      put_varint(bytes, zigzag(now - written));
      copied = rest;
    }
    written = now;
    ++out->occurrence_count_;
  }
  bytes.insert(bytes.end(), copied, at);
  // Reached when every old record lies before the change, or there are none. The run above must be
  // copied first, so that the new records come after it.
  if (!middle_put && !put_middle()) return nullptr;
  bytes.shrink_to_fit();
  out->referenced_.shrink_to_fit();
  out->explicit_occurrence_ids_.shrink_to_fit();
  return out;
}

// Does for a replaced range of statements what moved_file_facts does for a plain edit: the shard
// first, then the anchors outside it, with nullopt when either cannot be placed.
std::optional<CompactFileFacts> spliced_file_facts(const CompactFileFacts& from, std::size_t lo, std::size_t hi,
                                                   std::ptrdiff_t delta, const StatementFacts& middle,
                                                   std::uint64_t generation, std::shared_ptr<const base::LineIndex> lines) {
  if (!from.shard) return std::nullopt;
  auto shard = from.shard->spliced(lo, hi, delta, middle, generation);
  if (!shard) return std::nullopt;
  shard->lines = std::move(lines);
  bool blocked = false;
  const auto moved = [&](auto& place) {
    if (!place) return;
    // Where a statement before the change ends and the first after it
    // begins are one place only when statements were walked between.
    const std::uint64_t was = *place;
    // With `lo` 100, `hi` 140 and a delta of 5, a place at 100 stays, 120 blocks and 140 goes to
    // 145. When `lo` and `hi` are both 100, a place at 100 passes this test and blocks below, as
    // its side is unknown.
    if (was < lo || (was == lo && lo < hi)) return;
    const std::int64_t now = static_cast<std::int64_t>(was) + delta;
    if (was < hi || was == lo || now < 0 || now >= static_cast<std::int64_t>(UINT32_MAX)) blocked = true;
    else place = static_cast<std::remove_reference_t<decltype(*place)>>(now);
  };
  return with_anchors_moved(from, std::move(shard), moved, blocked);
}

} // namespace vandrel::workspace::facts
