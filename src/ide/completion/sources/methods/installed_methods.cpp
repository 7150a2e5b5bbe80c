// Methods after "->" that come from installed classes: the receiver's class
// is resolved as for the workspace's methods, its lookup order is walked
// through the document's classes, the index's and, for the rest, the
// installed files perl would load (read on demand, never run); the subs of
// each installed class in that order are offered, the nearest first.
#include "ide/completion/sources.hpp"
#include "ide/completion/sources/methods/method_text.hpp"
#include "ide/completion/sources/methods/receiver_scope.hpp"
#include "ide/receivers/method_order.hpp"
#include "workspace/index/workspace_index.hpp"
#include "workspace/installed/installed_modules.hpp"

#include <set>

namespace vandrel::ide::completion {

namespace {

// Whether the index holds a sub of the class itself: the package's members
// include the packages nested under its name (IO::Socket::SSL is listed
// under IO::Socket), which define nothing of IO::Socket's.
bool index_defines_subs_of(const workspace::WorkspaceIndex& index, std::string_view cls) {
  constexpr std::uint8_t kSub = 6, kMethod = 7;
  for (const auto& member : index.get_package_members(cls)) {
    if (member.kind != kSub && member.kind != kMethod) continue;
    if (member.container_name ? *member.container_name == cls
                              : member.qualified_name && *member.qualified_name == std::string(cls) + "::" + member.name)
      return true;
  }
  return false;
}

} // namespace

void add_installed_method_completions(CompletionItems& items, const CompletionContext& context, std::string_view text,
                                      const CompletionProvider& provider) {
  if (!provider.installed_modules) return;
  const auto [receiver_prefix, method_prefix] = split_arrow_prefix(context.prefix);
  if (receiver_prefix.empty()) return;

  const auto resolution = resolve_arrow_receiver(context, text, provider);
  if (resolution.outcome != ReceiverResolution::Outcome::Resolved) return;
  const std::string& package = resolution.package;

  std::vector<std::filesystem::path> dirs = provider.module_roots;
  dirs.insert(dirs.end(), provider.system_module_roots.begin(), provider.system_module_roots.end());
  workspace::installed::InstalledClasses installed(provider.installed_modules, [&](std::string_view module) {
    return workspace::installed::module_file_in_dirs(module, dirs);
  });

  std::unordered_map<std::string, semantic::classes::ClassModel> models;
  for (const auto& model : *provider.class_models) models.emplace(model.name, model);
  const workspace::WorkspaceIndex* index = provider.workspace_index.get();
  // Classes the document or the index defines are the other sources' to
  // offer; only what neither knows is read from installed files.
  std::set<std::string, std::less<>> from_installed;
  const auto order = receivers::method_search_order(
      package, models, [&](std::string_view cls) -> std::optional<receivers::ClassRelations> {
        if (auto known = receivers::indexed_class_relations(index, cls)) return known;
        if (index && index_defines_subs_of(*index, cls)) return std::nullopt;
        const auto found = installed.find(cls);
        if (!found) return std::nullopt;
        from_installed.emplace(cls);
        return receivers::ClassRelations{found->parents, found->package->roles, found->package->uses_c3};
      });

  std::set<std::string, std::less<>> offered;
  for (const auto& item : items) offered.insert(item.label);
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const std::string& cls = order[rank];
    if (!from_installed.contains(cls)) continue;
    const auto found = installed.find(cls);
    if (!found) continue;
    for (const auto& sub : found->package->subs) {
      if (!std::string_view(sub.name).starts_with(method_prefix) || is_perl_called_name(sub.name)) continue;
      if (!offered.insert(sub.name).second) continue;
      const bool own = cls == package;
      CompletionItem item;
      item.label = sub.name;
      item.kind = CompletionKind::Function;
      item.detail = detail_with_evidence(own ? "method from " + cls : "inherited method from " + cls,
                                         resolution.evidence);
      item.documentation = "Method `" + cls + "::" + sub.name + "` (installed module).";
      // Nearer classes first; a leading underscore marks a private helper.
      const char tier = sub.name.starts_with('_') ? '8' : own ? '2' : '4';
      item.sort_text = std::string(1, tier) + "_" + sub.name;
      set_method_insertion(item, context, text, sub.name);
      item.filter_text = sub.name;
      item.declaring_uri = found->file->uri;
      items.push_back(std::move(item));
    }
  }
}

} // namespace vandrel::ide::completion
