// Lookups of the open-document map, the published table readers use instead
// of the map's lock, and the parse cancellation flags.
#include "documents/document_store.hpp"

#include "base/siphash.hpp"
#include "base/uri_key.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace vandrel::documents {

std::uint64_t DocumentSnapshot::text_hash() const {
  // The acquire pairs with the release store of the flag below: a thread that sees the flag set
  // also sees the hash, so the hash itself can be read and written relaxed. Storing the flag first
  // would let a reader return the initial 0.
  if (text_hash_known_.load(std::memory_order_acquire)) return text_hash_.load(std::memory_order_relaxed);
  const std::uint64_t hash = base::content_hash(text);
  text_hash_.store(hash, std::memory_order_relaxed);
  text_hash_known_.store(true, std::memory_order_release);
  return hash;
}

// Reads the record field by field, so the caller must keep writers out meanwhile; `snapshot` holds
// the map's lock for this. A record without a counter gets `generation_at` 0, and its snapshot
// never reports itself superseded.
SharedSnapshot make_snapshot(const DocumentState& doc) {
  auto snap = std::make_shared<DocumentSnapshot>();
  snap->version = doc.version;
  snap->generation = doc.generation;
  snap->generation_at = doc.generation ? doc.generation->load() : 0;
  snap->text = doc.text;
  snap->rope = doc.rope;
  snap->ast = doc.ast;
  snap->parse_errors = doc.parse_errors;
  snap->line_starts = doc.line_starts;
  snap->tier = doc.tier;
  snap->parse_pending = doc.parse_pending;
  snap->reuse_log = doc.reuse_log;
  return snap;
}

namespace {

// `key` receives the spelling the record is stored under, which may be either of the two tried.
// The published table uses the same key, so callers that go on to that table need this one rather
// than their own `uri`.
const DocumentState* find_in_store_map(const DocumentMap& map, const std::string& uri_key, std::string_view uri,
                                       std::string* key = nullptr) {
  if (map.empty()) return nullptr;
  auto it = map.find(uri_key);
  if (it == map.end()) it = map.find(std::string(uri));
  if (it == map.end()) return nullptr;
  if (key) *key = it->first;
  return &it->second;
}

const DocumentState* find_in_store_map(const DocumentMap& map, std::string_view uri, std::string* key = nullptr) {
  if (map.empty()) return nullptr;
  return find_in_store_map(map, base::uri_key(uri), uri, key);
}

} // namespace

// The body runs with the map's lock still held, so the published table catches up before another
// thread can reach the records. The members are destroyed afterwards in reverse order: the lock
// goes first, then the retired snapshots and records.
DocumentStore::Access::~Access() {
  if (!all_touched_ && touched_.empty()) return;
  std::lock_guard published(store_->published_mutex_);
  if (all_touched_) {
    store_->republish_all(retired_snapshots_);
  } else {
    // A key may be listed twice, after two lookups of one record; the second pass finds the
    // snapshot already gone and changes nothing more.
    for (const auto& key : touched_) store_->republish(key, retired_snapshots_);
  }
  if (hand_off_) std::move(retired_snapshots_.begin(), retired_snapshots_.end(), std::back_inserter(*hand_off_));
}

DocumentState* DocumentStore::Access::get_document(std::string_view uri) {
  std::string key;
  const DocumentState* doc = find_in_store_map(*map_, uri, &key);
  if (!doc) return nullptr;
  // Recorded even if the caller ends up changing nothing: the price is one rebuilt snapshot, while
  // a missed key would leave readers on the old text.
  touched_.push_back(std::move(key));
  return const_cast<DocumentState*>(doc);
}

const DocumentState* DocumentStore::Access::find(std::string_view uri) const {
  return find_in_store_map(*map_, uri);
}

const DocumentState* DocumentStore::Access::find_keyed(const std::string& key, std::string_view uri) const {
  return find_in_store_map(*map_, key, uri);
}

// A key missing from the map means the record was erased, so its published entry goes too.
// Otherwise the entry is created or refreshed and its snapshot emptied, which makes the next
// `snapshot` call build a new one.
void DocumentStore::republish(const std::string& key, std::vector<SharedSnapshot>& retired) {
  auto it = documents_.find(key);
  if (it == documents_.end()) {
    if (auto gone = published_.find(key); gone != published_.end()) {
      if (gone->second.snapshot) retired.push_back(std::move(gone->second.snapshot));
      published_.erase(gone);
    }
    return;
  }
  auto& entry = published_[key];
  entry.generation = it->second.generation;
  entry.version = it->second.version;
  if (entry.snapshot) retired.push_back(std::move(entry.snapshot));
}

void DocumentStore::republish_all(std::vector<SharedSnapshot>& retired) {
  // Entries of erased records go first, handing over their snapshots; the loop below then
  // refreshes or adds one entry per stored record.
  std::erase_if(published_, [&](auto& entry) {
    if (documents_.contains(entry.first)) return false;
    if (entry.second.snapshot) retired.push_back(std::move(entry.second.snapshot));
    return true;
  });
  for (const auto& [key, doc] : documents_) {
    auto& entry = published_[key];
    entry.generation = doc.generation;
    entry.version = doc.version;
    if (entry.snapshot) retired.push_back(std::move(entry.snapshot));
  }
}

// Tries the keys in the same order as the map lookup, so both find the same document. The pointer
// is good only while the caller holds the lock.
const DocumentStore::Published* DocumentStore::published_for(std::string_view uri) const {
  if (published_.empty()) return nullptr;
  if (auto it = published_.find(base::uri_key(uri)); it != published_.end()) return &it->second;
  if (auto it = published_.find(std::string(uri)); it != published_.end()) return &it->second;
  return nullptr;
}

SharedSnapshot DocumentStore::snapshot(std::string_view uri) {
  // Declared before both lock guards, so destroyed after them.
  SharedSnapshot raced; // another reader's, freed after the locks
  {
    std::lock_guard published(published_mutex_);
    const Published* entry = published_for(uri);
    if (!entry) return nullptr;
    if (entry->snapshot) return entry->snapshot;
  }
  // First read since the record changed: built once, under the map's lock
  // (the record's text is shared, not copied), then shared.
  std::lock_guard map_lock(map_mutex_);
  std::string key;
  const DocumentState* doc = find_in_store_map(documents_, uri, &key);
  if (!doc) return nullptr;
  SharedSnapshot snap = make_snapshot(*doc);
  std::lock_guard published(published_mutex_);
  if (auto it = published_.find(key); it != published_.end()) {
    // Two readers may both have found the slot empty; the later one replaces the earlier one's
    // snapshot, which shows the same record.
    raced = std::exchange(it->second.snapshot, snap);
  }
  return snap;
}

std::vector<std::pair<std::string, SharedSnapshot>> DocumentStore::snapshots() {
  // The keys are copied first because `snapshot` takes the published lock itself, and the mutex is
  // not recursive. A document closed between the two steps is left out of the result.
  std::vector<std::string> keys;
  {
    std::lock_guard published(published_mutex_);
    keys.reserve(published_.size());
    for (const auto& [key, entry] : published_) keys.push_back(key);
  }
  std::vector<std::pair<std::string, SharedSnapshot>> out;
  for (auto& key : keys)
    if (auto snap = snapshot(key)) out.emplace_back(std::move(key), std::move(snap));
  return out;
}

std::optional<DocumentState> DocumentStore::copy_record(std::string_view uri) {
  auto access = lock();
  if (const DocumentState* doc = access.find(uri)) return doc->deep_copy();
  return std::nullopt;
}

bool DocumentStore::is_open(std::string_view uri) {
  std::lock_guard published(published_mutex_);
  return published_for(uri) != nullptr;
}

void DocumentStore::evict(const std::vector<std::string>& keys) {
  auto access = lock();
  for (const std::string& key : keys) {
    auto it = documents_.find(key);
    if (it == documents_.end()) continue;
    // Done before the record is moved out, which would take the counter pointer with it. Snapshots
    // share the counter, so `superseded` turns true for those taken earlier.
    if (it->second.generation) it->second.generation->store(std::numeric_limits<std::uint32_t>::max());
    access.retire(std::move(it->second));
    documents_.erase(it);
    // Makes the handle drop the published entry when it goes; until then `is_open` still answers
    // true.
    access.touched_.push_back(key);
  }
}

bool DocumentStore::replace_text_from_disk(std::string_view uri, std::string text) {
  auto access = lock();
  DocumentState* doc = access.get_document(uri);
  if (!doc) return false;
  // Collects the large parts being replaced, so that they are freed after the locks are released
  // rather than by the assignments below.
  DocumentState old;
  old.text = std::move(doc->text);
  old.rope = std::move(doc->rope);
  old.line_starts = std::move(doc->line_starts);
  old.ast = std::move(doc->ast);
  access.retire(std::move(old));
  // The rope is built from `text` before the next line moves it, and the line starts are then
  // built from the new rope.
  doc->rope = base::Rope(text);
  doc->text = std::move(text);
  doc->line_starts = base::LineStartsCache(doc->rope);
  doc->version += 1;
  doc->ast.reset();
  return true;
}

bool DocumentStore::ensure_latest(std::string_view uri, std::optional<std::int32_t> request_version) {
  if (!request_version) return true;
  std::lock_guard published(published_mutex_);
  const Published* entry = published_for(uri);
  // A document that is not open passes, as does a request version equal to or above the stored
  // one: against version 7, a request for 7 passes and one for 6 does not.
  return !entry || *request_version >= entry->version;
}

std::optional<std::string> DocumentStore::buffer_text(std::string_view uri) {
  const std::string key = base::uri_key(uri);
  if (!is_open(key)) return std::nullopt;
  if (auto snap = snapshot(key)) return snap->text;
  return std::nullopt;
}

std::optional<std::uint32_t> DocumentStore::document_generation(std::string_view uri) {
  const std::string key = base::uri_key(uri);
  std::lock_guard published(published_mutex_);
  auto it = published_.find(key);
  if (it == published_.end() || !it->second.generation) return std::nullopt;
  return it->second.generation->load();
}

bool DocumentStore::workspace_index_stale_for_document(
    std::string_view uri, const std::function<std::optional<std::uint32_t>(const std::string&)>& index_generation) {
  std::uint32_t generation = 0;
  {
    std::lock_guard published(published_mutex_);
    const Published* entry = published_for(uri);
    if (!entry || !entry->generation) return false;
    // Copied out so that the callback below runs without the published lock and may take locks of
    // its own.
    generation = entry->generation->load();
  }
  // Generation 0 means no change has been accepted since the counter was made, so there is nothing
  // for the index to lag behind. An index without an entry also counts as not stale: only a held
  // generation below the open one does, such as 3 against 5.
  if (generation == 0 || !index_generation) return false;
  const auto indexed = index_generation(base::uri_key(base::normalize_uri(uri)));
  return indexed && *indexed < generation;
}

ParseCancelFlag DocumentStore::new_parse_token(std::string_view uri) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(flags_mutex_);
  auto& slot = parse_cancel_flags_[std::string(uri)];
  // The earlier parse holds its own reference to the flag, so it still sees the request to stop
  // after the slot is overwritten.
  if (slot) slot->store(true);
  slot = flag;
  return flag;
}

void DocumentStore::cancel_parse_tokens(const std::vector<std::string>& uris) {
  std::lock_guard lock(flags_mutex_);
  for (const auto& uri : uris) {
    if (auto it = parse_cancel_flags_.find(uri); it != parse_cancel_flags_.end()) {
      it->second->store(true);
      parse_cancel_flags_.erase(it);
    }
  }
}

std::size_t DocumentStore::size() {
  std::lock_guard lock(map_mutex_);
  return documents_.size();
}

} // namespace vandrel::documents
