// What a document imports, from its syntax tree: the names each module is
// imported with (explicit import lists, `require` + `->import`) and the
// modules it loads with `use`. Unrecognised shapes are skipped silently.
#pragma once

#include <string_view>
#include <utility>

#include "ide/completion/provider.hpp"

namespace vandrel::parser {
class Node;
}

namespace vandrel::ide::completion::import_map {

void collect(const parser::Node& node, ImportMap& map);

namespace used_modules {
void walk(const parser::Node& node, UsedModules& modules);
} // namespace used_modules

// Flags of the readers: found = a non-empty word list was read; unresolved =
// it held an export tag without a known list.
struct ImportFlags {
  bool found = false;
  bool unresolved = false;
};
ImportFlags collect_import_symbols(std::string_view module, std::string_view text,
                                   std::set<std::string, std::less<>>& names);

} // namespace vandrel::ide::completion::import_map
