#include "workspace/facts/fact_shards.hpp"

#include <algorithm>

namespace vandrel::workspace::facts {

std::string_view query_bare_name(std::string_view name) {
  const auto at = name.rfind("::");
  return at == std::string_view::npos ? name : name.substr(at + 2);
}

void FactShards::put(const std::string& key, FileFactShard shard) {
  erase(key);
  auto stored = std::make_shared<const FileFactShard>(std::move(shard));
  index(*stored);
  shards_.emplace(key, std::move(stored));
}

void FactShards::erase(std::string_view key) {
  const auto it = shards_.find(std::string(key));
  if (it == shards_.end()) return;
  unindex(*it->second);
  shards_.erase(it);
}

void FactShards::index(const FileFactShard& s) {
  by_file_[s.file_id].push_back(&s);
  for (const auto& e : s.entities) by_bare_[std::string(query_bare_name(e.name))].push_back({&s, &e});
  for (const auto& a : s.anchors) anchors_[a.id].push_back({&s, &a});
}

void FactShards::unindex(const FileFactShard& s) {
  const auto drop = [&](auto& map, const auto& key) {
    const auto it = map.find(key);
    if (it == map.end()) return;
    std::erase_if(it->second, [&](const auto& ref) { return ref.shard == &s; });
    if (it->second.empty()) map.erase(it);
  };
  if (const auto it = by_file_.find(s.file_id); it != by_file_.end()) {
    std::erase(it->second, &s);
    if (it->second.empty()) by_file_.erase(it);
  }
  for (const auto& e : s.entities) drop(by_bare_, std::string(query_bare_name(e.name)));
  for (const auto& a : s.anchors) drop(anchors_, a.id);
}

const FileFactShard* FactShards::find_key(std::string_view key) const {
  const auto it = shards_.find(std::string(key));
  return it == shards_.end() ? nullptr : it->second.get();
}

const FileFactShard* FactShards::find_file(FileId file) const {
  const auto it = by_file_.find(file);
  return it == by_file_.end() || it->second.empty() ? nullptr : it->second.front();
}

const std::vector<FactShards::EntityRef>* FactShards::entities_with_bare_name(std::string_view bare) const {
  const auto it = by_bare_.find(std::string(bare));
  return it == by_bare_.end() ? nullptr : &it->second;
}

std::optional<FactShards::AnchorRef> FactShards::find_anchor(AnchorId id) const {
  const auto it = anchors_.find(id);
  if (it == anchors_.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

} // namespace vandrel::workspace::facts
