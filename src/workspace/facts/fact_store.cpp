#include "workspace/facts/fact_store.hpp"

namespace vandrel::workspace::facts {

void SemanticFactStore::commit(const std::string& uri_key, CompactFileFacts facts) {
  const FileId file = facts.shard->file_id;
  std::unique_lock shards_lock(shards_mutex_);
  std::unique_lock references_lock(references_mutex_);
  std::unique_lock imports_lock(imports_mutex_);
  references_.add_file(uri_key, facts.shard);
  imports_.add_file(uri_key, file, std::move(facts.imports), std::move(facts.use_lib));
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
  std::size_t imports = 0;
  for (const auto& [file, list] : imports_.imports_by_file) {
    imports += 64 + list.capacity() * sizeof(ImportSpec);
    for (const auto& i : list) {
      imports += i.module.capacity() > 15 ? i.module.capacity() : 0;
      imports += (i.symbols.names.capacity() + i.symbols.tags.capacity()) * sizeof(std::string);
      for (const auto& n : i.symbols.names) imports += n.capacity() > 15 ? n.capacity() : 0;
    }
  }
  imports += (imports_.import_files.size() + imports_.use_lib_files.size()) * 96 + imports_.use_lib_by_file.size() * 64;
  return shards_.memory_bytes() + references_.memory_bytes() + imports;
}

} // namespace vandrel::workspace::facts
