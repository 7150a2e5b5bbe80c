// What completion needs to know of a package from the file that defines it:
// its parents and roles (for inherited members) and its export lists (for
// the right `use` line). Read from the file's class models, which are built
// once per file content and kept in a small shared cache, so a request
// never parses a file whose text it has seen before.
#pragma once

#include "semantic/classes/parent_choices.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::workspace {
class WorkspaceIndex;
}

namespace vandrel::ide::completion {

// A method a declaration makes rather than a `sub`: a Moo/Moose `has`
// accessor (its reader, writer, predicate, clearer, delegations), a
// Class::Accessor or Object::Pad field accessor.
struct GeneratedMethod {
  std::string name;
  std::string documentation;
  std::size_t start = 0; // the declaration's first byte
};

struct PackageModelSummary {
  std::vector<std::string> parents; // declaration order
  // Parents a branch picks by what loads (the class model's): `parents` is
  // the choice made when the first required module loads.
  std::vector<semantic::classes::ParentChoice> parent_choices;
  std::vector<std::string> fixed_parents;
  std::vector<std::string> roles;
  std::vector<std::string> default_exports; // @EXPORT
  std::vector<std::string> optional_exports; // @EXPORT_OK
  std::vector<GeneratedMethod> generated_methods;
  // An object framework in force (Moose, Moo, Object::Pad, ...): the
  // package then inherits or is given a constructor the file does not show.
  bool framework_constructor = false;
  std::string uri; // the defining file, when found through the index
};

// The first class model named `package` in the file the index says defines
// it (the indexed text, else the file on disk); none without a definition,
// a readable text or such a model.
std::optional<PackageModelSummary> package_model_summary(const workspace::WorkspaceIndex& index,
                                                         std::string_view package);

// Reads the summaries of the index's packages ahead of the requests that
// need them, each defining file parsed once, as `package_model_summary`
// would; a later request then finds them kept. Stops when `stop` answers
// true (asked between packages) or when the kept summaries fill the room
// the requests need; answers how many packages were read.
std::size_t warm_package_model_summaries(const workspace::WorkspaceIndex& index, const std::function<bool()>& stop);

// The summaries of every package a text declares, first model per name.
std::vector<std::pair<std::string, PackageModelSummary>> package_model_summaries_of_text(std::string_view text);

} // namespace vandrel::ide::completion
