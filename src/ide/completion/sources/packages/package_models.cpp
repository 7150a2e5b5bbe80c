#include "ide/completion/sources/packages/package_models.hpp"

#include "base/text.hpp"
#include "base/file_read.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "parser/parse.hpp"
#include "semantic/classes/class_model.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "workspace/index/workspace_index.hpp"
#include "workspace/installed/installed_modules.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>
#include <memory>
#include <mutex>
#include <cstdint>
#include <string>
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

  // Whether a warm-up may add more files and still leave room for the
  // requests' own (a full cache is emptied).
  bool room_to_warm() {
    std::lock_guard lock(mutex_);
    return entries_.size() < kCapacity / 4 * 3;
  }

private:
  // Files, not bytes: most hold one package and an empty summary. Room for
  // every installed module tree of a system.
  static constexpr std::size_t kCapacity = 16384;
  std::mutex mutex_;
  std::unordered_map<std::string, PackageModelCacheEntry> entries_;
};

// Per package: the summary last found and the stored text it came from.
// While that file's stored text is the same object, the summary stands, so
// a request naming a hundred modules looks up a hundred texts, not a
// hundred definition lists and URI forms.
struct PackageSummaryMemo {
  std::string key; // the declaring file's key in the document store
  std::weak_ptr<const base::LineIndex> stored;
  std::optional<PackageModelSummary> summary;
};

class PackageSummaryMemos {
public:
  static PackageSummaryMemos& shared() {
    static PackageSummaryMemos memos;
    return memos;
  }

  std::optional<std::optional<PackageModelSummary>> find(const workspace::WorkspaceIndex& index,
                                                         std::string_view package) {
    std::string key;
    std::shared_ptr<const base::LineIndex> expected;
    {
      std::lock_guard lock(mutex_);
      const auto it = memos_.find(memo_key(index, package));
      if (it == memos_.end()) return std::nullopt;
      expected = it->second.stored.lock();
      if (!expected) return std::nullopt;
      key = it->second.key;
    }
    // Looked up outside the memo's lock: the store has its own.
    if (index.document_store().lines_by_key(key) != expected) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto it = memos_.find(memo_key(index, package));
    if (it == memos_.end() || it->second.stored.lock() != expected) return std::nullopt;
    return it->second.summary;
  }

  void keep(const workspace::WorkspaceIndex& index, std::string_view package, std::string key,
            const std::shared_ptr<const base::LineIndex>& stored, const std::optional<PackageModelSummary>& summary) {
    std::lock_guard lock(mutex_);
    if (memos_.size() >= kCapacity) memos_.clear();
    memos_[memo_key(index, package)] = PackageSummaryMemo{std::move(key), stored, summary};
  }

private:
  static std::string memo_key(const workspace::WorkspaceIndex& index, std::string_view package) {
    std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(&index));
    key += ' ';
    key += package;
    return key;
  }

  static constexpr std::size_t kCapacity = 32768;
  std::mutex mutex_;
  std::unordered_map<std::string, PackageSummaryMemo> memos_;
};

std::optional<std::string> package_model_read_file(const std::string& uri) {
  const auto path = base::uri_to_fs_path(uri);
  if (!path) return std::nullopt;
  // Regular files only, bounded: the path may name a FIFO or a device.
  auto text = base::read_regular_file(*path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Whether a statement of `text` begins with a glob (`*name = ...`).
bool binds_globs(std::string_view text) {
  for (std::size_t at = text.find('*'); at != std::string_view::npos; at = text.find('*', at + 1)) {
    std::size_t line = at;
    while (line > 0 && (text[line - 1] == ' ' || text[line - 1] == '\t')) --line;
    if (line > 0 && text[line - 1] != '\n' && text[line - 1] != ';' && text[line - 1] != '{') continue;
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    if (next == '{' || next == '_' || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) return true;
  }
  return false;
}

} // namespace

PackageModelList package_model_summaries_of_text(std::string_view text) {
  PackageModelList out;
  const auto outcome = parser::parse(text);
  if (outcome.fatal) return out;
  auto models = semantic::classes::ClassModelBuilder().build(outcome.tree);
  // The symbol table names what each `has` generates (reader, writer,
  // predicate, clearer, delegations), as perl installs them.
  std::vector<const semantic::Symbol*> has_members;
  std::optional<semantic::SymbolTable> table;
  using semantic::classes::FrameworkKind;
  const bool any_has = std::any_of(models.begin(), models.end(), [](const auto& m) { return !m.attributes.empty(); });
  // Subs Mojo::Util's `monkey_patch` installs by name are generated the same way.
  const bool any_patch = text.find("monkey_patch") != std::string_view::npos;
  if (any_has || any_patch) {
    table = semantic::SymbolExtractor::new_with_source(text).extract(outcome.tree);
    for (const auto& [name, symbols] : table->symbols)
      for (const auto& symbol : symbols)
        if (symbol.kind == semantic::SymbolKind::Subroutine &&
            (symbol.declaration == std::optional<std::string>("has") ||
             symbol.declaration == std::optional<std::string>("monkey_patch")))
          has_members.push_back(&symbol);
    std::sort(has_members.begin(), has_members.end(), [](const auto* a, const auto* b) {
      return std::tie(a->location.start, a->name) < std::tie(b->location.start, b->name);
    });
  }
  std::optional<workspace::installed::InstalledModuleFile> globbed;
  std::set<std::string, std::less<>> declared_subs; // qualified: the symbol table's own subs
  if (binds_globs(text)) {
    globbed = workspace::installed::summarize_installed_module({}, text, outcome.tree);
    if (!table) table = semantic::SymbolExtractor::new_with_source(text).extract(outcome.tree);
    for (const auto& [name, symbols] : table->symbols)
      for (const auto& symbol : symbols)
        if (symbol.kind == semantic::SymbolKind::Subroutine || symbol.kind == semantic::SymbolKind::Method)
          declared_subs.insert(symbol.qualified_name);
  }
  for (auto& model : models) {
    bool seen = false;
    for (const auto& [name, summary] : out) seen = seen || name == model.name;
    if (seen) continue;
    PackageModelSummary summary;
    summary.parents = std::move(model.parents);
    summary.parent_choices = std::move(model.parent_choices);
    summary.fixed_parents = std::move(model.fixed_parents);
    summary.roles = std::move(model.roles);
    summary.default_exports = std::move(model.export_list);
    summary.optional_exports = std::move(model.export_ok_list);
    if (model.framework && !model.role) {
      const auto fw = *model.framework;
      summary.framework_constructor = fw == FrameworkKind::Moose || fw == FrameworkKind::Moo ||
                                      fw == FrameworkKind::Mouse || fw == FrameworkKind::ClassAccessor ||
                                      fw == FrameworkKind::ObjectPad || fw == FrameworkKind::NativeClass ||
                                      fw == FrameworkKind::ClassTiny || fw == FrameworkKind::MojoBase;
    }
    const std::string own_prefix = (model.name.empty() ? std::string("main") : model.name) + "::";
    std::set<std::string, std::less<>> names;
    for (const auto* symbol : has_members) {
      const std::string_view qualified = symbol->qualified_name;
      if (!qualified.starts_with(own_prefix) || qualified.substr(own_prefix.size()).find("::") != std::string_view::npos)
        continue;
      if (names.insert(symbol->name).second)
        summary.generated_methods.push_back(
            GeneratedMethod{symbol->name, symbol->documentation.value_or(""), symbol->location.start});
    }
    for (const auto& method : model.methods)
      if (method.generated && names.insert(method.name).second)
        summary.generated_methods.push_back(GeneratedMethod{method.name, "Generated accessor", method.span.start});
    // Subs a glob binds by name (`*blocking = sub {...}`, `*alias =
    // \&impl`): in perl's stash, declared by no `sub` statement. Read as
    // the installed-module reader reads them, so a workspace copy of a
    // module offers what the installed one does.
    if (const auto* package = globbed ? globbed->package(model.name) : nullptr)
      for (const auto& sub : package->subs)
        if (!declared_subs.contains(model.name + "::" + sub.name) && names.insert(sub.name).second)
          summary.generated_methods.push_back(GeneratedMethod{sub.name, "", 0});
    out.emplace_back(std::move(model.name), std::move(summary));
  }
  return out;
}

std::optional<PackageModelSummary> package_model_summary(const workspace::WorkspaceIndex& index,
                                                         std::string_view package) {
  if (auto known = PackageSummaryMemos::shared().find(index, package)) return std::move(*known);
  // The first of the package's definitions; a name with none is declared
  // nowhere, so no file is searched for it.
  const auto candidates = index.definition_candidates(package);
  if (candidates.empty()) return std::nullopt;
  const auto* definition = &candidates.front();
  std::shared_ptr<const PackageModelList> models;
  std::string key = base::uri_key(definition->uri);
  const auto stored = index.document_store().lines_by_key(key);
  if (stored) {
    models = PackageModelCache::shared().models_for(definition->uri, stored);
  } else if (const auto text = package_model_read_file(definition->uri)) {
    models = PackageModelCache::shared().models_for(definition->uri, *text);
  }
  if (!models) return std::nullopt;
  std::optional<PackageModelSummary> found;
  for (const auto& [name, summary] : *models)
    if (name == package) {
      found = summary;
      found->uri = definition->uri;
      break;
    }
  // Only a stored text can be known again; a file read from disk is read again.
  if (stored) PackageSummaryMemos::shared().keep(index, package, std::move(key), stored, found);
  return found;
}

std::size_t warm_package_model_summaries(const workspace::WorkspaceIndex& index, const std::function<bool()>& stop) {
  // Named first, read after: the visit holds the index's lock.
  std::vector<std::string> packages;
  index.visit_packages_with_prefix("", [&](const workspace::SymbolInPlace& symbol) {
    if (packages.empty() || packages.back() != symbol.name()) packages.emplace_back(symbol.name());
  });
  std::size_t read = 0;
  for (const auto& package : packages) {
    if (stop() || !PackageModelCache::shared().room_to_warm()) break;
    (void)package_model_summary(index, package);
    ++read;
  }
  return read;
}

} // namespace vandrel::ide::completion
