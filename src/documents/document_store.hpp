// `DocumentStore`: the open documents of one server state, keyed by
// `uri_key`, behind one mutex, with the per-URI parse cancellation flags and
// the count of background index jobs in flight beside them.
//
// Thread-safety: every operation may run on any thread. Readers outside this
// layer never take the map's lock: they take a `DocumentSnapshot` (built once
// per change of a record, then shared) or read a generation or version from
// the published table, whose own small lock is held only to copy a pointer.
// The map's mutex is held only for lookups, copies and stores (what a store
// replaces or erases is freed after both locks are released); writers
// (open, change, close, client edits) are additionally serialised among
// themselves by the store's writer mutex (see text_sync.hpp), so a reader
// never waits for a parse and no two writers interleave on one document.
#pragma once

#include "documents/document_snapshot.hpp"
#include "documents/document_state.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vandrel::documents {

using DocumentMap = std::unordered_map<std::string, DocumentState>;

// The message of the answer to a request whose document changed since the
// request was made (its error code is the protocol layer's ContentModified).
inline constexpr std::string_view kDocumentChangedMessage = "Document changed before request executed";

class DocumentStore {
 public:
  // The locked map, for this layer's writers: the lock is held for the life
  // of the handle. A record reached through a mutable lookup may be edited;
  // when the handle goes, the published table follows what was reached (a
  // record edited in place gets a fresh snapshot on its next read).
  class Access {
   public:
    ~Access();
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    DocumentMap& map() {
      all_touched_ = true;
      return *map_;
    }
    // The map, for a writer that stores, replaces or erases only the record
    // under `key`: the other records keep their snapshots.
    DocumentMap& map_for(const std::string& key) {
      touched_.push_back(key);
      return *map_;
    }
    // Keeps what a writer takes out of the map (a replaced or erased record)
    // until the handle goes: it is freed after the locks are released, as a
    // large text or the last hold of a tree takes long to free.
    void retire(DocumentState&& record) { retired_records_.push_back(std::move(record)); }
    // Hands the snapshots this handle lets go of to `out` instead, for a
    // caller that frees them later still (after its publication).
    void hand_retired_snapshots_to(std::vector<SharedSnapshot>& out) { hand_off_ = &out; }
    // The record for `uri`: under `uri_key(uri)`, else under `uri` as spelled.
    DocumentState* get_document(std::string_view uri);
    // The same lookup, for reading only.
    const DocumentState* find(std::string_view uri) const;
    // The same lookup, for a writer that changes only what snapshots leave
    // out (the incremental state): readers keep sharing their snapshot.
    DocumentState* get_document_keeping_snapshot(std::string_view uri) {
      return const_cast<DocumentState*>(find(uri));
    }
    // `find` and `get_document_keeping_snapshot` given `key == uri_key(uri)`:
    // a change looks its record up several times, and the key is worked out
    // once.
    const DocumentState* find_keyed(const std::string& key, std::string_view uri) const;
    DocumentState* get_keyed_keeping_snapshot(const std::string& key, std::string_view uri) {
      return const_cast<DocumentState*>(find_keyed(key, uri));
    }

   private:
    friend class DocumentStore;
    Access(DocumentStore& store) : store_(&store), lock_(store.map_mutex_), map_(&store.documents_) {}
    DocumentStore* store_;
    // Declared before the lock, so destroyed after it is released.
    std::vector<DocumentState> retired_records_;
    std::vector<SharedSnapshot> retired_snapshots_;
    std::vector<SharedSnapshot>* hand_off_ = nullptr;
    std::unique_lock<std::mutex> lock_;
    DocumentMap* map_;
    std::vector<std::string> touched_;
    bool all_touched_ = false;
  };

  Access lock() { return Access(*this); }

  // The document as it is now, frozen: shared, never copied per reader.
  // Empty when it is not open (found by the key rule of `get_document`).
  SharedSnapshot snapshot(std::string_view uri);
  // Snapshots of every open document, by the store's key.
  std::vector<std::pair<std::string, SharedSnapshot>> snapshots();
  // A deep copy of the stored record, for a writer that will store it back.
  std::optional<DocumentState> copy_record(std::string_view uri);
  bool is_open(std::string_view uri);

  // Closes the documents stored under `keys` exactly: their generation is
  // set to its largest value first, so work in flight sees them gone.
  void evict(const std::vector<std::string>& keys);
  // The file's new content read from disk for an open document: text and
  // rope replaced, version advanced, tree dropped. False when not open.
  bool replace_text_from_disk(std::string_view uri, std::string text);

  // False exactly when the document is open and `request_version` is lower
  // than its version: the request is answered as content modified.
  bool ensure_latest(std::string_view uri, std::optional<std::int32_t> request_version);

  // These two look under `uri_key(uri)` only. The generation is read from
  // the published table: never waits for the map's lock.
  std::optional<std::string> buffer_text(std::string_view uri);
  std::optional<std::uint32_t> document_generation(std::string_view uri);

  // Whether the workspace index holds an older generation of the document
  // than the open one. `index_generation` answers, for the index key
  // (`uri_key(normalize_uri(uri))`), the generation the index holds, or none.
  bool workspace_index_stale_for_document(
      std::string_view uri, const std::function<std::optional<std::uint32_t>(const std::string&)>& index_generation);

  // Sets the URI's current flag (asking its parse to stop) and stores and
  // returns a new one. The URI is taken exactly as the client spelled it.
  ParseCancelFlag new_parse_token(std::string_view uri);
  // Sets and forgets the flags of every given spelling.
  void cancel_parse_tokens(const std::vector<std::string>& uris);

  std::atomic<std::uint64_t>& pending_reindex_tasks() { return pending_reindex_tasks_; }
  std::size_t size();

 private:
  friend class TextSync;
  // What readers see of each stored record, by the map's key: its counter,
  // version and, once built, its snapshot (reset whenever a writer reaches
  // the record). Taken after map_mutex_, never before it.
  struct Published {
    GenerationCounter generation;
    std::int32_t version = 0;
    SharedSnapshot snapshot;
  };
  const Published* published_for(std::string_view uri) const; // under published_mutex_
  // Under both locks; the snapshots they drop go to `retired`, to be freed
  // once the locks are released.
  void republish(const std::string& key, std::vector<SharedSnapshot>& retired);
  void republish_all(std::vector<SharedSnapshot>& retired);

  std::mutex map_mutex_;
  DocumentMap documents_;
  mutable std::mutex published_mutex_;
  std::unordered_map<std::string, Published> published_;
  std::mutex writer_mutex_; // serialises every writer; taken before map_mutex_
  std::mutex flags_mutex_;
  std::unordered_map<std::string, ParseCancelFlag> parse_cancel_flags_;
  std::atomic<std::uint64_t> pending_reindex_tasks_{0};
};

} // namespace vandrel::documents
