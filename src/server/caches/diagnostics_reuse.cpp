/*
 * Carries what one diagnostics run learned about a document over to its next run. A run moves the
 * entry out with take, works on it without the lock, and hands it back with put; the mutex guards
 * only the map.
 */
#include "server/caches/diagnostics_reuse.hpp"

#include <utility>

#include "base/uri_key.hpp"

namespace vandrel::server {

DiagnosticsReuseCache::Entry DiagnosticsReuseCache::take(std::string_view uri) {
  const std::string key = base::uri_key(uri);
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return {};
  Entry out = std::move(it->second);
  entries_.erase(it);
  return out;
}

void DiagnosticsReuseCache::put(std::string_view uri, Entry entry) {
  std::string key = base::uri_key(uri);
  Entry dropped; // freed after the mutex is released
  std::lock_guard lock(mutex_);
  // Replacing a document's own entry needs no room, so only a new key at capacity pushes out
  // another, whichever the map lists first.
  if (entries_.size() >= kCapacity && !entries_.contains(key)) {
    dropped = std::move(entries_.begin()->second);
    entries_.erase(entries_.begin());
  }
  entries_[std::move(key)] = std::move(entry);
}

void DiagnosticsReuseCache::evict(const std::vector<std::string>& keys) {
  std::vector<Entry> dropped;
  std::lock_guard lock(mutex_);
  move_out_entries(entries_, keys, dropped);
}

} // namespace vandrel::server
