// The per-document token cache.
#include "server/caches/semantic_tokens_cache.hpp"

#include <algorithm>

#include "base/uri_key.hpp"

namespace vandrel::server {

SemanticTokensCache::Tokens SemanticTokensCache::find(std::string_view uri,
                                                      const std::shared_ptr<const parser::Node>& tree,
                                                      std::size_t text_size) const {
  // Without a tree there is no parse to match, so this is a miss before the lock is taken.
  if (!tree) return nullptr;
  const std::string key = base::uri_key(uri);
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end() || it->second.text_size != text_size) return nullptr;
  // Compared by address only while the stored tree is alive: a dead one's
  // address may be reused by a newer tree.
  const auto held = it->second.tree.lock();
  if (!held || held.get() != tree.get()) return nullptr;
  // Even a lookup moves the entry's last use forward, which is what `store` compares when it has
  // to drop one.
  it->second.used = ++tick_;
  return it->second.tokens;
}

void SemanticTokensCache::store(std::string_view uri, const std::shared_ptr<const parser::Node>& tree,
                                std::size_t text_size, Tokens tokens) {
  if (!tree || !tokens) return;
  std::string key = base::uri_key(uri);
  // Declared before the lock, so it is destroyed after the mutex is released: freeing a long token
  // list does not hold up other threads.
  Tokens dropped;
  std::lock_guard lock(mutex_);
  // Only a new document at full capacity pushes another out; storing again for a kept one replaces
  // its entry in place.
  if (entries_.size() >= kCapacity && !entries_.contains(key)) {
    const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                         [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    dropped = std::move(oldest->second.tokens);
    entries_.erase(oldest);
  }
  Entry& entry = entries_[std::move(key)];
  // Held weakly, so the cache does not keep a replaced tree in memory; once the tree is gone,
  // `find` misses.
  entry.tree = tree;
  entry.text_size = text_size;
  entry.tokens = std::move(tokens);
  entry.used = ++tick_;
}

std::size_t SemanticTokensCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void SemanticTokensCache::evict(const std::vector<std::string>& keys) {
  std::vector<Tokens> dropped;
  std::lock_guard lock(mutex_);
  for (const auto& given : keys) {
    // Each key is tried as given and in its `uri_key` form, since entries are stored under the
    // latter. When both are equal the second try finds nothing, as the first has erased the entry.
    for (const std::string& key : {given, base::uri_key(given)}) {
      const auto it = entries_.find(key);
      if (it == entries_.end()) continue;
      dropped.push_back(std::move(it->second.tokens));
      entries_.erase(it);
    }
  }
}

} // namespace vandrel::server
