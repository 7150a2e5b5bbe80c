#include "workspace/facts/fact_shards.hpp"

#include <algorithm>

namespace vandrel::workspace::facts {

std::string_view query_bare_name(std::string_view name) {
  const auto at = name.rfind("::");
  return at == std::string_view::npos ? name : name.substr(at + 2);
}

void FactShards::put(const std::string& key, std::shared_ptr<const StoredFactShard> shard) {
  erase(key);
  index(*shard);
  shards_.emplace(key, std::move(shard));
}

void FactShards::erase(std::string_view key) {
  const auto it = shards_.find(key);
  if (it == shards_.end()) return;
  unindex(*it->second);
  shards_.erase(it);
}

void FactShards::index(const StoredFactShard& s) {
  by_file_[s.file_id].push_back(&s);
  for (std::uint32_t i = 0; i < s.entities.size(); ++i) {
    const std::string_view bare = query_bare_name(s.name(i));
    auto it = by_bare_.find(bare);
    if (it == by_bare_.end()) it = by_bare_.emplace(std::string(bare), std::vector<EntityRef>{}).first;
    it->second.push_back({&s, i});
  }
}

void FactShards::unindex(const StoredFactShard& s) {
  if (const auto it = by_file_.find(s.file_id); it != by_file_.end()) {
    std::erase(it->second, &s);
    if (it->second.empty()) by_file_.erase(it);
  }
  for (std::uint32_t i = 0; i < s.entities.size(); ++i) {
    const auto it = by_bare_.find(query_bare_name(s.name(i)));
    if (it == by_bare_.end()) continue;
    std::erase_if(it->second, [&](const EntityRef& ref) { return ref.shard == &s; });
    if (it->second.empty()) by_bare_.erase(it);
    else if (it->second.capacity() > 2 * it->second.size() + 4) it->second.shrink_to_fit();
  }
}

const StoredFactShard* FactShards::find_key(std::string_view key) const {
  const auto it = shards_.find(key);
  return it == shards_.end() ? nullptr : it->second.get();
}

const StoredFactShard* FactShards::find_file(FileId file) const {
  const auto it = by_file_.find(file);
  return it == by_file_.end() || it->second.empty() ? nullptr : it->second.front();
}

const std::vector<FactShards::EntityRef>* FactShards::entities_with_bare_name(std::string_view bare) const {
  const auto it = by_bare_.find(bare);
  return it == by_bare_.end() ? nullptr : &it->second;
}

std::optional<FactShards::EntityRef> FactShards::find_entity(EntityId id) const {
  for (const auto& [key, shard] : shards_)
    if (const auto at = shard->find_entity(id)) return EntityRef{shard.get(), *at};
  return std::nullopt;
}

std::size_t FactShards::memory_bytes() const {
  std::size_t total = 0;
  for (const auto& [key, shard] : shards_) total += key.capacity() + 64 + shard->memory_bytes();
  for (const auto& [name, refs] : by_bare_) total += name.capacity() + 64 + refs.capacity() * sizeof(EntityRef);
  total += by_file_.size() * 64;
  return total;
}

} // namespace vandrel::workspace::facts
