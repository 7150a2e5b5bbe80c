// The variable at a byte offset, as the occurrence features (highlights,
// references) find it in a document's symbol table. Pure.
#pragma once

#include "semantic/symbols/symbol_table.hpp"

#include <cstddef>

namespace vandrel::ide::references {

// The variable declared or used at `offset`: a use resolves through its
// scope, a declaration is its own symbol. Null when none is there.
const semantic::Symbol* variable_symbol_at(const semantic::SymbolTable& table, std::size_t offset);

} // namespace vandrel::ide::references
