// The hover analysis cache and the POD cache.
#include "server/caches/hover_caches.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "base/siphash.hpp"
#include "base/uri_key.hpp"
#include "parser/parse.hpp"

namespace vandrel::server {

HoverAnalysisCache::Analysis HoverAnalysisCache::find(const Key& key) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

void HoverAnalysisCache::store(Key key, Analysis analysis) {
  std::lock_guard lock(mutex_);
  if (entries_.size() >= kCapacity) entries_.clear();
  entries_.insert_or_assign(std::move(key), std::move(analysis));
}

HoverAnalysisCache::Analysis HoverAnalysisCache::get_or_build(std::string_view uri, const parser::Node& tree,
                                                              std::string_view text, const base::CancelToken& cancel,
                                                              const semantic::types::FileInference* inference) {
  Key key{base::uri_key(uri), base::content_hash(text)};
  if (auto hit = find(key)) return hit;
  auto built = ide::hover::analyze_for_hover(tree, text, cancel, inference);
  if (built) store(std::move(key), built);
  return built;
}

HoverAnalysisCache::Analysis HoverAnalysisCache::get_or_parse(std::string_view uri, std::string_view text,
                                                              const base::CancelToken& cancel) {
  Key key{base::uri_key(uri), base::content_hash(text)};
  if (auto hit = find(key)) return hit;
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
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return perl::extract_pod(text);
}

} // namespace

perl::PodDoc PodCache::pod_for(const std::filesystem::path& path) {
  const auto modified = pod_cache_modified(path);
  const std::string key = path.string();
  std::lock_guard lock(mutex_);
  if (const auto it = entries_.find(key); it != entries_.end()) {
    if (!modified || (it->second.modified && *it->second.modified == *modified)) return it->second.doc;
  }
  if (entries_.size() > kTrimAbove) {
    for (auto it = entries_.begin(); it != entries_.end() && entries_.size() > kTrimTo;) it = entries_.erase(it);
  }
  ++reads_;
  PodCacheEntry entry{pod_cache_read(path), modified};
  perl::PodDoc doc = entry.doc;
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

} // namespace vandrel::server
