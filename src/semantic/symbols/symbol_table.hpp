// The per-file record of what one parsed Perl file declares and uses: every
// declaration by its unqualified name, every recorded use, and the tree of
// lexical scopes. Built in one walk by `SymbolExtractor`, then only read.
// Plain data: every location is a byte span into the file's text; no
// positions, no other files, no locks (one owner at a time).
#pragma once

#include "base/byte_span.hpp"
#include "semantic/symbols/symbol_kind.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

namespace vandrel::semantic {

using ScopeId = std::size_t;

struct Symbol {
  std::string name{}; // without sigil; never empty in a table
  std::string qualified_name{};
  SymbolKind kind = SymbolKind::ScalarVariable;
  base::ByteSpan location{};
  ScopeId scope_id = 0;
  // The declaring keyword as written ("my", "our", ...) or a synthesizer's
  // marker; absent for packages, subroutines, labels, formats and the like.
  std::optional<std::string> declaration{};
  std::optional<std::string> documentation{};
  std::vector<std::string> attributes{};

  bool operator==(const Symbol&) const = default;
};

struct SymbolReference {
  std::string name{}; // without sigil; a method call records the method name
  SymbolKind kind = SymbolKind::ScalarVariable;
  base::ByteSpan location{};
  ScopeId scope_id = 0;
  // Read from a string's, heredoc's or pattern's text, where a subscript
  // must follow the name at once (`"$x {a}"` is `$x` and text); in code
  // blanks, line ends and comments may stand between (`$x\n  {a}` is `%x`'s).
  bool in_text = false;

  bool operator==(const SymbolReference&) const = default;
};

// Hash lookups by `std::string_view` without building a string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

struct Scope {
  ScopeId id = 0;
  std::optional<ScopeId> parent{}; // absent only for the file scope
  ScopeKind kind = ScopeKind::File;
  base::ByteSpan location{};

  bool operator==(const Scope&) const = default;
};

// The scopes by id. Ids are handed out one after another from 0, so a scope
// sits at its id's position: no node to allocate and free per scope on every
// keystroke's rebuild. Reads like a map from id to scope.
class ScopeMap {
public:
  using key_type = ScopeId;
  using mapped_type = Scope;
  using value_type = std::pair<ScopeId, Scope>; // read through const iterators only
  using const_iterator = std::vector<value_type>::const_iterator;
  using iterator = const_iterator;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator find(ScopeId id) const { return id < entries_.size() ? entries_.begin() + static_cast<std::ptrdiff_t>(id) : end(); }
  bool contains(ScopeId id) const { return id < entries_.size(); }
  std::size_t count(ScopeId id) const { return contains(id) ? 1 : 0; }
  // Throws `std::out_of_range` for an unknown id, as a map's `at` does.
  const Scope& at(ScopeId id) const { return entries_.at(id).second; }
  void reserve(std::size_t count) { entries_.reserve(count); }
  // Adds `scope` as `id`, which must be the next id (`size()`); false, and
  // nothing added, for any other.
  bool emplace(ScopeId id, Scope scope) {
    if (id != entries_.size()) return false;
    entries_.emplace_back(id, std::move(scope));
    return true;
  }

  // Replaces the scopes from `first` up to `last` by `replacement`, whose
  // ids count from `first`; the scopes after them follow: their ids, and
  // parents among them, move by the change in count, their spans by
  // `shift` bytes. For a table changed in place after an edit.
  void splice(ScopeId first, ScopeId last, const std::vector<Scope>& replacement, std::ptrdiff_t shift);

  bool operator==(const ScopeMap&) const = default;

private:
  std::vector<value_type> entries_;
};

class SymbolTable {
public:
  template <class T>
  using ByName = std::unordered_map<std::string, std::vector<T>, TextHash, std::equal_to<>>;

  // Every declaration by name, in the order added; nothing is merged.
  ByName<Symbol> symbols;
  // Every use by name, in the order recorded.
  ByName<SymbolReference> references;
  // Every scope ever opened, closed ones included; 0 is the file scope.
  ScopeMap scopes;
  // The open scopes, innermost last.
  std::vector<ScopeId> scope_stack;
  std::string current_package = "main";
  ScopeId next_scope_id = 1;

  // Holds the file scope alone, with the stack at [0].
  SymbolTable();

  // Drops a symbol with an empty name; otherwise appends it.
  void add_symbol(Symbol symbol);
  // Drops a reference with an empty name; otherwise appends it.
  void add_reference(SymbolReference reference);
  // Opens a scope below the current one, with the next id.
  void push_scope(ScopeKind kind, std::size_t start, std::size_t end);
  // Closes the innermost scope (its record stays); nothing when none is open.
  void pop_scope();
  // The innermost open scope, or 0 when none is.
  ScopeId current_scope_id() const;

  // The symbols of exactly `kind` named `name` that are visible from scope
  // `scope_id`, innermost scope first: at each scope on the way out, those
  // declared in it, then (except at a package scope) every `our` symbol of
  // the file, wherever declared. Empty for an unknown scope.
  std::vector<const Symbol*> find_symbol(std::string_view name, ScopeId scope_id, SymbolKind kind) const;
};

} // namespace vandrel::semantic
