/*
 * Applies one file's facts to the shard map, the reference and import indexes and the package
 * graph as a single step, and answers location queries from the shards. Updates hold three locks
 * together, taken in the order shards, references, imports; code that needs more than one must
 * keep that order or risk deadlock.
 */
#include "workspace/facts/fact_store.hpp"

namespace vandrel::workspace::facts {

void SemanticFactStore::commit(const std::string& uri_key, CompactFileFacts facts) {
  // Read first, because the shard pointer is moved away in the last step. The shard must not be
  // null.
  const FileId file = facts.shard->file_id;
  std::unique_lock shards_lock(shards_mutex_);
  std::unique_lock references_lock(references_mutex_);
  std::unique_lock imports_lock(imports_mutex_);
  references_.add_file(uri_key, facts.shard);
  imports_.add_file(uri_key, file, facts.imports, std::move(facts.use_lib));
  imports_.remove_module_exports(uri_key);
  imports_.add_module_exports(uri_key, std::move(facts.exports));
  // Clears the edges of the file's previous commit, so that a repeated commit replaces them.
  graph_.remove_file(uri_key);
  graph_.add_edges(uri_key, file, std::move(facts.package_edges));
  shards_.put(uri_key, std::move(facts.shard));
}

void SemanticFactStore::remove(std::string_view uri_key) {
  std::unique_lock shards_lock(shards_mutex_);
  std::unique_lock references_lock(references_mutex_);
  std::unique_lock imports_lock(imports_mutex_);
  references_.remove_file(uri_key);
  imports_.remove_file_imports(uri_key);
  imports_.remove_module_exports(uri_key);
  imports_.remove_file_use_lib(uri_key);
  graph_.remove_file(uri_key);
  shards_.erase(uri_key);
}

namespace {

// Needs `shard.lines` to be set; both callers check it first.
base::WireLocation wire_location(const StoredFactShard& shard, std::uint32_t start, std::uint32_t end) {
  const auto at = [&](std::uint32_t offset) {
    const auto p = shard.lines->offset_to_position(offset);
    return base::WirePosition{p.line, p.column};
  };
  return base::WireLocation{shard.source_uri, base::WireRange{at(start), at(end)}};
}

} // namespace

std::optional<base::WireLocation> SemanticFactStore::anchor_wire_location(AnchorId anchor) const {
  std::shared_lock lock(shards_mutex_);
  std::optional<base::WireLocation> found;
  bool none = false;
  for (const auto& keyed : shards_.by_key()) {
    const auto& shard = keyed.second;
    // The anchor must be unique across the shards. A second match, an empty or reversed range, or
    // a shard without line data turns the whole answer into nothing, even after a good match.
    shard->for_each_anchor_with_id(anchor, [&](std::uint32_t start, std::uint32_t end) {
      if (end <= start || !shard->lines || found) none = true;
      else found = wire_location(*shard, start, end);
      return none;
    });
    if (none) return std::nullopt;
  }
  return found;
}

std::optional<base::WireLocation> SemanticFactStore::anchor_wire_location_for_file(FileId file, AnchorId anchor) const {
  std::shared_lock lock(shards_mutex_);
  const StoredFactShard* shard = shards_.find_file(file);
  if (!shard) return std::nullopt;
  std::optional<base::WireLocation> found;
  shard->for_each_anchor_with_id(anchor, [&](std::uint32_t start, std::uint32_t end) {
    if (end <= start || !shard->lines) return true;
    const std::string& text = shard->lines->text();
    // Accepts an offset only at a UTF-8 character boundary within the text. For the two bytes C3
    // A9, offsets 0 and 2 fit, while 1 points at a continuation byte and 3 lies past the end.
    const auto fits = [&](std::uint32_t offset) {
      return offset == 0 || offset == text.size() ||
             (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
    };
    if (fits(start) && fits(end)) found = wire_location(*shard, start, end);
    return true;
  });
  return found;
}

// Returned by value: the copy is made before the lock is released, so the caller reads it without
// holding the lock.
ReferenceIndex SemanticFactStore::reference_index() const {
  std::shared_lock lock(references_mutex_);
  return references_;
}

ImportExportIndex SemanticFactStore::import_export_index() const {
  std::shared_lock lock(imports_mutex_);
  return imports_;
}

std::size_t SemanticFactStore::shard_count() const {
  std::shared_lock lock(shards_mutex_);
  return shards_.size();
}

std::size_t SemanticFactStore::memory_bytes() const {
  // Holding the three locks together keeps a commit from landing between the partial sums.
  std::shared_lock shards_lock(shards_mutex_);
  std::shared_lock references_lock(references_mutex_);
  std::shared_lock imports_lock(imports_mutex_);
  const std::size_t imports = imports_.memory_bytes();
  return shards_.memory_bytes() + references_.memory_bytes() + imports;
}

} // namespace vandrel::workspace::facts
