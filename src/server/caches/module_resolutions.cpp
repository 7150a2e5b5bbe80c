/*
 * Remembers which file each module name led to, under two maps guarded by one mutex. The first
 * gives each search text a small number; the second holds the answers under that number and the
 * module name, so the long text is not repeated per answer. A caller builds the text with
 * `search_key`, tries `find`, and on a miss does the lookup itself and hands the result to
 * `store`.
 */
#include "server/caches/module_resolutions.hpp"

namespace vandrel::server {

std::string ModuleResolutionCache::search_key(std::span<const perl::IncRoot> roots,
                                              std::span<const std::string> folder_uris) {
  // Fields end in NUL, lists in a byte no path or URI holds there.
  std::string key;
  const auto field = [&key](std::string_view s) {
    key += s;
    key += '\0';
  };
  for (const auto& root : roots) {
    field(root.path);
    field(std::to_string(root.order));
    key += static_cast<char>('0' + static_cast<int>(root.kind));
  }
  key += '\x01';
  for (const auto& uri : folder_uris) field(uri);
  return key;
}

// The NUL ends the number, so search 1 with module `2X` and search 12 with module `X` get
// different keys.
std::string ModuleResolutionCache::answer_key(std::uint32_t search, std::string_view module) {
  std::string key = std::to_string(search);
  key += '\0';
  key += module;
  return key;
}

std::optional<std::optional<std::string>> ModuleResolutionCache::find(const std::string& search,
                                                                      std::string_view module,
                                                                      Clock::time_point now) const {
  std::lock_guard lock(mu_);
  const auto id = searches_.find(search);
  if (id == searches_.end()) return std::nullopt;
  const auto it = answers_.find(answer_key(id->second, module));
  // An answer stamped later than `now` also misses, and so does one exactly `lifetime` old.
  if (it == answers_.end() || now < it->second.at || now - it->second.at >= limits_.lifetime) return std::nullopt;
  // An empty inner value is a hit too: the module was looked up and no file was found.
  return it->second.uri;
}

void ModuleResolutionCache::store(const std::string& search, std::string_view module, std::optional<std::string> uri,
                                  Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (searches_.size() >= limits_.searches && !searches_.contains(search)) {
    searches_.clear();
    answers_.clear();
  }
  // The map's size before insertion is the new number (0, 1, 2 and so on). It stays unique because
  // searches are never erased singly, only all together with their answers.
  const auto id = searches_.try_emplace(search, static_cast<std::uint32_t>(searches_.size())).first->second;
  std::string key = answer_key(id, module);
  if (answers_.size() >= limits_.answers && !answers_.contains(key)) answers_.clear();
  answers_.insert_or_assign(std::move(key), Answer{std::move(uri), now});
}

void ModuleResolutionCache::forget_all() {
  std::lock_guard lock(mu_);
  searches_.clear();
  answers_.clear();
}

std::size_t ModuleResolutionCache::size() const {
  std::lock_guard lock(mu_);
  return answers_.size();
}

} // namespace vandrel::server
