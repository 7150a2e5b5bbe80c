// The scope analyzer's own model of lexical scopes: per scope, the variables
// declared in it by sigil class, and whether a regex match was seen. Distinct
// from the symbol table's `Scope`: this one lives for one analysis only.
// Single-threaded; a scope is owned by the walk frame that opened it.
#pragma once

#include "semantic/scope/scope_issue.hpp"
#include "semantic/symbols/symbol_table.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vandrel::semantic::scope {

struct Variable {
  std::size_t declaration_offset = 0;
  bool is_used = false;
  bool is_initialized = false;
  bool is_our = false;
  // Made by a `use` (an import list, `use vars`): a package variable, which
  // a later `my` of the name hides without redeclaring anything.
  bool is_imported = false;
};

// 0 `$`, 1 `@`, 2 `%`, 3 `&`, 4 `*`, 5 anything else (by the first character).
std::size_t sigil_class(std::string_view sigil);
// The sigil of a class, empty for class 5.
std::string_view class_sigil(std::size_t sigil_class);

// What a walk asked of one scope while the log was attached to it: each
// name's first answer (the variable found, null when the scope does not
// declare it) and whether the variable had a value and had been used then. Later answers for
// the same name follow from the first and the walk's own steps.
struct AccessLog {
  struct Access {
    std::size_t sigil_class = 5;
    std::string name;
    Variable* variable = nullptr;
    bool was_initialized = false;
    bool was_used = false;
  };
  std::vector<Access> accesses;
  std::unordered_set<std::string, TextHash, std::equal_to<>> seen; // sigil class digit + name

  void note(std::size_t sigil_class, std::string_view name, Variable* variable);
};

class Scope {
public:
  using Map = std::unordered_map<std::string, Variable, TextHash, std::equal_to<>>;

  // `subroutine_depth` counts the subroutine bodies around the scope: a read
  // from a deeper body runs later, when the variable may hold a value.
  explicit Scope(Scope* parent, unsigned subroutine_depth = 0) : parent(parent), subroutine_depth(subroutine_depth) {}

  Scope* parent = nullptr;
  bool has_regex_match = false;
  unsigned subroutine_depth = 0;
  std::array<std::unique_ptr<Map>, 6> variables{};
  // Given: every lookup that reaches this scope is noted there.
  AccessLog* access_log = nullptr;

  // The nearest declaration of the name, with the scope that holds it.
  std::pair<Variable*, const Scope*> find(std::string_view sigil, std::string_view name);
  bool has_variable_parts(std::string_view sigil, std::string_view name) const;
  // `VariableRedeclaration` (nothing inserted) when this scope declares the
  // name already (an imported name is replaced by a declaration that is
  // not); otherwise inserts it and answers `VariableShadowing` when an
  // enclosing scope declares it.
  std::optional<ScopeIssueKind> declare_variable_parts(std::string_view sigil, std::string_view name, std::size_t offset,
                                                       bool is_our, bool is_initialized, bool is_imported = false);
  // (found, initialised); marks the nearest match used.
  std::pair<bool, bool> use_variable_parts(std::string_view sigil, std::string_view name);
  bool initialize_and_use_variable_parts(std::string_view sigil, std::string_view name);
  void initialize_variable_parts(std::string_view sigil, std::string_view name);
  // True when this scope or an enclosing one has seen a regex match.
  bool sees_regex_match() const;
};

} // namespace vandrel::semantic::scope
