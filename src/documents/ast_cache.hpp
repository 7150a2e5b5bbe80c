// `AstCache`: the last syntax tree parsed for each document URI (as the
// client spelled it), with the parse errors of that parse and the content
// hash of the text it came from, so that reopening a file, undoing an edit
// or re-sending the same text skips the parse and shows the same errors.
// At most 100 entries, each forgotten 300 s after it was stored (reads do
// not extend it). Internally synchronised: safe from any thread without an
// outer lock; trees handed out stay valid after their entry goes.
#pragma once

#include "documents/document_state.hpp"
#include "parser/syntax/parse_error.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
  static constexpr std::chrono::seconds kTimeToLive{300};

  // `clock` gives "now"; tests pass their own.
  explicit AstCache(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // The tree (and errors) stored for `uri` while the text's content hash
  // matches and the entry is younger than 300 s. A lookup that finds another
  // hash removes the entry.
  std::optional<CachedParse> get(std::string_view uri, std::string_view content);
  std::optional<CachedParse> get_hashed(std::string_view uri, std::uint64_t content_hash);

  // Stores or replaces the entry of `uri`, restarting its 300 s. When the
  // cache is full, expired entries go first, then the one stored earliest.
  void put(std::string uri, std::string_view content, SharedTree ast, std::vector<parser::ParseError> errors);
  void put_hashed(std::string uri, std::uint64_t content_hash, SharedTree ast, std::vector<parser::ParseError> errors);

  void remove(std::string_view uri);
  std::size_t size() const;

 private:
  struct Entry {
    SharedTree ast;
    std::vector<parser::ParseError> errors;
    std::uint64_t content_hash = 0;
    std::chrono::steady_clock::time_point stored_at;
  };
  bool expired(const Entry& e, std::chrono::steady_clock::time_point now) const;

  Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

} // namespace vandrel::documents
