// `DocumentStore`: the open documents of one server state, keyed by
// `uri_key`, behind one mutex, with the per-URI parse cancellation flags and
// the count of background index jobs in flight beside them.
//
// Thread-safety: every operation may run on any thread. The map's mutex is
// held only for lookups, copies and stores; writers (open, change, close,
// client edits) are additionally serialised among themselves by the store's
// writer mutex (see text_sync.hpp), so a reader never waits for a parse and
// no two writers interleave on one document.
#pragma once

#include "documents/document_state.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::documents {

using DocumentMap = std::unordered_map<std::string, DocumentState>;

// The answer to a request whose document changed since the request was made.
inline constexpr int kContentModifiedCode = -32801;
inline constexpr std::string_view kDocumentChangedMessage = "Document changed before request executed";

class DocumentStore {
 public:
  // The locked map: the lock is held for the life of the handle.
  class Access {
   public:
    DocumentMap& map() { return *map_; }
    // The record for `uri`: under `uri_key(uri)`, else under `uri` as spelled.
    DocumentState* get_document(std::string_view uri);

   private:
    friend class DocumentStore;
    Access(std::mutex& m, DocumentMap& map) : lock_(m), map_(&map) {}
    std::unique_lock<std::mutex> lock_;
    DocumentMap* map_;
  };

  Access lock() { return Access(map_mutex_, documents_); }

  // A deep copy of the document (found by the key rule of `get_document`).
  std::optional<DocumentState> snapshot(std::string_view uri);

  // False exactly when the document is open and `request_version` is lower
  // than its version: the request is answered with kContentModifiedCode.
  bool ensure_latest(std::string_view uri, std::optional<std::int32_t> request_version);

  // These two look under `uri_key(uri)` only.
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
  std::mutex map_mutex_;
  DocumentMap documents_;
  std::mutex writer_mutex_; // serialises every writer; taken before map_mutex_
  std::mutex flags_mutex_;
  std::unordered_map<std::string, ParseCancelFlag> parse_cancel_flags_;
  std::atomic<std::uint64_t> pending_reindex_tasks_{0};
};

} // namespace vandrel::documents
