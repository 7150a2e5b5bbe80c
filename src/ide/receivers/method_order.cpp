// Method search order and the owner of a call; see method_order.hpp.
#include "ide/receivers/method_order.hpp"

#include "base/uri_key.hpp"
#include "perl/modules/module_path.hpp"
#include "semantic/model/semantic_analyzer.hpp"
#include "semantic/symbols/symbol_kind.hpp"
#include "workspace/index/workspace_index.hpp"

#include <deque>
#include <unordered_set>

namespace vandrel::ide::receivers {

namespace {
constexpr std::size_t kMaxClassesInOrder = 512;
}

namespace {

// Whether the index's silence on a class's relations is its answer: the
// class's first declaration is in its own module file (`Name/Of/Class.pm`,
// what perl loads for it), and that file spells no inheritance the index
// may have left unread (`@ISA` built from a variable, `use parent`, `use
// base`, `extends`, an mro choice). Then no installed file of the same name
// is parsed to learn that the class has no parents.
bool has_no_relations(const workspace::WorkspaceIndex& index, std::string_view class_name) {
  const auto module_path = "/" + perl::module_name_to_path(class_name);
  for (const auto& c : index.definition_candidates(class_name)) {
    using semantic::SymbolKind;
    if (c.kind != semantic::to_byte(SymbolKind::Package) && c.kind != semantic::to_byte(SymbolKind::Class) &&
        c.kind != semantic::to_byte(SymbolKind::Role))
      continue;
    if (!c.uri.ends_with(module_path)) return false;
    const auto lines = index.document_store().lines_by_key(base::uri_key(c.uri));
    if (!lines) return false;
    const std::string_view text = lines->text();
    for (const std::string_view spelled : {"ISA", "parent", "base", "extends", "mro"})
      if (text.find(spelled) != std::string_view::npos) return false;
    return true;
  }
  return false;
}

} // namespace

std::optional<ClassRelations> indexed_class_relations(const workspace::WorkspaceIndex* index,
                                                      std::string_view class_name) {
  if (!index) return std::nullopt;
  auto found = index->package_relations(class_name);
  if (!found) {
    if (has_no_relations(*index, class_name)) return ClassRelations{};
    return std::nullopt;
  }
  return ClassRelations{std::move(found->parents), std::move(found->roles), found->uses_c3};
}

std::vector<std::string> method_search_order(std::string_view class_name,
                                             const std::unordered_map<std::string, semantic::classes::ClassModel>& models,
                                             const ClassFacts& outside) {
  return method_order(class_name, models, outside).packages;
}

MethodOrder method_order(std::string_view class_name,
                         const std::unordered_map<std::string, semantic::classes::ClassModel>& models,
                         const ClassFacts& outside) {
  // Gather the relations of every class reachable through parents and roles.
  semantic::model::ModelsByName graph;
  std::unordered_map<std::string, std::vector<std::string>> roles_of;
  std::deque<std::string> queue{std::string(class_name)};
  std::unordered_set<std::string> seen{std::string(class_name)};
  bool c3 = false;
  while (!queue.empty() && seen.size() <= kMaxClassesInOrder) {
    const std::string name = queue.front();
    queue.pop_front();
    ClassRelations rel;
    if (const auto it = models.find(name); it != models.end()) {
      rel.parents = it->second.parents;
      rel.roles = it->second.roles;
      rel.uses_c3 = it->second.uses_c3;
    } else if (outside) {
      if (auto found = outside(name)) rel = std::move(*found);
    }
    if (name == class_name) c3 = rel.uses_c3;
    semantic::classes::ClassModel node;
    node.name = name;
    node.parents = rel.parents;
    graph.emplace(name, std::move(node));
    roles_of[name] = rel.roles;
    for (const auto* list : {&rel.parents, &rel.roles})
      for (const std::string& next : *list)
        if (seen.insert(next).second) queue.push_back(next);
  }
  std::vector<std::string> lin{std::string(class_name)};
  const auto rest = c3 ? semantic::model::SemanticAnalyzer::c3_ancestor_order(class_name, graph)
                       : semantic::model::SemanticAnalyzer::dfs_ancestor_order(class_name, graph);
  lin.insert(lin.end(), rest.begin(), rest.end());

  std::vector<std::string> order;
  std::unordered_set<std::string> placed;
  // A class, then the roles it composes (and theirs), before the next class.
  const auto place = [&](const auto& self, const std::string& name, std::size_t depth) -> void {
    if (depth > 64 || !placed.insert(name).second) return;
    order.push_back(name);
    if (const auto it = roles_of.find(name); it != roles_of.end())
      for (const std::string& role : it->second) self(self, role, depth + 1);
  };
  MethodOrder result;
  for (std::size_t i = 0; i < lin.size(); ++i) {
    place(place, lin[i], 0);
    if (i == 0) result.own = order.size();
  }
  result.packages = std::move(order);
  return result;
}

std::optional<MethodOwner> find_method_owner(std::string_view class_name, std::string_view method, bool super,
                                             const std::unordered_map<std::string, semantic::classes::ClassModel>& models,
                                             const ClassFacts& outside, const DeclaresMethod& declares,
                                             const base::CancelToken& cancel) {
  if (class_name.empty() || method.empty() || !declares) return std::nullopt;
  // The class itself comes first in either order: a method it declares needs
  // no parent's relations read (an installed parent's file parsed).
  if (!super && declares(std::string(class_name), method)) return MethodOwner{std::string(class_name), std::string(method)};
  const MethodOrder order = method_order(class_name, models, outside);
  const std::size_t from = super ? std::min(order.own, order.packages.size()) : 0;
  for (std::size_t i = super ? from : 1; i < order.packages.size(); ++i) {
    if (cancel.is_cancelled()) return std::nullopt;
    if (declares(order.packages[i], method)) return MethodOwner{order.packages[i], std::string(method)};
  }
  if (declares("UNIVERSAL", method)) return MethodOwner{"UNIVERSAL", std::string(method)};
  // perl's own UNIVERSAL methods answer before any AUTOLOAD
  // (`Term::ANSIColor->VERSION` never runs its AUTOLOAD), and a missing
  // `import`/`unimport` is no call at all.
  if (method == "can" || method == "isa" || method == "DOES" || method == "VERSION")
    return MethodOwner{"UNIVERSAL", std::string(method)};
  if (method == "import" || method == "unimport") return std::nullopt;
  for (std::size_t i = from; i < order.packages.size(); ++i) {
    if (cancel.is_cancelled()) return std::nullopt;
    if (declares(order.packages[i], "AUTOLOAD")) return MethodOwner{order.packages[i], "AUTOLOAD"};
  }
  return std::nullopt;
}

} // namespace vandrel::ide::receivers
