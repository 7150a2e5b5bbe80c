// The bounded, expiring syntax-tree cache. At most 100 entries, so lookups
// scan the list.
#include "documents/ast_cache.hpp"

#include "base/siphash.hpp"

#include <algorithm>

namespace vandrel::documents {

// Keeps parsed trees in one list in the order they were stored, so eviction walks from the front.
// Lookups and stores match on the URI plus a content hash; the text itself is not kept. Entries
// leave through erase and enter at the end of put_hashed, and both adjust the byte total under the
// mutex. Removed trees are collected in a vector declared before the lock guard, so they are
// released only once the mutex is free.
AstCache::AstCache(Clock clock) : clock_(std::move(clock)) {}

bool AstCache::expired(const Entry& e, std::chrono::steady_clock::time_point now) const {
  // An entry exactly 300 s old already counts as expired.
  return now - e.stored_at >= kTimeToLive;
}

void AstCache::erase(std::list<Entry>::iterator it, std::vector<SharedTree>& freed) {
  // Size and tree are read first because the list erase destroys the entry.
  bytes_ -= it->bytes;
  freed.push_back(std::move(it->ast));
  entries_.erase(it);
}

std::optional<CachedParse> AstCache::get(std::string_view uri, std::string_view content) {
  return get_hashed(uri, base::content_hash(content));
}

std::optional<CachedParse> AstCache::get_hashed(std::string_view uri, std::uint64_t content_hash) {
  const auto now = clock_();
  std::vector<SharedTree> freed; // destroyed after the lock
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->uri != uri || it->content_hash != content_hash) continue;
    // put_hashed leaves at most one entry per URI and hash, so an expired match ends the search.
    if (expired(*it, now)) {
      erase(it, freed);
      return std::nullopt;
    }
    return CachedParse{it->ast, it->errors};
  }
  return std::nullopt;
}

void AstCache::put(std::string uri, std::string_view content, SharedTree ast, std::vector<parser::ParseError> errors) {
  put_hashed(std::move(uri), base::content_hash(content), content.size(), std::move(ast), std::move(errors));
}

void AstCache::put_hashed(std::string uri, std::uint64_t content_hash, std::size_t text_bytes, SharedTree ast,
                          std::vector<parser::ParseError> errors) {
  const auto now = clock_();
  // An empty text counts as one byte and so costs 24. The largest text that can be kept is 699,050
  // bytes: times 24 that is 16,777,200, just under the 16,777,216 of the document budget.
  const std::size_t bytes = std::max<std::size_t>(text_bytes, 1) * kTreeBytesPerTextByte;
  std::vector<SharedTree> freed; // destroyed after the lock
  std::lock_guard lock(mutex_);
  std::size_t of_document = 0;
  std::size_t document_bytes = 0;
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (expired(*it, now) || (it->uri == uri && it->content_hash == content_hash)) {
      erase(it, freed);
    } else if (it->uri == uri) {
      ++of_document;
      document_bytes += it->bytes;
    }
    it = next;
  }
  if (bytes > kDocumentByteBudget) return;
  // Oldest first: the document's own oldest texts while it has too many or
  // too large ones, then any entry while the count or the budget is exceeded.
  for (auto it = entries_.begin();
       it != entries_.end() && (of_document >= kPerDocument || document_bytes + bytes > kDocumentByteBudget);) {
    auto next = std::next(it);
    if (it->uri == uri) {
      // With four texts stored the count drops to 3 here, and the new text becomes the fourth.
      --of_document;
      document_bytes -= it->bytes;
      erase(it, freed);
    }
    it = next;
  }
  // Ends at the latest with an empty list, where bytes_ is 0 and the new entry, at most 16 MiB,
  // fits the 64 MiB budget.
  while (!entries_.empty() && (entries_.size() >= kCapacity || bytes_ + bytes > kByteBudget)) {
    erase(entries_.begin(), freed);
  }
  entries_.push_back(Entry{std::move(uri), content_hash, bytes, std::move(ast), std::move(errors), now});
  bytes_ += bytes;
}

void AstCache::remove(std::string_view uri) {
  std::vector<SharedTree> freed; // destroyed after the lock
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (it->uri == uri) erase(it, freed);
    it = next;
  }
}

std::size_t AstCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t AstCache::estimated_bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

} // namespace vandrel::documents
