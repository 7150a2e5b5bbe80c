// The package perl gives an unqualified package variable at a place: the
// innermost `our` alias in scope, else the package in effect.
#include "ide/references/our_alias.hpp"

#include "ide/rename/lexical_rename.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"

namespace vandrel::ide::references {

using semantic::SymbolKind;

std::optional<std::string> variable_package_at(const semantic::SymbolTable& table, const parser::Node& tree,
                                               std::string_view text, std::size_t at, std::string_view name,
                                               SymbolKind kind, DeclarationEnds* ends) {
  // Callers without a cache get one for this call, so the code below can use `ends` unchecked.
  DeclarationEnds local;
  if (!ends) ends = &local;
  const semantic::Symbol* best = nullptr;
  if (const auto it = table.symbols.find(name); it != table.symbols.end())
    for (const auto& s : it->second) {
      if (!s.declaration || s.location.start > at) continue;
      // `Readonly our $X` is an `our` the table keeps as a constant.
      const bool wrapped_our = s.kind == SymbolKind::Constant &&
                               (*s.declaration == "Readonly" || *s.declaration == "const") &&
                               s.qualified_name.find("::") != std::string::npos &&
                               rename::lexical_kind(text, s) == kind;
      if (s.kind != kind && !wrapped_our) continue;
      // A `local` is passed over: it declares no name of its own here.
      if (*s.declaration != "our" && *s.declaration != "my" && *s.declaration != "state" && !wrapped_our) continue;
      const bool is_our = wrapped_our || *s.declaration == "our";
      // The declaration's own name.
      if (at < s.location.end) {
        // On the declared name itself the scope and statement-end tests do not apply, as the name
        // stands before its own statement ends.
        if (!is_our) return std::nullopt;
        return semantic::package_in_node(tree, s.location.start, "main");
      }
      // Of the declarations in scope, the one starting last wins, which is the innermost. Testing
      // this first spares the costlier checks for those that cannot win.
      if (best && s.location.start <= best->location.start) continue;
      // The end of a scope is outside it. A scope that is missing from the table or has an empty
      // span does not rule the declaration out.
      if (const auto scope = table.scopes.find(s.scope_id);
          scope != table.scopes.end() && scope->second.location.end > scope->second.location.start &&
          (at < scope->second.location.start || at >= scope->second.location.end))
        continue;
      // The statement's end needs the tree, so it is worked out once per declaration and kept
      // under the symbol's address; the table must outlive the cache.
      auto [from, fresh] = ends->try_emplace(&s, 0);
      if (fresh) from->second = rename::declaration_statement_end(tree, s.location.start, s.location.end);
      // A declaration takes effect after its statement: in `our $x = $x;` the second `$x` still
      // belongs to whatever was in scope before.
      if (at < from->second) continue;
      best = &s;
    }
  if (!best) return semantic::package_in_node(tree, at, "main");
  if (*best->declaration == "my" || *best->declaration == "state") return std::nullopt;
  // The package is read where the alias was declared, not at the use: in `package A; our $x;
  // package B; $x` the last `$x` is A's.
  return semantic::package_in_node(tree, best->location.start, "main");
}

namespace {

bool word_byte(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}

} // namespace

// Works on plain text, so a comment or string may give true; that costs the caller only a needless
// closer look.
bool may_declare_our(std::string_view text, char sigil, std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t at = text.find("our"); at != std::string_view::npos; at = text.find("our", at + 3)) {
    // Whole words only: `hour` and `ours` are passed over.
    if ((at > 0 && word_byte(text[at - 1])) || (at + 3 < text.size() && word_byte(text[at + 3]))) continue;
    // The statement's declared list: up to its end or its value.
    std::size_t end = text.find_first_of(";=", at + 3);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view list = text.substr(at + 3, end - at - 3);
    // For `our ($a, @b) = ...` the list is ` ($a, @b) `; with sigil `@` and name `b` the scan
    // lands on `@`, then compares from `b`.
    for (std::size_t s = list.find(sigil); s != std::string_view::npos; s = list.find(sigil, s + 1)) {
      std::size_t n = s + 1;
      while (n < list.size() && (list[n] == ' ' || list[n] == '\t' || list[n] == '{')) ++n;
      // The byte after the name must end it, so `$xy` is no match for `x`.
      if (list.substr(n, name.size()) == name && (n + name.size() == list.size() || !word_byte(list[n + name.size()])))
        return true;
    }
  }
  return false;
}

} // namespace vandrel::ide::references
