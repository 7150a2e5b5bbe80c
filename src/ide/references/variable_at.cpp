// The variable at a byte offset (see variable_at.hpp).
#include "ide/references/variable_at.hpp"

namespace vandrel::ide::references {

// Looks through the variable uses first; the one covering the offset decides the answer, null
// included when its name, scope and kind resolve to nothing. Declarations are searched only when
// no use covers it. Spans exclude their end offset.
const semantic::Symbol* variable_symbol_at(const semantic::SymbolTable& table, std::size_t offset) {
  const auto holds = [offset](const base::ByteSpan& span) { return span.start <= offset && offset < span.end; };
  for (const auto& [name, list] : table.references)
    for (const auto& r : list)
      if (semantic::is_variable(r.kind) && holds(r.location)) {
        const auto found = table.find_symbol(r.name, r.scope_id, r.kind);
        return found.empty() ? nullptr : found.front();
      }
  for (const auto& [name, list] : table.symbols)
    for (const auto& s : list)
      if (semantic::is_variable(s.kind) && holds(s.location)) return &s;
  return nullptr;
}

} // namespace vandrel::ide::references
