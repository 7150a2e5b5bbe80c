// The indexed texts and the poisoning rule of their lock.
#include "workspace/index/document_store.hpp"

#include "base/uri_key.hpp"

#include <mutex>

namespace vandrel::workspace {

std::optional<Document> DocumentStore::get(std::string_view uri) const {
  // The key is computed before locking, so the lock covers only the lookup and the copy.
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(mutex_);
  if (poisoned_) return std::nullopt;
  auto it = documents_.find(key);
  if (it == documents_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<const base::LineIndex> DocumentStore::lines_by_key(const std::string& key) const {
  std::shared_lock lock(mutex_);
  if (poisoned_) return nullptr;
  const auto it = documents_.find(key);
  return it == documents_.end() ? nullptr : it->second.line_index;
}

std::optional<std::string> DocumentStore::get_text(std::string_view uri) const {
  auto doc = get(uri);
  if (!doc) return std::nullopt;
  // The lock is already released here; the copied document's shared line index keeps the text
  // alive even if a writer erases the entry meanwhile.
  return doc->text();
}

bool DocumentStore::holds_text(std::string_view uri, std::string_view text) const {
  const auto lines = lines_by_key(base::uri_key(uri));
  return lines && lines->text() == text;
}

bool DocumentStore::modify(const std::function<void(Map&)>& write) {
  // Held exclusively while `write` runs, so `write` must not call back into this store: the mutex
  // is not recursive.
  std::unique_lock lock(mutex_);
  if (poisoned_) return false;
  try {
    write(documents_);
    return true;
  } catch (...) {
    // The exception may have left the map half changed, and nothing rolls it back, so lookups are
    // cut off instead.
    poisoned_ = true;
    return false;
  }
}

void DocumentStore::remove(const std::string& key) {
  std::unique_lock lock(mutex_);
  if (!poisoned_) documents_.erase(key);
}

bool DocumentStore::poisoned() const {
  std::shared_lock lock(mutex_);
  return poisoned_;
}

// Unlike `get`, this still counts the documents of a poisoned store.
std::size_t DocumentStore::size() const {
  std::shared_lock lock(mutex_);
  return documents_.size();
}

} // namespace vandrel::workspace
