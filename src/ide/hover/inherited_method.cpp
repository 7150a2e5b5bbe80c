// Inherited-method cards over the workspace's class models.
#include "ide/hover/inherited_method.hpp"

#include "semantic/model/semantic_analyzer.hpp"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace vandrel::ide::hover {

namespace {

// The prefixes frameworks put before an attribute's name for the members
// they derive: predicates, clearers, builders, writers and readers.
constexpr std::string_view kDerivedPrefixes[] = {"_has_", "has_", "_clear_", "clear_", "_build_",
                                                 "build_", "_set_", "set_", "_get_", "get_"};

receivers::ClassFacts facts_of(const InheritanceLookup& lookup) {
  return [&lookup](std::string_view name) -> std::optional<receivers::ClassRelations> {
    if (lookup.relations)
      if (auto recorded = lookup.relations(name)) return recorded;
    auto model = lookup.class_model ? lookup.class_model(name) : std::nullopt;
    if (!model) return std::nullopt;
    return receivers::ClassRelations{std::move(model->parents), std::move(model->roles), model->uses_c3};
  };
}

} // namespace

bool may_generate(std::string_view text, std::string_view member) {
  if (member.empty()) return false;
  if (text.find(member) != std::string_view::npos) return true;
  // The stems of the names Moose, Moo and Mouse derive (`lazy_build`,
  // `predicate => 1`, `clearer => 1`, `builder => 1`) and of the writer
  // naming schemes; a private attribute's keep its leading underscore
  // (`_has__x`, `_build__x`), which the stem search still finds.
  for (const std::string_view prefix : kDerivedPrefixes) {
    if (!member.starts_with(prefix) || member.size() == prefix.size()) continue;
    if (text.find(member.substr(prefix.size())) != std::string_view::npos) return true;
  }
  return false;
}

bool may_use_generating_framework(std::string_view text) {
  // A part of each module name the class models read as such a framework,
  // as a whole word (`Moose::Role`, `Class'Tiny`, `qw(Class::Accessor)`),
  // so that `MouseWheel` or `focusFollowsMouse` names none.
  const auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (const std::string_view part : {"Moose", "Moo", "Mouse", "Tiny", "Mojo", "Accessor"})
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
      const std::size_t end = at + part.size();
      if ((at == 0 || !word(text[at - 1])) && (end == text.size() || !word(text[end]))) return true;
    }
  return false;
}

std::vector<std::string> method_resolution_order(std::string_view package, const InheritanceLookup& lookup,
                                                 const base::CancelToken& cancel) {
  if (cancel.is_cancelled()) return {};
  return receivers::method_search_order(package, {}, facts_of(lookup));
}

std::string method_owner_card(std::string_view package, std::string_view method, const receivers::MethodOwner& owner) {
  if (owner.name != "AUTOLOAD" || method == "AUTOLOAD") {
    std::string card = "**Method**\n\n`sub " + owner.package + "::" + owner.name + "`\n\n";
    card += owner.package == package ? "Defined in `" : "Inherited from `";
    return card + owner.package + "`";
  }
  std::string card = "**Method**\n\n`sub " + owner.package + "::AUTOLOAD`\n\n";
  card += owner.package == package ? "Resolved via `AUTOLOAD` in `" : "Resolved via inherited `AUTOLOAD` in `";
  card += owner.package + "`\n\nRequested method: `" + std::string(method) + "`";
  return card;
}

std::optional<std::string> build_inherited_method_hover(std::string_view package, std::string_view method,
                                                        const InheritanceLookup& lookup,
                                                        const base::CancelToken& cancel, bool super) {
  if (!lookup.has_member) return std::nullopt;
  // The accessors a class's `has` generates are members too, though the
  // index lists only the subs its files spell out. Each class's are derived
  // once per card: the walk asks every class for the method, then again
  // for AUTOLOAD.
  std::unordered_map<std::string, std::unordered_set<std::string>> generated_by;
  const auto generates = [&](const std::string& name, std::string_view member) {
    auto it = generated_by.find(name);
    // A class whose file cannot spell the member is not parsed for it (an
    // ancestor's file is otherwise parsed the first time a card walks past).
    if (it == generated_by.end() && lookup.may_generate && !lookup.may_generate(name, member)) return false;
    if (it == generated_by.end()) {
      std::unordered_set<std::string> names;
      if (auto model = lookup.class_model ? lookup.class_model(name) : std::nullopt) {
        std::vector<semantic::classes::ClassModel> models;
        models.push_back(std::move(*model));
        for (auto& generated : semantic::model::derive_generated_members(models)) names.insert(std::move(generated.name));
      }
      it = generated_by.emplace(name, std::move(names)).first;
    }
    return it->second.contains(std::string(member));
  };
  const auto owner = receivers::find_method_owner(
      package, method, super, {}, facts_of(lookup),
      [&](const std::string& name, std::string_view member) {
        return lookup.has_member(name, member) || generates(name, member);
      },
      cancel);
  if (!owner) return std::nullopt;
  return method_owner_card(package, method, *owner);
}

} // namespace vandrel::ide::hover
