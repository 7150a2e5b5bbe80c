// The hover analysis cache and the POD cache.
#include "lsp/hover/hover_caches.hpp"

#include <system_error>

#include "base/file_read.hpp"
#include "base/siphash.hpp"
#include "base/uri_key.hpp"
#include "parser/parse.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

// Two mutex-guarded caches keep hover from repeating work: one holds analyses keyed by document
// and text hash, the other holds POD keyed by file path and checked against the file's
// modification time. Lookups and inserts take the lock briefly, while parsing, analysis and file
// reads run without it. Two requests that miss together may therefore both do the work, and the
// later store wins. The owning object registers both caches with the core for as long as it lives.
HoverAnalysisCache::Analysis HoverAnalysisCache::find(const Key& key) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

void HoverAnalysisCache::store(Key key, Analysis analysis) {
  std::lock_guard lock(mutex_);
  // A full cache is emptied outright instead of choosing a victim. The size is tested before the
  // key, so storing under a key already present also clears it.
  if (entries_.size() >= kCapacity) entries_.clear();
  entries_.insert_or_assign(std::move(key), std::move(analysis));
}

HoverAnalysisCache::Analysis HoverAnalysisCache::get_or_build(std::string_view uri, const parser::Node& tree,
                                                              std::string_view text, const base::CancelToken& cancel,
                                                              const semantic::types::FileInference* inference) {
  // The text's hash is part of the key, so an edited document simply misses and an undone edit can
  // hit its earlier entry again.
  Key key{base::uri_key(uri), base::content_hash(text)};
  if (auto hit = find(key)) return hit;
  auto built = ide::hover::analyze_for_hover(tree, text, cancel, inference);
  // A null result is not stored, so the next request tries again.
  if (built) store(std::move(key), built);
  return built;
}

HoverAnalysisCache::Analysis HoverAnalysisCache::get_or_parse(std::string_view uri, std::string_view text,
                                                              const base::CancelToken& cancel) {
  Key key{base::uri_key(uri), base::content_hash(text)};
  if (auto hit = find(key)) return hit;
  // The parse below takes no cancel token, so this is the last chance to stop before paying for
  // it.
  if (cancel.is_cancelled()) return nullptr;
  const parser::ParseOutcome parsed = parser::parse(text);
  if (parsed.fatal) return nullptr;
  auto built = ide::hover::analyze_for_hover(parsed.tree, text, cancel);
  if (built) store(std::move(key), built);
  return built;
}

std::size_t HoverAnalysisCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void HoverAnalysisCache::evict(const std::vector<std::string>& keys) {
  std::lock_guard lock(mutex_);
  // Compares only the URI half of the key, so the entries for every cached text of a document go
  // together.
  std::erase_if(entries_, [&](const auto& entry) {
    for (const auto& k : keys)
      if (entry.first.first == k) return true;
    return false;
  });
}

namespace {

std::optional<std::filesystem::file_time_type> pod_cache_modified(const std::filesystem::path& path) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

perl::PodDoc pod_cache_read(const std::filesystem::path& path) {
  // Regular files only, bounded: a FIFO or a link to a device put in place of
  // a module must not stall the request or feed it without end.
  auto text = base::read_regular_file(path);
  if (!text) return {};
  return perl::extract_pod(*text);
}

} // namespace

perl::PodDoc PodCache::pod_for(const std::filesystem::path& path) {
  // Taken before the read on purpose. If the file changes in between, the newer text is stored
  // under the older time and the next call reads again; the reverse order could keep stale text.
  const auto modified = pod_cache_modified(path);
  const std::string key = path.string();
  {
    std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(key); it != entries_.end()) {
      // When the time cannot be read, the cached page is served as it is. An entry stored without
      // a time is read again once a time is available.
      if (!modified || (it->second.modified && *it->second.modified == *modified)) return it->second.doc;
    }
    ++reads_;
  }
  // Read and extracted with no lock held: other requests use the cache meanwhile.
  PodCacheEntry entry{pod_cache_read(path), modified};
  perl::PodDoc doc = entry.doc;
  std::lock_guard lock(mutex_);
  if (entries_.size() > kTrimAbove) {
    // Removes entries in iteration order, without regard to use, until kTrimTo remain. Trimming
    // precedes the insert, so the map can briefly hold kTrimAbove + 1 entries.
    for (auto it = entries_.begin(); it != entries_.end() && entries_.size() > kTrimTo;) it = entries_.erase(it);
  }
  entries_.insert_or_assign(key, std::move(entry));
  return doc;
}

std::size_t PodCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t PodCache::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

void PodCache::evict(const std::vector<std::string>& keys) {
  std::lock_guard lock(mutex_);
  for (const auto& k : keys) entries_.erase(k);
}

HoverCaches::HoverCaches(std::shared_ptr<server::Core> core) : core_(std::move(core)) {
  if (!core_) return;
  // The core is given the members' addresses, so the destructor must unregister them before they
  // die; the shared pointer keeps the core alive until then.
  core_->register_cache(&analyses);
  core_->register_cache(&pods);
}

HoverCaches::~HoverCaches() {
  if (!core_) return;
  core_->unregister_cache(&analyses);
  core_->unregister_cache(&pods);
}

std::shared_ptr<HoverCaches> make_hover_caches(std::shared_ptr<server::Core> core) {
  return std::make_shared<HoverCaches>(std::move(core));
}

} // namespace vandrel::lsp
