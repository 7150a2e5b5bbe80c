// Lookups and declarations of the analyzer's scopes.
#include "semantic/scope/analysis_scope.hpp"

namespace vandrel::semantic::scope {

std::size_t sigil_class(std::string_view sigil) {
  if (sigil.empty()) return 5;
  switch (sigil.front()) {
  case '$': return 0;
  case '@': return 1;
  case '%': return 2;
  case '&': return 3;
  case '*': return 4;
  default: return 5;
  }
}

// The inverse of `sigil_class`, so the order of `kSigils` must follow that switch: `%` gives 2,
// and entry 2 is `%`.
std::string_view class_sigil(std::size_t sigil_class) {
  static constexpr std::array<std::string_view, 6> kSigils = {"$", "@", "%", "&", "*", ""};
  return sigil_class < kSigils.size() ? kSigils[sigil_class] : std::string_view();
}

void AccessLog::note(std::size_t sigil_class, std::string_view name, Variable* variable) {
  // The class fits in one digit, so `$x` gives the key `0x` and `@x` gives `1x`: equal names under
  // different sigils are logged apart.
  std::string key(1, static_cast<char>('0' + sigil_class));
  key.append(name);
  if (!seen.insert(std::move(key)).second) return;
  // The flags are copied now because the walk may change the variable behind the pointer
  // afterwards; a miss stores null with both flags false.
  accesses.push_back(
      {sigil_class, std::string(name), variable, variable && variable->is_initialized, variable && variable->is_used});
}

std::pair<Variable*, const Scope*> Scope::find(std::string_view sigil, std::string_view name) {
  const std::size_t c = sigil_class(sigil);
  for (Scope* s = this; s; s = s->parent) {
    Variable* found = nullptr;
    if (s->variables[c])
      if (auto it = s->variables[c]->find(name); it != s->variables[c]->end()) found = &it->second;
    // Misses are noted too, before moving outwards, so a log on an outer scope hears of a name
    // only when no inner scope held it.
    if (s->access_log) s->access_log->note(c, name, found);
    if (found) return {found, s};
  }
  return {nullptr, nullptr};
}

bool Scope::has_variable_parts(std::string_view sigil, std::string_view name) const {
  // The cast is needed because `find` hands out a mutable variable; this query changes no
  // variable, but an attached log still records it.
  return const_cast<Scope*>(this)->find(sigil, name).first != nullptr;
}

std::optional<ScopeIssueKind> Scope::declare_variable_parts(std::string_view sigil, std::string_view name,
                                                            std::size_t offset, bool is_our, bool is_initialized,
                                                            bool is_imported) {
  auto& map = variables[sigil_class(sigil)];
  if (!map) map = std::make_unique<Map>();
  const Variable declared{.declaration_offset = offset, .is_used = is_our, .is_initialized = is_initialized,
                          .is_our = is_our, .is_imported = is_imported};
  if (auto it = map->find(name); it != map->end()) {
    // Only a non-import over an import gets past this line; `my` over `my`, or import over import,
    // leaves the first entry as it was.
    if (!it->second.is_imported || is_imported) return ScopeIssueKind::VariableRedeclaration;
    it->second = declared;
    return std::nullopt;
  }
  std::optional<ScopeIssueKind> answer;
  // The search starts at the parent, as this scope was just found not to hold the name. Shadowing
  // is only reported: the variable is inserted all the same.
  if (parent && parent->has_variable_parts(sigil, name)) answer = ScopeIssueKind::VariableShadowing;
  map->emplace(std::string(name), declared);
  return answer;
}

std::pair<bool, bool> Scope::use_variable_parts(std::string_view sigil, std::string_view name) {
  auto [variable, owner] = find(sigil, name);
  if (!variable) return {false, false};
  variable->is_used = true;
  return {true, variable->is_initialized};
}

bool Scope::initialize_and_use_variable_parts(std::string_view sigil, std::string_view name) {
  auto [variable, owner] = find(sigil, name);
  if (!variable) return false;
  variable->is_used = true;
  variable->is_initialized = true;
  return true;
}

void Scope::initialize_variable_parts(std::string_view sigil, std::string_view name) {
  if (auto [variable, owner] = find(sigil, name); variable) variable->is_initialized = true;
}

bool Scope::sees_regex_match() const {
  for (const Scope* s = this; s; s = s->parent)
    if (s->has_regex_match) return true;
  return false;
}

} // namespace vandrel::semantic::scope
