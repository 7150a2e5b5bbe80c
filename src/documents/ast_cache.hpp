// `AstCache`: recent syntax trees of each document URI (as the client
// spelled it), each with the parse errors of that parse and the content hash
// of the text it came from, so that reopening a file, undoing edits or
// re-sending an earlier text skips the parse and shows the same errors.
// Bounded three ways: 100 entries; per document at most 4 texts and 16 MiB
// of trees; 64 MiB of trees in all (sizes estimated from the texts); the
// oldest entry goes first. Each entry is forgotten 300 s after it was stored
// (reads do not extend it). Internally synchronised: safe from any thread
// without an outer lock; trees handed out stay valid after their entry goes.
#pragma once

#include "documents/document_state.hpp"
#include "parser/syntax/parse_error.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::documents {

struct CachedParse {
  SharedTree ast;
  std::vector<parser::ParseError> errors;
};

class AstCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kCapacity = 100;
  static constexpr std::size_t kPerDocument = 4;
  static constexpr std::size_t kByteBudget = std::size_t{64} << 20;
  static constexpr std::size_t kDocumentByteBudget = kByteBudget / 4;
  // A tree takes between 4 and 21 bytes per byte of its text in measured
  // code; the estimate errs on the large side.
  static constexpr std::size_t kTreeBytesPerTextByte = 24;
  static constexpr std::chrono::seconds kTimeToLive{300};

  // `clock` gives "now"; tests pass their own.
  explicit AstCache(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // The tree (and errors) stored for `uri` and a text with this content hash,
  // while the entry is younger than 300 s.
  std::optional<CachedParse> get(std::string_view uri, std::string_view content);
  std::optional<CachedParse> get_hashed(std::string_view uri, std::uint64_t content_hash);

  // Stores or replaces the entry of `uri` and this text, restarting its
  // 300 s, then drops expired entries and the oldest ones until every bound
  // holds. A tree larger than a document's budget is not kept.
  void put(std::string uri, std::string_view content, SharedTree ast, std::vector<parser::ParseError> errors);
  void put_hashed(std::string uri, std::uint64_t content_hash, std::size_t text_bytes, SharedTree ast,
                  std::vector<parser::ParseError> errors);

  // Forgets every text of `uri`.
  void remove(std::string_view uri);
  std::size_t size() const;
  std::size_t estimated_bytes() const;

 private:
  struct Entry {
    std::string uri;
    std::uint64_t content_hash = 0;
    std::size_t bytes = 0;
    SharedTree ast;
    std::vector<parser::ParseError> errors;
    std::chrono::steady_clock::time_point stored_at;
  };
  bool expired(const Entry& e, std::chrono::steady_clock::time_point now) const;
  // Erases under the lock; the trees are handed back to be freed outside it.
  void erase(std::list<Entry>::iterator it, std::vector<SharedTree>& freed);

  Clock clock_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_; // oldest first
  std::size_t bytes_ = 0;
};

} // namespace vandrel::documents
