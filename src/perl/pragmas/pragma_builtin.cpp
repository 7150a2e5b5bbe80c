// Builtin imports of a `PragmaState`.
#include "perl/pragmas/pragma_builtin.hpp"

#include "perl/pragmas/pragma_args.hpp"
#include "perl/pragmas/pragma_state.hpp"

#include <algorithm>
#include <vector>

namespace vandrel::perl {

void apply_builtin_imports(PragmaState& state, std::span<const std::string> args) {
  for (const std::string& arg : args)
    for (std::string& name : builtin_import_names(arg))
      if (!state.has_builtin_import(name)) state.builtin_imports.push_back(std::move(name));
}

void remove_builtin_imports(PragmaState& state, std::span<const std::string> args) {
  // Only a missing argument list clears everything. An argument that yields no name, such as `''`,
  // removes nothing.
  if (args.empty()) {
    state.builtin_imports.clear();
    return;
  }
  std::vector<std::string> names;
  for (const std::string& arg : args)
    for (std::string& name : builtin_import_names(arg)) names.push_back(std::move(name));
  std::erase_if(state.builtin_imports, [&](const std::string& import) {
    return std::find(names.begin(), names.end(), import) != names.end();
  });
}

} // namespace vandrel::perl
