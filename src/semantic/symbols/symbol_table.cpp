// The symbol table's few mutations and its scoped lookup.
#include "semantic/symbols/symbol_table.hpp"

#include <algorithm>
#include <utility>

namespace vandrel::semantic {

// Builds the scope tree and the name tables as a walk proceeds, and answers scoped lookups over
// them. The constructor seeds file scope 0; `push_scope` and `pop_scope` then move `scope_stack`,
// while each scope's record stays in `scopes`. `next_scope_id` starts at 1 because `ScopeMap`
// accepts only the id equal to its size, so the counter and the map must advance together.
// `find_symbol` climbs from a scope through its parents, and `ScopeMap::splice` swaps a run of
// scopes in place.
SymbolTable::SymbolTable() {
  scopes.emplace(0, Scope{.id = 0, .parent = std::nullopt, .kind = ScopeKind::File, .location = {0, 0}});
  scope_stack.push_back(0);
}

void SymbolTable::add_symbol(Symbol symbol) {
  if (symbol.name.empty()) return;
  // One hash of the name, new or not: a table is rebuilt on every keystroke.
  symbols.try_emplace(symbol.name).first->second.push_back(std::move(symbol));
}

void SymbolTable::add_reference(SymbolReference reference) {
  if (reference.name.empty()) return;
  references.try_emplace(reference.name).first->second.push_back(std::move(reference));
}

void SymbolTable::push_scope(ScopeKind kind, std::size_t start, std::size_t end) {
  const ScopeId id = next_scope_id++;
  // The parent is read before the new id goes on the stack; pushed first, the scope would be its
  // own parent and `find_symbol` would never get out of it.
  scopes.emplace(id, Scope{.id = id, .parent = current_scope_id(), .kind = kind, .location = {start, end}});
  scope_stack.push_back(id);
}

void SymbolTable::pop_scope() {
  if (!scope_stack.empty()) scope_stack.pop_back();
}

void ScopeMap::splice(ScopeId first, ScopeId last, const std::vector<Scope>& replacement, std::ptrdiff_t shift) {
  // The run is half-open, `[first, last)`: with `first == last` nothing is replaced and the new
  // scopes go in at `first`.
  if (first > last || last > entries_.size()) return;
  const auto moved = [](std::size_t at, std::ptrdiff_t by) { return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + by); };
  const std::size_t replaced = last - first;
  const std::ptrdiff_t by = static_cast<std::ptrdiff_t>(replacement.size()) - static_cast<std::ptrdiff_t>(replaced);
  // Changed where they are: the scopes after them stay in place unless the
  // count changes, and are not copied out and back.
  const std::size_t common = std::min(replaced, replacement.size());
  const auto at = [&](std::size_t i) { return entries_.begin() + static_cast<std::ptrdiff_t>(i); };
  for (std::size_t k = 0; k < common; ++k) entries_[first + k] = value_type(replacement[k].id, replacement[k]);
  if (replacement.size() > replaced) {
    std::vector<value_type> extra;
    extra.reserve(replacement.size() - common);
    for (std::size_t k = common; k < replacement.size(); ++k) extra.emplace_back(replacement[k].id, replacement[k]);
    entries_.insert(at(first + common), extra.begin(), extra.end());
  } else if (replaced > replacement.size()) {
    entries_.erase(at(first + common), at(last));
  }
  if (by == 0 && shift == 0) return;
  // With scopes 0 to 4, replacing 1 and 2 by three scopes gives `by` = 1: old scope 3 now sits at
  // position 4 and takes id 4, a parent of 3 becomes 4, and a parent of 0 stays.
  for (std::size_t i = first + replacement.size(); i < entries_.size(); ++i) {
    auto& [id, scope] = entries_[i];
    scope.id = moved(scope.id, by);
    if (scope.parent && *scope.parent >= last) scope.parent = moved(*scope.parent, by);
    scope.location = {moved(scope.location.start, shift), moved(scope.location.end, shift)};
    id = scope.id;
  }
}

ScopeId SymbolTable::current_scope_id() const { return scope_stack.empty() ? 0 : scope_stack.back(); }

// The pointers lead into the vectors held by `symbols`, so a later `add_symbol` of the same name
// may leave them dangling.
std::vector<const Symbol*> SymbolTable::find_symbol(std::string_view name, ScopeId scope_id, SymbolKind kind) const {
  std::vector<const Symbol*> found;
  const auto named = symbols.find(name);
  if (named == symbols.end()) return found;
  std::optional<ScopeId> current = scope_id;
  while (current) {
    const auto scope = scopes.find(*current);
    if (scope == scopes.end()) break;
    for (const Symbol& symbol : named->second)
      if (symbol.scope_id == *current && symbol.kind == kind) found.push_back(&symbol);
    // `our` names a package variable: it is visible from every scope of
    // the file, not only below its declaration.
    if (scope->second.kind != ScopeKind::Package)
      for (const Symbol& symbol : named->second)
        if (symbol.declaration == "our" && symbol.kind == kind) found.push_back(&symbol);
    current = scope->second.parent;
  }
  return found;
}

} // namespace vandrel::semantic
