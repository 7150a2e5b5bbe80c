// Definitions and references of the symbol under a position, within the file.
#include "semantic/model/semantic_analyzer.hpp"

#include <algorithm>

namespace vandrel::semantic::model {

namespace {

// An offset equal to `end` counts too, so two touching spans 3..7 and 7..9 both contain offset 7,
// and callers must be ready for several hits.
bool contains_inclusive(base::ByteSpan span, std::size_t offset) { return span.start <= offset && offset <= span.end; }

bool is_modifier_word(const std::optional<std::string>& declaration) {
  if (!declaration) return false;
  const std::string& d = *declaration;
  return d == "before" || d == "after" || d == "around" || d == "override" || d == "augment";
}

// The references of the table in a fixed order: names sorted, each list in
// recorded order, so that answers do not depend on hash-map order.
std::vector<const SymbolReference*> references_containing(const SymbolTable& table, std::size_t offset) {
  // Sorting pointers to the map's keys avoids copying the names; they stay valid because the table
  // is const here and is not changed meanwhile.
  std::vector<const std::string*> names;
  for (const auto& [name, refs] : table.references) names.push_back(&name);
  std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  std::vector<const SymbolReference*> out;
  for (const std::string* name : names)
    for (const auto& r : table.references.find(*name)->second)
      if (contains_inclusive(r.location, offset)) out.push_back(&r);
  return out;
}

// A method modifier (`before name => sub {...}`) stands for the sub it wraps.
const Symbol* definition_target(const SymbolTable& table, const Symbol& symbol) {
  // A symbol that is no modifier stands for itself. For a modifier, the first subroutine found
  // from its scope that has another location and is no modifier wins; without one, the modifier
  // itself is the answer, so the result is never null.
  if (!is_modifier_word(symbol.declaration)) return &symbol;
  for (const Symbol* s : table.find_symbol(symbol.name, symbol.scope_id, SymbolKind::Subroutine))
    if (!(s->location == symbol.location) && !is_modifier_word(s->declaration)) return s;
  return &symbol;
}

} // namespace

// The result may be the address of `symbol` itself, so the argument must outlive the use of the
// pointer.
const Symbol* SemanticAnalyzer::resolve_definition_target(const Symbol& symbol) const {
  return definition_target(symbol_table, symbol);
}

const Symbol* SemanticAnalyzer::find_definition(std::size_t offset) const {
  return find_definition_in(symbol_table, offset);
}

// References are tried before declarations: the first one at the offset that resolves decides, and
// one that finds nothing passes the turn to the next. The result points into `t`, or is null when
// neither step finds anything.
const Symbol* SemanticAnalyzer::find_definition_in(const SymbolTable& t, std::size_t offset) {
  for (const SymbolReference* r : references_containing(t, offset)) {
    std::vector<const Symbol*> found;
    // Splits at the last separator: `A::B::run` gives the qualifier `A::B` and the simple name
    // `run`.
    const std::size_t sep = r->name.rfind("::");
    if (sep != std::string::npos) {
      const std::string qualifier = r->name.substr(0, sep);
      const std::string simple = r->name.substr(sep + 2);
      if (const auto it = t.symbols.find(qualifier); it != t.symbols.end()) {
        for (const Symbol& pkg : it->second) {
          if (pkg.kind != SymbolKind::Package) continue;
          // The search scope is narrowed in steps: the package symbol's own scope, then the
          // package scope with the same location, then that scope's direct child. Taking the
          // lowest id each time keeps the choice independent of map order; with children 9 and 6,
          // scope 6 is searched.
          ScopeId lookup = pkg.scope_id;
          std::optional<ScopeId> package_scope;
          for (const auto& [id, scope] : t.scopes)
            if (scope.kind == ScopeKind::Package && scope.location == pkg.location &&
                (!package_scope || id < *package_scope))
              package_scope = id;
          if (package_scope) lookup = *package_scope;
          std::optional<ScopeId> child;
          for (const auto& [id, scope] : t.scopes)
            if (scope.parent == lookup && (!child || id < *child)) child = id;
          if (child) lookup = *child;
          for (const Symbol* s : t.find_symbol(simple, lookup, r->kind)) found.push_back(s);
        }
      } else {
        // With no symbol recorded under the qualifier, the simple name is looked up from the scope
        // of the reference instead.
        found = t.find_symbol(simple, r->scope_id, r->kind);
      }
    } else {
      found = t.find_symbol(r->name, r->scope_id, r->kind);
    }
    if (!found.empty()) return definition_target(t, *found.front());
  }
  // No reference resolved, so the tightest declaration around the offset is taken: of spans 0..50
  // and 10..20 at offset 12, the second wins. Equal lengths go to the earlier start.
  const Symbol* best = nullptr;
  for (const auto& [name, list] : t.symbols)
    for (const Symbol& s : list)
      if (contains_inclusive(s.location, offset) &&
          (!best || s.location.len() < best->location.len() ||
           (s.location.len() == best->location.len() && s.location.start < best->location.start)))
        best = &s;
  return best ? definition_target(t, *best) : nullptr;
}

std::vector<base::ByteSpan> SemanticAnalyzer::find_all_references_for_symbol(const Symbol& symbol,
                                                                            bool include_declaration) const {
  std::vector<base::ByteSpan> out;
  if (include_declaration) out.push_back(symbol.location);
  const auto it = symbol_table.references.find(symbol.name);
  if (it == symbol_table.references.end()) return out;
  const auto& scopes = symbol_table.scopes;
  for (const SymbolReference& r : it->second) {
    if (r.kind != symbol.kind) continue;
    bool passes = false;
    if (!scopes.empty()) {
      ScopeId current = r.scope_id;
      // Climbs from the reference's scope through its parents until it meets the symbol's scope.
      // The guard bounds the climb by the number of scopes, so a cycle of parents ends with the
      // reference left out.
      for (std::size_t guard = 0; guard <= scopes.size(); ++guard) {
        if (current == symbol.scope_id) {
          passes = true;
          break;
        }
        const auto s = scopes.find(current);
        if (s == scopes.end() || !s->second.parent) {
          // The chain ended without meeting the symbol's scope; only symbols of scope 0 still
          // accept the reference.
          passes = symbol.scope_id == 0;
          break;
        }
        current = *s->second.parent;
      }
    } else {
      // Without a scope table there are no parents to climb, so the scope must match exactly
      // unless the symbol is in scope 0.
      passes = r.scope_id == symbol.scope_id || symbol.scope_id == 0;
    }
    if (passes) out.push_back(r.location);
  }
  return out;
}

std::vector<base::ByteSpan> SemanticAnalyzer::find_all_references(std::size_t offset, bool include_declaration) const {
  if (const Symbol* s = find_definition(offset)) return find_all_references_for_symbol(*s, include_declaration);
  // Reached only when no definition was found. Here a qualified name is looked up whole, not
  // split, which can still find a symbol stored under its full name.
  for (const SymbolReference* r : references_containing(symbol_table, offset)) {
    const auto found = symbol_table.find_symbol(r->name, r->scope_id, r->kind);
    if (!found.empty()) return find_all_references_for_symbol(*found.front(), include_declaration);
  }
  return {};
}

} // namespace vandrel::semantic::model
