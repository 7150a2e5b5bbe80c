// What other files of the workspace declare, for the word being typed, with
// the `use` line that makes a call work. A name goes in bare only where Perl
// will find it bare: the document imports it, it is the document's own
// package's, or it is a default export of a module the new `use` line loads;
// everything else goes in qualified.
#include "ide/completion/sources.hpp"
#include "ide/completion/sources/packages/auto_import.hpp"
#include "ide/completion/sources/packages/package_models.hpp"
#include "ide/completion/sources/packages/reachability.hpp"
#include "ide/completion/sources/packages/workspace_search.hpp"
#include "workspace/index/workspace_index.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace vandrel::ide::completion {

namespace {

struct WorkspaceCallInsertion {
  std::string text;
  std::vector<AdditionalEdit> edits;
};

class WorkspaceInsertionPlanner {
public:
  WorkspaceInsertionPlanner(std::string_view document, const CompletionContext& context,
                            const workspace::WorkspaceIndex& index, const ImportMap& imports)
      : context_(context), index_(index), imports_(imports), head_(document) {}

  WorkspaceCallInsertion plan(const workspace::WorkspaceSymbol& symbol) {
    if (!symbol.container_name || symbol.container_name->empty()) return {symbol.name, {}};
    const std::string& module = *symbol.container_name;
    if (module == context_.current_package) return {symbol.name, {}};
    const auto imported = imports_.find(module);
    if (imported != imports_.end() && imported->second.contains(symbol.name)) return {symbol.name, {}};
    const std::string qualified = symbol.qualified_name ? *symbol.qualified_name : module + "::" + symbol.name;
    if (module == "main") return {qualified, {}};
    const bool loaded = head_.loads(module);
    const bool imports_defaults = imported != imports_.end() && imported->second.empty();
    // A loaded module that does not import its defaults is named in full
    // whatever it exports: its export lists (a parse of its file) are not read.
    if (loaded && !imports_defaults) return {qualified, {}};
    const bool default_export = is_default_export(module, symbol.name);
    if (default_export) {
      // `use M;` with no list imports the defaults.
      if (!loaded) return {symbol.name, head_.edits(module, context_.current_package)};
      if (imports_defaults) return {symbol.name, {}};
    }
    return {qualified, loaded ? std::vector<AdditionalEdit>{}
                              : head_.edits(module, context_.current_package)};
  }

private:
  bool is_default_export(const std::string& module, std::string_view name) {
    auto it = defaults_.find(module);
    if (it == defaults_.end()) {
      std::vector<std::string> names;
      if (auto model = package_model_summary(index_, module)) names = std::move(model->default_exports);
      it = defaults_.emplace(module, std::move(names)).first;
    }
    return std::find(it->second.begin(), it->second.end(), name) != it->second.end();
  }

  const CompletionContext& context_;
  const workspace::WorkspaceIndex& index_;
  const ImportMap& imports_;
  AutoImportPlan head_;
  std::map<std::string, std::vector<std::string>, std::less<>> defaults_;
};

// Whether a package name, or one of its parts after a "::", starts with
// `word` (bytes, case kept): "S" reaches IO::Socket, never Encode.
bool package_part_starts_with(std::string_view name, std::string_view word) {
  if (name.starts_with(word)) return true;
  for (std::size_t at = name.find("::"); at != std::string_view::npos; at = name.find("::", at + 2))
    if (name.substr(at + 2).starts_with(word)) return true;
  return false;
}

} // namespace

std::shared_ptr<const WorkspaceSearch>
add_workspace_symbol_completions(CompletionItems& items, const CompletionContext& context, std::string_view text,
                                 const workspace::WorkspaceIndex* workspace_index, const ImportMap& import_map,
                                 std::size_t merge_cap) {
  if (!workspace_index || context.prefix.empty() || !workspace_index->has_symbols()) return nullptr;
  const std::string_view prefix = context.prefix;
  const auto range = std::pair{context.prefix_start, context.position};
  WorkspaceInsertionPlanner planner(text, context, *workspace_index, import_map);
  // A sigil prefix ($Foo) names a package variable by its qualified name,
  // which the index stores without the sigil: search for the rest, and let
  // the variable's label decide.
  const bool sigil_prefix = prefix[0] == '$' || prefix[0] == '@' || prefix[0] == '%';
  const std::string_view query = sigil_prefix && prefix.size() > 1 ? prefix.substr(1) : prefix;
  auto search = std::make_shared<WorkspaceSearch>();
  search->index = workspace_index;
  search->query = std::string(query);
  // Only the names this source can offer are copied out of the index: a
  // name that starts with the word, a package also by one of its parts.
  const auto engine_keeps = [&](std::string_view name, std::uint8_t kind) {
    if (kind <= 2) return sigil_prefix;
    if (kind >= 3 && kind <= 5) return package_part_starts_with(name, prefix);
    return (kind == 6 || kind == 7 || kind == 9 || kind == 11) && name.starts_with(prefix);
  };
  // An unqualified word: the workspace merge asks the same query with its
  // own test, so its candidates are kept too and marked, and one scan of
  // the index serves both.
  search->holds_merge = !sigil_prefix;
  search->partial = true;
  // A one-letter word lists every built-in: the merge is then full before
  // it starts, and copying its candidates (most packages of a large
  // workspace hold a part with that letter) would be wasted.
  if (search->holds_merge && items.size() >= merge_cap) {
    std::unordered_set<std::string_view> labels;
    for (const auto& item : items) {
      if (!item.label.empty()) labels.insert(item.label);
      if (labels.size() >= merge_cap) break;
    }
    search->merge_any_only = labels.size() >= merge_cap;
  }
  const bool keep_for_merge = search->holds_merge && !search->merge_any_only;
  // Kept with the search: the workspace merge reads the same text's.
  search->text_hash = std::hash<std::string_view>{}(text);
  search->loaded = std::make_shared<const LoadedFiles>(text, workspace_index);
  search->named = std::make_shared<const NamedPackages>(text);
  const LoadedFiles& loaded = *search->loaded;
  const NamedPackages& named = *search->named;
  // Of another file's names only what perl would find from here; a sub,
  // constant or package of a module the document neither loads nor names
  // would not be defined when the line runs. The reach of this source's
  // names is its order in ranking.
  const auto offered_reach = [&](const workspace::SymbolInPlace& symbol) -> std::optional<PackageReach> {
    const std::string_view name = symbol.name();
    const std::uint8_t kind = symbol.kind();
    if (!engine_keeps(name, kind)) return std::nullopt; // kept for the merge alone
    if (!reachable_from_other_file(symbol, loaded)) return std::nullopt;
    const bool variable = kind <= 2;
    if (!name.starts_with(prefix) && !(sigil_prefix && variable)) {
      const auto qualified = symbol.qualified_name();
      if (!qualified || qualified->find(prefix) == std::string::npos) return std::nullopt;
    }
    const auto container = symbol.container_name();
    if (variable || (container && *container == "main")) return PackageReach::Named;
    const auto imported = container ? import_map.find(*container) : import_map.end();
    const PackageReach reach = package_reach(symbol, context.current_package,
                                             imported != import_map.end() && imported->second.contains(name), loaded,
                                             named);
    if (reach == PackageReach::Unreached) return std::nullopt;
    return reach;
  };
  // What the merge, reading this search, would pass over whatever else it
  // finds: a name unreachable from here, and another package's sub,
  // constant or package of a module the document neither loads nor names
  // (after `use`/`require` a package goes by its name alone).
  const bool module_context = merge_module_context(text, context.position);
  const auto merge_reaches = [&](const workspace::SymbolInPlace& symbol) {
    if (!reachable_from_other_file(symbol, loaded)) return false;
    if (symbol.kind() <= 2 || (module_context && symbol.kind() <= 5)) return true;
    const auto container = symbol.container_name();
    if (container && *container == "main") return true;
    return package_reach(symbol, context.current_package, false, loaded, named) != PackageReach::Unreached;
  };
  // Each symbol is weighed where the index keeps it: one letter is held by
  // most of a large workspace's names, and only the few either reader
  // offers are copied out.
  std::vector<std::pair<PackageReach, std::size_t>> offered;
  const auto keep = [&](std::string_view name, std::uint8_t kind) {
    return engine_keeps(name, kind) || (keep_for_merge && merge_may_offer(name, kind, query));
  };
  const auto visit = [&](const workspace::SymbolInPlace& symbol) {
    const auto reach = offered_reach(symbol);
    const bool for_merge =
        keep_for_merge && merge_may_offer(symbol.name(), symbol.kind(), query) && merge_reaches(symbol);
    if (!reach && !for_merge) return;
    if (reach) offered.emplace_back(*reach, search->symbols.size());
    search->symbols.push_back(symbol.copy());
  };
  // Neither reader takes a name of a package the document neither is in,
  // imports from, nor names, unless its file is loaded: only the files
  // holding such names are read. A package variable and a module name
  // after `use` are offered from any file.
  if (!sigil_prefix && !module_context) {
    workspace::WorkspaceIndex::WordScope scope;
    if (context.current_package != "main") scope.packages.push_back(context.current_package);
    for (const auto& entry : import_map) scope.packages.push_back(entry.first);
    for (const auto& package : named.all()) scope.packages.push_back(package);
    scope.loaded = [&](std::string_view uri) { return loaded.loads(uri); };
    scope.loaded_files = loaded.exact_files();
    workspace_index->visit_symbols_by_word(query, false, scope, keep, visit);
  } else {
    workspace_index->visit_symbols_by_word(query, sigil_prefix, keep, visit);
  }
  std::vector<ReachedSymbol> kept;
  kept.reserve(offered.size());
  for (const auto& [reach, at] : offered) kept.emplace_back(reach, &search->symbols[at]);
  // Same-named items keep one survivor in ranking: the one perl finds first.
  sort_reached(kept);
  for (const auto& entry : kept) {
    const workspace::WorkspaceSymbol& symbol = *entry.second;
    CompletionItem item;
    item.text_edit_range = range;
    item.documentation = symbol.documentation;
    const std::string container = symbol.container_name.value_or("");
    switch (symbol.kind) {
    case 3:
      item.label = symbol.name;
      item.kind = CompletionKind::Module;
      item.detail = "package";
      item.insert_text = symbol.name;
      item.filter_text = symbol.name;
      item.sort_text = "4_" + symbol.name;
      item.commit_characters = std::vector<std::string>{":", ";"};
      break;
    case 6:
    case 7:
    case 9:
    case 11: {
      const bool callable = symbol.kind == 6 || symbol.kind == 7;
      item.label = symbol.kind == 9 || symbol.kind == 11 ? symbol.name : symbol.qualified_name.value_or(symbol.name);
      item.kind = symbol.kind == 9 ? CompletionKind::Constant : CompletionKind::Function;
      if (callable) {
        const auto imported = import_map.find(container);
        std::string sort_prefix = "4_";
        if (imported != import_map.end() && imported->second.contains(symbol.name)) {
          item.detail = "imported from " + container;
          sort_prefix = "2_";
        } else if (imported != import_map.end() && imported->second.empty()) {
          item.detail = "not imported";
          sort_prefix = "5_";
        } else {
          item.detail = container.empty() ? std::string("workspace") : container;
        }
        item.sort_text = sort_prefix + item.label;
      } else if (symbol.kind == 9) {
        item.detail = container.empty() ? std::string("workspace") : container;
        item.sort_text = "4_" + item.label;
      } else {
        item.detail = "exported";
        item.sort_text = "2_" + item.label;
      }
      auto insertion = planner.plan(symbol);
      item.insert_text = std::move(insertion.text);
      item.additional_edits = std::move(insertion.edits);
      item.filter_text = item.label;
      if (symbol.kind != 9) item.declaring_uri = symbol.uri;
      break;
    }
    case 0:
    case 1:
    case 2: {
      const char sigil = symbol.kind == 0 ? '$' : symbol.kind == 1 ? '@' : '%';
      std::string_view base = symbol.qualified_name ? std::string_view(*symbol.qualified_name) : symbol.name;
      if (!base.empty() && (base[0] == '$' || base[0] == '@' || base[0] == '%')) base.remove_prefix(1);
      std::string label(1, sigil);
      label += base;
      if (!std::string_view(label).starts_with(prefix)) continue;
      item.label = label;
      item.kind = CompletionKind::Variable;
      item.detail = container.empty() ? std::string("workspace") : container;
      item.insert_text = label;
      item.filter_text = label;
      item.sort_text = "4_" + label;
      break;
    }
    default: continue;
    }
    items.push_back(std::move(item));
  }
  return search;
}

} // namespace vandrel::ide::completion
