// The bounded, expiring syntax-tree cache.
#include "documents/ast_cache.hpp"

#include "base/siphash.hpp"

#include <algorithm>

namespace vandrel::documents {

AstCache::AstCache(Clock clock) : clock_(std::move(clock)) {}

bool AstCache::expired(const Entry& e, std::chrono::steady_clock::time_point now) const {
  return now - e.stored_at >= kTimeToLive;
}

std::optional<CachedParse> AstCache::get(std::string_view uri, std::string_view content) {
  return get_hashed(uri, base::content_hash(content));
}

std::optional<CachedParse> AstCache::get_hashed(std::string_view uri, std::uint64_t content_hash) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::string(uri));
  if (it == entries_.end()) return std::nullopt;
  if (expired(it->second, now) || it->second.content_hash != content_hash) {
    entries_.erase(it);
    return std::nullopt;
  }
  return CachedParse{it->second.ast, it->second.errors};
}

void AstCache::put(std::string uri, std::string_view content, SharedTree ast, std::vector<parser::ParseError> errors) {
  put_hashed(std::move(uri), base::content_hash(content), std::move(ast), std::move(errors));
}

void AstCache::put_hashed(std::string uri, std::uint64_t content_hash, SharedTree ast,
                          std::vector<parser::ParseError> errors) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  if (!entries_.contains(uri) && entries_.size() >= kCapacity) {
    std::erase_if(entries_, [&](const auto& kv) { return expired(kv.second, now); });
    if (entries_.size() >= kCapacity) {
      auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.second.stored_at < b.second.stored_at;
      });
      entries_.erase(oldest);
    }
  }
  entries_[std::move(uri)] = Entry{std::move(ast), std::move(errors), content_hash, now};
}

void AstCache::remove(std::string_view uri) {
  std::lock_guard lock(mutex_);
  entries_.erase(std::string(uri));
}

std::size_t AstCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

} // namespace vandrel::documents
