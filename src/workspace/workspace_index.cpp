// The file map and folder attribution of the workspace index. Parsing runs
// outside the locks; only the swap of the entry is done under the write lock.
#include "workspace/workspace_index.hpp"

#include "base/uri_key.hpp"

#include "base/uri.hpp"
#include "parser/parse.hpp"
#include "workspace/folder_uris.hpp"

#include <functional>
#include <mutex>

namespace vandrel::workspace {
namespace {

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

} // namespace


void WorkspaceIndex::set_workspace_folders(std::vector<std::string> folder_uris) {
  std::unique_lock lock(folders_mutex_);
  folders_ = std::move(folder_uris);
}

std::vector<std::string> WorkspaceIndex::workspace_folders() const {
  std::shared_lock lock(folders_mutex_);
  return folders_;
}

std::optional<std::string> WorkspaceIndex::folder_for(std::string_view uri) const {
  std::shared_lock lock(folders_mutex_);
  const std::string* best = nullptr;
  for (const auto& f : folders_) {
    if (uri_is_under_folder(f, uri) && (!best || f.size() > best->size())) best = &f;
  }
  return best ? std::optional<std::string>(*best) : std::nullopt;
}

base::Result<std::monostate, std::string> WorkspaceIndex::index_file_with_generation(std::string_view uri,
                                                                                     std::string_view text,
                                                                                     std::uint64_t generation,
                                                                                     std::optional<bool> had_parse_errors) {
  const std::string key = base::uri_key(uri);
  if (key.empty()) return base::Err(std::string("empty file URI"));
  const std::uint64_t hash = fnv1a(text);
  {
    std::unique_lock lock(files_mutex_);
    auto it = files_.find(key);
    if (it != files_.end() && it->second.text_hash == hash && it->second.text_size == text.size()) {
      it->second.generation = generation;
      return std::monostate{};
    }
  }
  IndexedFile entry;
  entry.uri = std::string(uri);
  entry.generation = generation;
  entry.text_hash = hash;
  entry.text_size = text.size();
  entry.workspace_folder = folder_for(uri);
  entry.had_parse_errors = had_parse_errors ? *had_parse_errors : !parser::parse(text).errors.empty();
  std::unique_lock lock(files_mutex_);
  files_[key] = std::move(entry);
  return std::monostate{};
}

void WorkspaceIndex::remove_file(std::string_view uri) {
  const std::string key = base::uri_key(uri);
  std::unique_lock lock(files_mutex_);
  files_.erase(key);
}

bool WorkspaceIndex::contains(std::string_view uri) const {
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(files_mutex_);
  return files_.count(key) != 0;
}

std::optional<IndexedFile> WorkspaceIndex::file(std::string_view uri) const {
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(files_mutex_);
  auto it = files_.find(key);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

IndexCounts WorkspaceIndex::counts() const {
  std::shared_lock lock(files_mutex_);
  IndexCounts c;
  c.files = files_.size();
  for (const auto& [key, f] : files_) c.symbols += f.symbols.size();
  return c;
}

std::vector<std::string> WorkspaceIndex::files_in_folder(std::string_view folder_uri) const {
  std::vector<std::string> keys;
  std::shared_lock lock(files_mutex_);
  for (const auto& [key, f] : files_) {
    if (f.workspace_folder && *f.workspace_folder == folder_uri) keys.push_back(key);
  }
  return keys;
}

std::vector<WorkspaceSymbol> WorkspaceIndex::file_symbols(std::string_view uri) const {
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(files_mutex_);
  auto it = files_.find(key);
  return it == files_.end() ? std::vector<WorkspaceSymbol>{} : it->second.symbols;
}

} // namespace vandrel::workspace
