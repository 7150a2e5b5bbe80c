// The per-document outline and folding cache.
#include "server/caches/symbol_answers.hpp"

#include <algorithm>

#include "base/uri_key.hpp"

namespace vandrel::server {

// The caller must hold `mutex_`, and may use the returned pointer only while it does, since
// another thread could then erase or reset the entry.
SymbolAnswersCache::Entry* SymbolAnswersCache::entry_of(const std::string& key,
                                                        const documents::DocumentSnapshot& doc) const {
  if (!doc.ast) return nullptr;
  const auto it = entries_.find(key);
  if (it == entries_.end() || it->second.text_size != doc.text.size()) return nullptr;
  // Compared by address only while the stored tree is alive: a dead one's
  // address may be reused by a newer tree.
  const auto held = it->second.tree.lock();
  // The hash comes last, so it is asked for only when size and tree already match.
  if (!held || held.get() != doc.ast.get() || it->second.text_hash != doc.text_hash()) return nullptr;
  it->second.used = ++tick_;
  return &it->second;
}

// Gives the entry to write an answer into, with `mutex_` held and `doc.ast` set. An entry that
// already matches the snapshot is returned as it is, so storing folds after an outline keeps both.
// Otherwise the entry starts afresh, and what it held goes to `dropped` for the caller to free.
SymbolAnswersCache::Entry& SymbolAnswersCache::entry_for(std::string key, const documents::DocumentSnapshot& doc,
                                                         std::vector<Entry>& dropped) {
  if (Entry* same = entry_of(key, doc)) return *same;
  if (entries_.size() >= kCapacity && !entries_.contains(key)) {
    const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                         [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    dropped.push_back(std::move(oldest->second));
    entries_.erase(oldest);
  }
  Entry& entry = entries_[std::move(key)];
  // For a document not kept before, this moves out only a blank entry, which does no harm.
  dropped.push_back(std::move(entry));
  // Both answers are cleared together: if only the outline were replaced, folds of the former tree
  // would be found under the new one.
  entry = Entry{};
  entry.tree = doc.ast;
  entry.text_hash = doc.text_hash();
  entry.text_size = doc.text.size();
  entry.used = ++tick_;
  return entry;
}

SymbolAnswersCache::Outline SymbolAnswersCache::find_outline(std::string_view uri,
                                                             const documents::DocumentSnapshot& doc) const {
  const std::string key = base::uri_key(uri);
  std::lock_guard lock(mutex_);
  const Entry* entry = entry_of(key, doc);
  // Null also when the entry matches but only its folds have been stored so far.
  return entry ? entry->outline : nullptr;
}

SymbolAnswersCache::Folds SymbolAnswersCache::find_folds(std::string_view uri,
                                                         const documents::DocumentSnapshot& doc) const {
  const std::string key = base::uri_key(uri);
  std::lock_guard lock(mutex_);
  const Entry* entry = entry_of(key, doc);
  return entry ? entry->folds : nullptr;
}

void SymbolAnswersCache::store_outline(std::string_view uri, const documents::DocumentSnapshot& doc,
                                       Outline outline) {
  if (!doc.ast || !outline) return;
  // Must stay above the lock: locals are destroyed in reverse order, so the old answers are freed
  // once the mutex is released.
  std::vector<Entry> dropped;
  std::lock_guard lock(mutex_);
  entry_for(base::uri_key(uri), doc, dropped).outline = std::move(outline);
}

void SymbolAnswersCache::store_folds(std::string_view uri, const documents::DocumentSnapshot& doc, Folds folds) {
  if (!doc.ast || !folds) return;
  std::vector<Entry> dropped;
  std::lock_guard lock(mutex_);
  entry_for(base::uri_key(uri), doc, dropped).folds = std::move(folds);
}

std::size_t SymbolAnswersCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void SymbolAnswersCache::evict(const std::vector<std::string>& keys) {
  // Collects the erased answers so that they, too, are freed after unlocking.
  std::vector<Entry> dropped;
  std::lock_guard lock(mutex_);
  for (const auto& given : keys) {
    // Tries the key as given, then its `uri_key` form; a key already in that form is simply not
    // found the second time.
    for (const std::string& key : {given, base::uri_key(given)}) {
      const auto it = entries_.find(key);
      if (it == entries_.end()) continue;
      dropped.push_back(std::move(it->second));
      entries_.erase(it);
    }
  }
}

} // namespace vandrel::server
