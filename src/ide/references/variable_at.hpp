// The variable at a byte offset, as the occurrence features (highlights,
// references) find it in a document's symbol table. Pure.
#pragma once

#include "semantic/symbols/symbol_table.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

namespace vandrel::ide::references {

// The variable declared or used at `offset`: a use resolves through its
// scope (an element `$x[0]` or `$#x` to `@x`, `$x{k}` to `%x`, as perl
// reads it), a declaration is its own symbol. Null when none is there.
const semantic::Symbol* variable_symbol_at(const semantic::SymbolTable& table, std::string_view text,
                                           std::size_t offset);

// The uses the table binds to `symbol`, elements and `$#x` included, in
// the table's order.
std::vector<const semantic::SymbolReference*> uses_of_variable(const semantic::SymbolTable& table,
                                                               std::string_view text, const semantic::Symbol& symbol);

} // namespace vandrel::ide::references
