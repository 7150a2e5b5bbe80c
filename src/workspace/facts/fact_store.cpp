#include "workspace/facts/fact_store.hpp"

namespace vandrel::workspace::facts {

void SemanticFactStore::commit(const std::string& uri_key, CompactFileFacts facts) {
  const FileId file = facts.shard->file_id;
  std::unique_lock shards_lock(shards_mutex_);
  std::unique_lock references_lock(references_mutex_);
  std::unique_lock imports_lock(imports_mutex_);
  references_.add_file(uri_key, facts.shard);
  imports_.add_file(uri_key, file, facts.imports, std::move(facts.use_lib));
  imports_.remove_module_exports(uri_key);
  imports_.add_module_exports(uri_key, std::move(facts.exports));
  graph_.remove_file(uri_key);
  graph_.add_edges(uri_key, file, std::move(facts.package_edges));
  shards_.put(uri_key, std::move(facts.shard));
}

void SemanticFactStore::remove(std::string_view uri_key) {
  std::unique_lock shards_lock(shards_mutex_);
  std::unique_lock references_lock(references_mutex_);
  std::unique_lock imports_lock(imports_mutex_);
  references_.remove_file(uri_key);
  imports_.remove_file_imports(uri_key);
  imports_.remove_module_exports(uri_key);
  imports_.remove_file_use_lib(uri_key);
  graph_.remove_file(uri_key);
  shards_.erase(uri_key);
}

ReferenceIndex SemanticFactStore::reference_index() const {
  std::shared_lock lock(references_mutex_);
  return references_;
}

ImportExportIndex SemanticFactStore::import_export_index() const {
  std::shared_lock lock(imports_mutex_);
  return imports_;
}

std::size_t SemanticFactStore::shard_count() const {
  std::shared_lock lock(shards_mutex_);
  return shards_.size();
}

std::size_t SemanticFactStore::memory_bytes() const {
  std::shared_lock shards_lock(shards_mutex_);
  std::shared_lock references_lock(references_mutex_);
  std::shared_lock imports_lock(imports_mutex_);
  const std::size_t imports = imports_.memory_bytes();
  return shards_.memory_bytes() + references_.memory_bytes() + imports;
}

} // namespace vandrel::workspace::facts
