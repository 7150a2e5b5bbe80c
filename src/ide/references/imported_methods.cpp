/*
 * Decides whether a method call on a class ends at the key's sub, at another sub of that name, or
 * at nothing known. The walk tries the class itself, then its parents depth first, and stores each
 * verdict in a memo shared by later questions. Classes that import the sub are collected along the
 * way, so that set grows with the questions asked.
 */
#include "ide/references/imported_methods.hpp"

#include "workspace/index/workspace_index.hpp"

#include <utility>

namespace vandrel::ide::references {

ImportedMethodOwners::ImportedMethodOwners(const workspace::WorkspaceIndex& index, std::string pkg, std::string name,
                                           TextOf text_of, Imports imports)
    : index_(index), pkg_(std::move(pkg)), name_(std::move(name)), text_of_(std::move(text_of)),
      imports_(std::move(imports)) {}

MethodOwner ImportedMethodOwners::owner(const std::string& cls) { return walk(cls, 0); }

MethodOwner ImportedMethodOwners::walk(const std::string& cls, int depth) {
  if (cls == pkg_) return MethodOwner::Key;
  // Deeper than any real hierarchy: a cycle the memo below did not catch.
  if (depth > 32) return MethodOwner::None;
  if (const auto known = known_.find(cls); known != known_.end()) return known->second;
  known_[cls] = MethodOwner::None; // a cycle of parents ends here
  MethodOwner found = MethodOwner::None;
  // A sub defined in the class is tested before its imports, so it wins over them.
  if (!index_.definition_candidates(cls + "::" + name_).empty()) {
    found = MethodOwner::Other;
  } else if (const auto where = index_.find_definition(cls)) {
    if (const auto text = text_of_(where->uri); text && imports_(*text)) {
      found = MethodOwner::Key;
      importing_.insert(cls);
    }
  }
  // The first parent with a verdict ends the search: an Other there hides a Key in a later parent.
  if (found == MethodOwner::None)
    if (const auto relations = index_.package_relations(cls))
      for (const auto& parent : relations->parents)
        if ((found = walk(parent, depth + 1)) != MethodOwner::None) break;
  known_[cls] = found;
  return found;
}

} // namespace vandrel::ide::references
