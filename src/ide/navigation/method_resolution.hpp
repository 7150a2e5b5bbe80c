// Method lookup in Perl's order: the class, its composed roles, then its
// ancestors depth first (C3 under `use mro 'c3'`), each with its roles;
// then UNIVERSAL; AUTOLOAD only after that whole order. Classes the file
// does not model are read through `ClassFacts`: from the workspace index's
// package relations, recorded when each file was indexed, never by reading
// and parsing class files per request.
#pragma once

#include "semantic/classes/class_model.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::workspace {
class WorkspaceIndex;
}

namespace vandrel::ide::navigation {

// Parents and roles of a class declared outside the file; none when unknown.
struct ClassRelations {
  std::vector<std::string> parents;
  std::vector<std::string> roles;
  bool uses_c3 = false;
};
using ClassFacts = std::function<std::optional<ClassRelations>(std::string_view class_name)>;

// Relations as the index recorded them (none without an index, or when it
// defines no such package).
std::optional<ClassRelations> indexed_class_relations(const workspace::WorkspaceIndex* index,
                                                      std::string_view class_name);

// The packages a method call on `class_name` searches, in order, the class
// first; composed roles follow the class that composes them. UNIVERSAL is
// not included.
std::vector<std::string> method_search_order(std::string_view class_name,
                                             const std::unordered_map<std::string, semantic::classes::ClassModel>& models,
                                             const ClassFacts& outside);

} // namespace vandrel::ide::navigation
