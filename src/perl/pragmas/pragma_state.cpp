// Queries on a `PragmaState`.
#include "perl/pragmas/pragma_state.hpp"

#include <algorithm>

namespace vandrel::perl {

// Both queries scan a list linearly for an exact, case-sensitive match; has_feature first rewrites
// two alias names, so only the mapped name is searched for.
bool PragmaState::has_feature(std::string_view name) const {
  if (name == "postfix_deref") name = "postderef_qq";
  else if (name == "builtin") name = "module_true";
  return std::find(features.begin(), features.end(), name) != features.end();
}

bool PragmaState::has_builtin_import(std::string_view name) const {
  return std::find(builtin_imports.begin(), builtin_imports.end(), name) != builtin_imports.end();
}

} // namespace vandrel::perl
