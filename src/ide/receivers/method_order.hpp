// Method lookup in Perl's order: the class, its composed roles, then its
// ancestors depth first (C3 under `use mro 'c3'`), each with its roles;
// then UNIVERSAL; AUTOLOAD only after that whole order. Classes the file
// does not model are read through `ClassFacts`: from the workspace index's
// package relations, recorded when each file was indexed, never by reading
// and parsing class files per request. `find_method_owner` is the one
// choice of the sub perl calls that every feature makes.
#pragma once

#include "base/cancel_token.hpp"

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

namespace vandrel::ide::receivers {

// Parents and roles of a class declared outside the file; none when unknown.
struct ClassRelations {
  std::vector<std::string> parents;
  std::vector<std::string> roles;
  bool uses_c3 = false;
};
using ClassFacts = std::function<std::optional<ClassRelations>(std::string_view class_name)>;

// Relations as the index recorded them (none without an index, or when it
// defines no such package); empty when its own module file names none.
std::optional<ClassRelations> indexed_class_relations(const workspace::WorkspaceIndex* index,
                                                      std::string_view class_name);

// The packages a method call on `class_name` searches, in order, the class
// first; composed roles follow the class that composes them. UNIVERSAL is
// not included.
std::vector<std::string> method_search_order(std::string_view class_name,
                                             const std::unordered_map<std::string, semantic::classes::ClassModel>& models,
                                             const ClassFacts& outside);

struct MethodOrder {
  std::vector<std::string> packages; // the class first
  std::size_t own = 1;               // the class and the roles it composes lead the order
};
MethodOrder method_order(std::string_view class_name,
                         const std::unordered_map<std::string, semantic::classes::ClassModel>& models,
                         const ClassFacts& outside);

// The sub perl calls for `class->method`.
struct MethodOwner {
  std::string package; // where the sub is declared
  std::string name;    // the method, or AUTOLOAD when only that answers
};

// Whether `package` itself declares a sub `name` (a real `sub`, an
// accessor, a role's method, never a `before`/`after`/`around` modifier).
using DeclaresMethod = std::function<bool(const std::string& package, std::string_view name)>;

// Perl's choice: the first package of the class's order that declares the
// method, then UNIVERSAL, then AUTOLOAD along the same order. `super`: the
// call is `SUPER::method` compiled in `class_name`, so the search starts
// after the class and the roles it composes.
std::optional<MethodOwner> find_method_owner(std::string_view class_name, std::string_view method, bool super,
                                             const std::unordered_map<std::string, semantic::classes::ClassModel>& models,
                                             const ClassFacts& outside, const DeclaresMethod& declares,
                                             const base::CancelToken& cancel = {});

} // namespace vandrel::ide::receivers
