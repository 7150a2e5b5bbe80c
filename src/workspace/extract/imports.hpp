// The imports a file performs (`use`, `require` with its import call,
// dynamic `require` and import calls) and its `use lib` / `no lib` paths.
// Purely syntactic: no module is resolved, no other file opened. Both walks
// append to the caller's list in tree order.
#pragma once

#include "parser/parse.hpp"
#include "workspace/facts/fact_records.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vandrel::workspace::extract {

// `text` is the parsed source: an empty written list `()` shows only there.
void walk_imports(const parser::Node& root, facts::FileId file, std::string_view text,
                  std::vector<facts::ImportSpec>& out);
// The `require`s of one statement list (each with its import call in the
// next statement): what `walk_imports` lists first for a block or file
// whose statements these are, before it walks each statement.
void walk_requires(const parser::kinds::NodeList& statements, facts::FileId file, std::string_view text,
                   std::vector<facts::ImportSpec>& out);
void walk_use_lib(const parser::Node& root, facts::FileId file, std::vector<facts::UseLibFact>& out);

// The kind and symbols of a `use` statement's argument list, as the parser
// keeps its argument texts.
std::pair<facts::ImportKind, facts::ImportSymbols> classify_args(const std::vector<std::string>& args);

// The symbols of an import call's argument nodes.
facts::ImportSymbols extract_import_call_symbols(const parser::kinds::NodeList& args);

} // namespace vandrel::workspace::extract
