// The per-connection formatting notices and the perltidy release probe.
#include "server/caches/formatting_notices.hpp"

#include "base/uri_key.hpp"

namespace vandrel::server {

void FormattingNotices::evict(const std::vector<std::string>& keys) {
  std::lock_guard lock(mu_);
  for (const auto& key : keys) told_.erase(key);
}

bool FormattingNotices::first_for_document(std::string_view uri, const std::string& topic) {
  std::string key = base::uri_key(uri);
  std::lock_guard lock(mu_);
  return told_[std::move(key)].insert(topic).second;
}

bool FormattingNotices::first_log(const std::string& line) {
  std::lock_guard lock(mu_);
  return logged_.insert(line).second;
}

ide::format::PerltidyRelease FormattingNotices::perltidy_release(const ide::format::FormattingProvider& provider) {
  {
    std::lock_guard lock(mu_);
    if (release_) return *release_;
  }
  // Two first requests may both probe; they read the same program.
  const ide::format::PerltidyRelease release = provider.probe_release();
  std::lock_guard lock(mu_);
  if (!release_) release_ = release;
  return *release_;
}

} // namespace vandrel::server
