// Inherited-method cards over the workspace's class models.
#include "ide/hover/inherited_method.hpp"

#include "semantic/model/semantic_analyzer.hpp"

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace vandrel::ide::hover {

namespace {

// Enough for any real hierarchy; a bound on what a hostile checkout costs.
constexpr std::size_t kMaxInheritancePackages = 4096;

bool inherited_cancelled(const base::CancelToken& cancel) {
  return cancel.is_cancelled();
}

} // namespace

std::vector<std::string> method_resolution_order(std::string_view package, const InheritanceLookup& lookup,
                                                 const base::CancelToken& cancel) {
  // Gather every reachable model; a composed role is searched before the
  // parents, so it joins the front of the parent list.
  semantic::model::ModelsByName models;
  std::deque<std::string> queue{std::string(package)};
  std::unordered_set<std::string> seen{std::string(package)};
  while (!queue.empty() && models.size() < kMaxInheritancePackages) {
    if (inherited_cancelled(cancel)) return {};
    const std::string name = std::move(queue.front());
    queue.pop_front();
    auto model = lookup.class_model ? lookup.class_model(name) : std::nullopt;
    if (!model) continue;
    std::vector<std::string> ancestors = model->roles;
    for (const auto& parent : model->parents)
      if (std::find(ancestors.begin(), ancestors.end(), parent) == ancestors.end()) ancestors.push_back(parent);
    for (const auto& a : ancestors)
      if (seen.insert(a).second) queue.push_back(a);
    model->parents = std::move(ancestors);
    model->name = name;
    models.emplace(name, std::move(*model));
  }
  const auto self = models.find(std::string(package));
  const bool c3 = self != models.end() && self->second.uses_c3;
  std::vector<std::string> order{std::string(package)};
  const auto rest = c3 ? semantic::model::SemanticAnalyzer::c3_ancestor_order(package, models)
                       : semantic::model::SemanticAnalyzer::dfs_ancestor_order(package, models);
  for (const auto& name : rest)
    if (name != package) order.push_back(name);
  return order;
}

std::optional<std::string> build_inherited_method_hover(std::string_view package, std::string_view method,
                                                        const InheritanceLookup& lookup,
                                                        const base::CancelToken& cancel) {
  if (!lookup.has_member) return std::nullopt;
  const auto order = method_resolution_order(package, lookup, cancel);
  for (const auto& owner : order) {
    if (inherited_cancelled(cancel)) return std::nullopt;
    if (!lookup.has_member(owner, method)) continue;
    std::string card = "**Method**\n\n`sub " + owner + "::" + std::string(method) + "`\n\n";
    card += owner == package ? "Defined in `" : "Inherited from `";
    card += owner + "`";
    return card;
  }
  for (const auto& owner : order) {
    if (inherited_cancelled(cancel)) return std::nullopt;
    if (!lookup.has_member(owner, "AUTOLOAD")) continue;
    std::string card = "**Method**\n\n`sub " + owner + "::AUTOLOAD`\n\n";
    card += owner == package ? "Resolved via `AUTOLOAD` in `" : "Resolved via inherited `AUTOLOAD` in `";
    card += owner + "`\n\nRequested method: `" + std::string(method) + "`";
    return card;
  }
  return std::nullopt;
}

} // namespace vandrel::ide::hover
