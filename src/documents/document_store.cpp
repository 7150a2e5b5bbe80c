// Lookups of the open-document map and the parse cancellation flags.
#include "documents/document_store.hpp"

#include "base/uri_key.hpp"

namespace vandrel::documents {

DocumentState* DocumentStore::Access::get_document(std::string_view uri) {
  if (map_->empty()) return nullptr;
  if (auto it = map_->find(base::uri_key(uri)); it != map_->end()) return &it->second;
  if (auto it = map_->find(std::string(uri)); it != map_->end()) return &it->second;
  return nullptr;
}

std::optional<DocumentState> DocumentStore::snapshot(std::string_view uri) {
  auto access = lock();
  if (DocumentState* doc = access.get_document(uri)) return doc->deep_copy();
  return std::nullopt;
}

bool DocumentStore::ensure_latest(std::string_view uri, std::optional<std::int32_t> request_version) {
  if (!request_version) return true;
  auto access = lock();
  const DocumentState* doc = access.get_document(uri);
  return !doc || *request_version >= doc->version;
}

std::optional<std::string> DocumentStore::buffer_text(std::string_view uri) {
  const std::string key = base::uri_key(uri);
  std::lock_guard lock(map_mutex_);
  if (auto it = documents_.find(key); it != documents_.end()) return it->second.text;
  return std::nullopt;
}

std::optional<std::uint32_t> DocumentStore::document_generation(std::string_view uri) {
  const std::string key = base::uri_key(uri);
  std::lock_guard lock(map_mutex_);
  if (auto it = documents_.find(key); it != documents_.end()) return it->second.generation->load();
  return std::nullopt;
}

bool DocumentStore::workspace_index_stale_for_document(
    std::string_view uri, const std::function<std::optional<std::uint32_t>(const std::string&)>& index_generation) {
  std::uint32_t generation = 0;
  {
    auto access = lock();
    const DocumentState* doc = access.get_document(uri);
    if (!doc) return false;
    generation = doc->generation->load();
  }
  if (generation == 0 || !index_generation) return false;
  const auto indexed = index_generation(base::uri_key(base::normalize_uri(uri)));
  return indexed && *indexed < generation;
}

ParseCancelFlag DocumentStore::new_parse_token(std::string_view uri) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(flags_mutex_);
  auto& slot = parse_cancel_flags_[std::string(uri)];
  if (slot) slot->store(true);
  slot = flag;
  return flag;
}

void DocumentStore::cancel_parse_tokens(const std::vector<std::string>& uris) {
  std::lock_guard lock(flags_mutex_);
  for (const auto& uri : uris) {
    if (auto it = parse_cancel_flags_.find(uri); it != parse_cancel_flags_.end()) {
      it->second->store(true);
      parse_cancel_flags_.erase(it);
    }
  }
}

std::size_t DocumentStore::size() {
  std::lock_guard lock(map_mutex_);
  return documents_.size();
}

} // namespace vandrel::documents
