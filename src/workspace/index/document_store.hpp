// `DocumentStore`: the texts the workspace index has indexed, by document
// key, each with its line index. Thread-safe behind one reader-writer lock.
// A writer that fails while holding the lock (an exception escaping it)
// poisons the store for good: from then on every read answers "not present".
#pragma once

#include "base/line_index.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vandrel::workspace {

// One indexed text. The line index owns the text and is never changed once
// built, so copies share it.
struct Document {
  std::string uri;
  std::int32_t version = 1; // 1 for a text stored by indexing
  std::shared_ptr<const base::LineIndex> line_index;

  const std::string& text() const { return line_index->text(); }
};

class DocumentStore {
public:
  using Map = std::unordered_map<std::string, Document>;

  // A copy of the document stored under the key of `uri`.
  std::optional<Document> get(std::string_view uri) const;
  std::optional<std::string> get_text(std::string_view uri) const;
  // Whether the text stored under the key of `uri` is exactly `text`: no
  // copy of it is made, and the comparison runs outside the lock.
  bool holds_text(std::string_view uri, std::string_view text) const;
  // The line index (and text) stored under exactly `key`; null when none.
  // For callers that hold the key already: no copy of the document.
  std::shared_ptr<const base::LineIndex> lines_by_key(const std::string& key) const;

  // Runs `write` on the documents under the write lock. False when the store
  // is poisoned (nothing runs) or `write` threw (the store is then poisoned).
  bool modify(const std::function<void(Map&)>& write);
  // Forgets the document stored under exactly `key`.
  void remove(const std::string& key);
  bool poisoned() const;
  std::size_t size() const;

private:
  mutable std::shared_mutex mutex_;
  Map documents_;
  bool poisoned_ = false;
};

} // namespace vandrel::workspace
