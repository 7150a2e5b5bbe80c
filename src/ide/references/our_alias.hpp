// Which package an unqualified package variable belongs to at a place in a
// file, as perl decides it: `our` makes a lexically scoped alias, so the
// innermost `our` in scope names the package, whatever `package` statements
// follow it. Pure; shared by the references and the rename.
#pragma once

#include "parser/parse.hpp"
#include "semantic/symbols/symbol_table.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::ide::references {

// A declaration's statement end, per declaration: callers asking about many
// sites of one file keep one across the calls.
using DeclarationEnds = std::map<const semantic::Symbol*, std::size_t>;

// The package of the variable `name` of `kind`, unqualified, at byte `at`:
// that of the innermost `our` in scope there (from the end of its
// statement to the end of its block or file); none when a `my` or `state`
// hides it; the package in effect otherwise. On a declaration's own name,
// that declaration's. `Readonly our $X` and `const our $X` count as `our`.
std::optional<std::string> variable_package_at(const semantic::SymbolTable& table, const parser::Node& tree,
                                               std::string_view text, std::size_t at, std::string_view name,
                                               semantic::SymbolKind kind, DeclarationEnds* ends = nullptr);

// Whether `text` may declare `our` of `name` with sigil `sigil` (`$`, `@`,
// `%`): a cheap test on the words, true for every file that does.
bool may_declare_our(std::string_view text, char sigil, std::string_view name);

} // namespace vandrel::ide::references
