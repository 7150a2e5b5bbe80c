// Safe delete: the dependents search over the index and the open texts.
#include "ide/references/safe_delete.hpp"

#include <spdlog/spdlog.h>

#include "base/uri_key.hpp"
#include "perl/modules/module_rename.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "workspace/discovery/module_names.hpp"

namespace vandrel::ide::references {

// Turns a list of files about to be deleted into at most one message. For each file, the module
// names it provides are looked up among the index's dependents and probed for in the open texts,
// and its symbols' names are looked up in the index's references; the hits merge into one set of
// files. A non-empty set becomes a warning with a count and a short preview, and the warnings are
// then condensed into the message.
std::set<std::string> collect_delete_target_module_names(const workspace::WorkspaceIndex& index, std::string_view uri) {
  std::set<std::string> names;
  if (auto name = workspace::path_to_module_name(uri); !name.empty()) names.insert(std::move(name));
  for (auto& symbol : index.file_symbols(uri)) {
    using semantic::SymbolKind;
    const auto kind = symbol.kind;
    if (kind != semantic::to_byte(SymbolKind::Package) && kind != semantic::to_byte(SymbolKind::Class) &&
        kind != semantic::to_byte(SymbolKind::Role))
      continue;
    // The qualified name wins over the bare one, and the set merges it with the path-derived name
    // when the two agree.
    if (symbol.qualified_name) names.insert(std::move(*symbol.qualified_name));
    else if (!symbol.name.empty()) names.insert(std::move(symbol.name));
  }
  return names;
}

std::vector<DeleteWarning> find_delete_warnings(const workspace::WorkspaceIndex& index,
                                                const std::vector<std::string>& uris,
                                                const std::vector<std::pair<std::string, std::string>>& open_documents) {
  std::set<std::string> deleting;
  // The whole batch is keyed before the first file is examined, so files deleted together never
  // count as each other's dependents, whatever their order.
  for (const auto& uri : uris) deleting.insert(base::uri_key(uri));
  std::vector<DeleteWarning> warnings;
  for (const auto& uri : uris) {
    spdlog::debug("[vandrel::runtime::workspace] File will be deleted uri={}", uri);
    const std::string key = base::uri_key(uri);
    std::set<std::string> dependents;
    const auto is_candidate = [&](const std::string& candidate) {
      return candidate != key && !deleting.contains(candidate);
    };
    const auto modules = collect_delete_target_module_names(index, uri);
    for (const auto& module : modules)
      for (auto& file : index.find_dependents(module))
        if (is_candidate(file)) dependents.insert(std::move(file));
    // Open documents are judged by their unsaved text: a `use` typed but not
    // yet indexed still counts.
    for (const auto& [doc_key, text] : open_documents) {
      std::string candidate = base::uri_key(doc_key);
      if (!is_candidate(candidate)) continue;
      // The rename planner serves as a detector: its edits are discarded, and having any means the
      // text names the module. One hit is enough, and the break also keeps the moved-from
      // candidate from being inserted again.
      for (const auto& module : modules)
        if (!perl::plan_module_rename_edits(text, module, "__VandrelDeleteProbe__").edits.empty()) {
          dependents.insert(std::move(candidate));
          break;
        }
    }
    for (const auto& symbol : index.file_symbols(uri)) {
      // Both spellings are looked up, such as `run` and `Acme::run`; a file found under both still
      // counts once because dependents is a set.
      std::vector<std::string_view> names;
      if (!symbol.name.empty()) names.push_back(symbol.name);
      if (symbol.qualified_name && !symbol.qualified_name->empty()) names.push_back(*symbol.qualified_name);
      for (const auto name : names)
        for (const auto& reference : index.find_references(name))
          if (std::string candidate = base::uri_key(reference.uri); is_candidate(candidate))
            dependents.insert(std::move(candidate));
    }
    if (dependents.empty()) continue;
    spdlog::warn("[vandrel::runtime::workspace] Safe delete detected dependent workspace files uri={} "
                 "dependent_file_count={}",
                 uri, dependents.size());
    DeleteWarning w{workspace::short_uri(uri), dependents.size(), {}};
    // The set is ordered, so the preview takes its first three keys while count keeps the full
    // size: five dependents give count 5 and three names.
    for (const auto& d : dependents) {
      if (w.preview.size() == 3) break;
      w.preview.push_back(workspace::short_uri(d));
    }
    warnings.push_back(std::move(w));
  }
  return warnings;
}

std::optional<std::string> delete_warning_message(const std::vector<DeleteWarning>& warnings) {
  if (warnings.empty()) return std::nullopt;
  // This counts deleted files, not dependents: two warnings with counts 4 and 1 read as 2 files.
  if (warnings.size() > 1)
    return "Safe delete warning: " + std::to_string(warnings.size()) +
           " files have dependent workspace files. Delete may break callers.";
  const auto& w = warnings.front();
  std::string example;
  if (!w.preview.empty()) {
    std::string names;
    for (const auto& p : w.preview) names += (names.empty() ? "" : ", ") + p;
    example = " Example dependents: " + names + ".";
  }
  return "Safe delete warning: '" + w.name + "' has " + std::to_string(w.count) +
         " dependent workspace file(s). Delete may break callers." + example;
}

} // namespace vandrel::ide::references
