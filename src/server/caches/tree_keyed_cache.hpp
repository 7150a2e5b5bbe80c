// A value made from an open document's syntax tree, kept per document until
// the tree is replaced: every request of one parse shares it. An entry holds
// its tree only weakly, so a replaced tree is never kept alive and a new
// tree of the same document always misses; a caller that also gives the
// text's hash misses on a text whose parse is still pending. Past
// `Capacity` documents the least recently used entry goes.
// Thread-safety: every call may come from any thread; the mutex is held only
// to look up or store, never while a value is made, and a value dropped is
// freed after the mutex is released.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/uri_key.hpp"
#include "parser/syntax/node.hpp"
#include "server/per_document_cache.hpp"

namespace vandrel::server {

template <class T, std::size_t Capacity = 64>
class TreeKeyedCache : public PerDocumentCache {
 public:
  static constexpr std::size_t kCapacity = Capacity; // documents
  using Value = std::shared_ptr<const T>;

  // The value stored for `uri` from this very tree and text, or null.
  Value find(std::string_view uri, const std::shared_ptr<const parser::Node>& tree, std::size_t text_size,
             std::uint64_t text_hash = 0) const {
    if (!tree) return nullptr;
    const std::string key = base::uri_key(uri);
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.text_size != text_size || it->second.text_hash != text_hash)
      return nullptr;
    // Compared by address only while the stored tree is alive: a dead one's
    // address may be reused by a newer tree.
    const auto held = it->second.tree.lock();
    if (!held || held.get() != tree.get()) return nullptr;
    it->second.used = ++tick_;
    return it->second.value;
  }

  void store(std::string_view uri, const std::shared_ptr<const parser::Node>& tree, std::size_t text_size,
             Value value, std::uint64_t text_hash = 0) {
    if (!tree || !value) return;
    std::string key = base::uri_key(uri);
    Value dropped;
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kCapacity && !entries_.contains(key)) {
      const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                           [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
      dropped = std::move(oldest->second.value);
      entries_.erase(oldest);
    }
    Entry& entry = entries_[std::move(key)];
    entry.tree = tree;
    entry.text_size = text_size;
    entry.text_hash = text_hash;
    // The value replaced (a whole findings list, say) is freed with
    // `dropped`, after the mutex is released. An entry made just now, after
    // an eviction, replaces nothing.
    if (entry.value) dropped = std::exchange(entry.value, std::move(value));
    else entry.value = std::move(value);
    entry.used = ++tick_;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  void evict(const std::vector<std::string>& keys) override {
    std::vector<Entry> dropped;
    std::lock_guard lock(mutex_);
    move_out_entries(entries_, keys, dropped);
  }

 private:
  struct Entry {
    std::weak_ptr<const parser::Node> tree;
    std::size_t text_size = 0;
    std::uint64_t text_hash = 0;
    Value value;
    std::uint64_t used = 0;
  };
  mutable std::mutex mutex_;
  mutable std::uint64_t tick_ = 0;
  mutable std::unordered_map<std::string, Entry> entries_;
};

} // namespace vandrel::server
