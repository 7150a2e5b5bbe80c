#include "ide/completion/sources/packages/package_models.hpp"

#include "base/uri.hpp"
#include "parser/parse.hpp"
#include "semantic/classes/class_model.hpp"
#include "workspace/index/workspace_index.hpp"

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace vandrel::ide::completion {

namespace {

using PackageModelList = std::vector<std::pair<std::string, PackageModelSummary>>;

// Per URI: the hash of the text the models were built from, the stored
// text itself when it came from the index's store, and the models.
struct PackageModelCacheEntry {
  std::size_t text_hash = 0;
  std::weak_ptr<const base::LineIndex> stored;
  std::shared_ptr<const PackageModelList> models;
};

class PackageModelCache {
public:
  static PackageModelCache& shared() {
    static PackageModelCache cache;
    return cache;
  }

  // A stored text never changes (a new text is a new line index), so the
  // same one is known again without hashing it.
  std::shared_ptr<const PackageModelList> models_for(const std::string& uri,
                                                     const std::shared_ptr<const base::LineIndex>& stored) {
    {
      std::lock_guard lock(mutex_);
      if (const auto it = entries_.find(uri); it != entries_.end() && it->second.stored.lock() == stored)
        return it->second.models;
    }
    return models_for(uri, stored->text(), stored);
  }

  std::shared_ptr<const PackageModelList> models_for(const std::string& uri, std::string_view text,
                                                     const std::shared_ptr<const base::LineIndex>& stored = nullptr) {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    {
      std::lock_guard lock(mutex_);
      if (const auto it = entries_.find(uri); it != entries_.end() && it->second.text_hash == hash) {
        if (stored) it->second.stored = stored;
        return it->second.models;
      }
    }
    // Built outside the lock: two requests may both build; the later store wins.
    auto models = std::make_shared<const PackageModelList>(package_model_summaries_of_text(text));
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kCapacity) entries_.clear();
    entries_[uri] = PackageModelCacheEntry{hash, stored, models};
    return models;
  }

private:
  static constexpr std::size_t kCapacity = 2048;
  std::mutex mutex_;
  std::unordered_map<std::string, PackageModelCacheEntry> entries_;
};

std::optional<std::string> package_model_read_file(const std::string& uri) {
  const auto path = base::uri_to_fs_path(uri);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return std::move(buffer).str();
}

} // namespace

PackageModelList package_model_summaries_of_text(std::string_view text) {
  PackageModelList out;
  const auto outcome = parser::parse(text);
  if (outcome.fatal) return out;
  auto models = semantic::classes::ClassModelBuilder().build(outcome.tree);
  for (auto& model : models) {
    bool seen = false;
    for (const auto& [name, summary] : out) seen = seen || name == model.name;
    if (seen) continue;
    PackageModelSummary summary;
    summary.parents = std::move(model.parents);
    summary.roles = std::move(model.roles);
    summary.default_exports = std::move(model.export_list);
    summary.optional_exports = std::move(model.export_ok_list);
    out.emplace_back(std::move(model.name), std::move(summary));
  }
  return out;
}

std::optional<PackageModelSummary> package_model_summary(const workspace::WorkspaceIndex& index,
                                                         std::string_view package) {
  // The first of the package's definitions; a name with none is declared
  // nowhere, so no file is searched for it.
  const auto candidates = index.definition_candidates(package);
  if (candidates.empty()) return std::nullopt;
  const auto* definition = &candidates.front();
  std::shared_ptr<const PackageModelList> models;
  if (const auto document = index.document_store().get(definition->uri); document && document->line_index) {
    models = PackageModelCache::shared().models_for(definition->uri, document->line_index);
  } else if (const auto text = package_model_read_file(definition->uri)) {
    models = PackageModelCache::shared().models_for(definition->uri, *text);
  }
  if (!models) return std::nullopt;
  for (const auto& [name, summary] : *models)
    if (name == package) return summary;
  return std::nullopt;
}

} // namespace vandrel::ide::completion
