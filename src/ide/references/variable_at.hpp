// The variable at a byte offset, as the occurrence features (highlights,
// references) find it in a document's symbol table. Pure.
#pragma once

#include "semantic/symbols/symbol_table.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vandrel::ide::references {

// A variable as written at `at`: the kind it names (`$x[0]` and `$#x` are
// `@x`'s, `$x{k}` and `@x{...}` `%x`'s, `$$x[0]` is `$x`'s) and where its
// name is, `Pkg::` included. None when no variable starts there or its
// spelling is unclear (`${x}[0]`). In code a subscript may stand after
// blanks, line ends and comments (`$x\n  {a}` is `%x`'s); in a string's or a
// pattern's text only at once (`"$x {a}"` is `$x`), and never after braces
// (`"${x}[0]"` is `$x`).
struct WrittenVariable {
  semantic::SymbolKind kind;
  std::size_t name_start, name_end;
};
enum class WrittenIn : std::uint8_t { Code, Text };
// Past the blanks, line ends and comments code lets stand before a
// subscript, from `at`.
std::size_t past_code_blanks(std::string_view text, std::size_t at);
// Whether the `*` at `star` in code stands where a term starts, so that
// `*$f{HASH}` is the glob `*{$f}`'s slot (`$a *$f{k}` multiplies by an
// element): read from what precedes it.
bool glob_star_at(std::string_view text, std::size_t star);
std::optional<WrittenVariable> written_variable(std::string_view text, std::size_t at, WrittenIn where);
inline std::optional<WrittenVariable> written_variable(std::string_view text, const semantic::SymbolReference& r) {
  return written_variable(text, r.location.start, r.in_text ? WrittenIn::Text : WrittenIn::Code);
}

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
