// Method resolution orders and the inherited-method queries. Perl looks a
// method up along the whole order (class first) before UNIVERSAL, and only
// then looks for AUTOLOAD along the same order; the queries follow it.
#include "semantic/model/semantic_analyzer.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace vandrel::semantic::model {

using classes::ClassModel;

namespace {

// Depth cap shared by both recursive walks below. At the cap dfs_walk adds nothing more and
// linearize answers with the bare name, so a very long parent chain costs a bounded amount of call
// stack.
constexpr std::size_t kMaxMroDepth = 1024;

// The match is exact and case-sensitive: `can` passes, `Can` and `import` do not.
bool is_universal_method(std::string_view m) { return m == "VERSION" || m == "DOES" || m == "can" || m == "isa"; }

// Linear scan where the first match wins, so when a merged class defines a method twice the
// earlier section's definition is returned. The pointer aims into `model.methods`; it is good
// while that vector lives unchanged, which is why callers hold the models map in a local and copy
// out just the span.
const classes::MethodInfo* find_method(const ClassModel& model, std::string_view name) {
  for (const auto& m : model.methods)
    if (m.name == name) return &m;
  return nullptr;
}

// Preorder walk: a parent is appended before its own parents are visited, and `visited` is shared
// by the whole walk, so a shared ancestor keeps its first place. With D(B, C), B(A) and C(A) the
// order is B, A, C. `name` itself is not appended here.
void dfs_walk(std::string_view name, const ModelsByName& models, std::unordered_set<std::string>& visited,
              std::vector<std::string>& out, std::size_t depth) {
  if (depth >= kMaxMroDepth || models.empty()) return;
  const auto it = models.find(std::string(name));
  // A parent without a model has already been listed by the calling level; it just adds no
  // ancestors of its own.
  if (it == models.end()) return;
  for (const std::string& parent : it->second.parents) {
    // Marking the parent before descending is also what ends a cycle: a name met again is skipped
    // and not entered a second time.
    if (!visited.insert(parent).second) continue;
    out.push_back(parent);
    dfs_walk(parent, models, visited, out, depth + 1);
  }
}

// `path` holds the names on the current chain of recursion: each parent
// sees only its own chain, as if it had a copy of the set.
std::vector<std::string> linearize(const std::string& name, const ModelsByName& models,
                                   std::unordered_set<std::string>& path, std::size_t depth) {
  if (depth >= kMaxMroDepth) return {name};
  // The name is already on the current chain, so this is a cycle and it contributes an empty
  // sequence. The guard below is created after this test, so the outer call's entry in `path` is
  // not erased by the failed insert.
  if (!path.insert(name).second) return {};
  // Takes the name off the chain on every return below. Without it the second branch of a diamond
  // would see the shared ancestor as a cycle and lose it from its sequence. It keeps references,
  // so `name` must outlive the call.
  struct Leave {
    std::unordered_set<std::string>& path;
    const std::string& name;
    ~Leave() { path.erase(name); }
  } leave{path, name};
  const auto it = models.find(name);
  if (it == models.end() || it->second.parents.empty()) return {name};
  if (it->second.parents.size() == 1) {
    // One parent: the merge of its linearisation (which starts with the
    // parent, or is empty on a cycle) and [parent] keeps that order, minus
    // this class where a cycle brought it back.
    const std::string& parent = it->second.parents.front();
    // Traced on a cycle A(B), B(A): the inner call for A returns empty, so B's level restores A
    // and answers B, A. Back at A's level the list is B, A; A is erased and put in front, giving
    // A, B.
    std::vector<std::string> lin = linearize(parent, models, path, depth + 1);
    if (lin.empty()) lin.push_back(parent);
    std::erase(lin, name);
    lin.insert(lin.begin(), name);
    return lin;
  }
  // The merge input is one linearisation per parent plus the direct parent list as the last
  // sequence. That last one keeps the declared order of the parents even where their own
  // linearisations say nothing about it.
  std::vector<std::vector<std::string>> seqs;
  for (const std::string& parent : it->second.parents) seqs.push_back(linearize(parent, models, path, depth + 1));
  seqs.push_back(it->second.parents);
  std::vector<std::string> result{name};
  // Starts with the class itself, so a cycle that brings it back through a parent cannot list it
  // twice.
  std::unordered_set<std::string> in_result{name};
  // How often each name occurs in some sequence's tail; a head leaves its
  // sequence's tail when the element before it is taken. Each sequence is
  // consumed from `pos` on, so the merge is linear in the input.
  std::unordered_map<std::string, std::size_t> tail_count;
  std::vector<std::size_t> pos(seqs.size(), 0);
  // Counting starts at index 1 because index 0 is the head. For D(B, C) with a common parent A the
  // sequences are [B, A], [C, A] and [B, C], so A counts 2 and C counts 1.
  for (const auto& seq : seqs)
    for (std::size_t i = 1; i < seq.size(); ++i) ++tail_count[seq[i]];
  for (;;) {
    const std::string* candidate = nullptr;
    bool any_left = false;
    // The scan restarts at the first sequence each round and takes the first head that sits in no
    // tail. In the D example B goes first; A is then still in the tail of [C, A], so C is taken
    // before it, and the result is D, B, C, A.
    for (std::size_t k = 0; k < seqs.size(); ++k) {
      if (pos[k] >= seqs[k].size()) continue;
      any_left = true;
      const std::string& head = seqs[k][pos[k]];
      const auto it = tail_count.find(head);
      if (it == tail_count.end() || it->second == 0) {
        candidate = &head;
        break;
      }
    }
    if (!any_left) break;
    // Elements are left but each head is still in some tail. This happens when P lists A before B
    // and Q lists B before A: after P and Q are taken, the heads A and B block each other.
    if (!candidate) {
      // Inconsistent hierarchy: the remaining heads, in order, and stop.
      for (std::size_t k = 0; k < seqs.size(); ++k)
        if (pos[k] < seqs[k].size() && in_result.insert(seqs[k][pos[k]]).second) result.push_back(seqs[k][pos[k]]);
      break;
    }
    const std::string chosen = *candidate;
    if (in_result.insert(chosen).second) result.push_back(chosen);
    // Advance every sequence that had the chosen name at its head. The element that becomes the
    // new head leaves the tail, so its count drops; without that it could never be chosen. At
    // least one position moves per round, so the loop ends.
    for (std::size_t k = 0; k < seqs.size(); ++k) {
      if (pos[k] >= seqs[k].size() || seqs[k][pos[k]] != chosen) continue;
      ++pos[k];
      if (pos[k] < seqs[k].size()) --tail_count[seqs[k][pos[k]]];
    }
  }
  return result;
}

} // namespace

// Builds a fresh map on every call, so a query should call it once and keep the result for as long
// as it uses pointers into it.
ModelsByName SemanticAnalyzer::models_by_name() const { return models_by_name(class_models); }

ModelsByName SemanticAnalyzer::models_by_name(const std::vector<ClassModel>& class_models) {
  // The sections of a re-opened package make one class: parents (each
  // once, in order), methods in file order, C3 when any section asked.
  ModelsByName out;
  for (const ClassModel& model : class_models) {
    // try_emplace leaves an existing entry alone, so `fresh` is false for a later section of the
    // same package, which is then merged into the copy made from the first.
    auto [it, fresh] = out.try_emplace(model.name, model);
    if (fresh) continue;
    ClassModel& merged = it->second;
    // Sections with parents [A, B] and [B, C] merge to [A, B, C]. The order matters because both
    // resolution orders follow it.
    for (const auto& p : model.parents)
      if (std::find(merged.parents.begin(), merged.parents.end(), p) == merged.parents.end()) merged.parents.push_back(p);
    for (const auto& m : model.methods) merged.methods.push_back(m);
    for (const auto& r : model.roles) merged.roles.push_back(r);
    for (const auto& a : model.attributes) merged.attributes.push_back(a);
    merged.uses_c3 = merged.uses_c3 || model.uses_c3;
    // The last section that names a framework decides; a section without one does not clear an
    // earlier answer.
    if (model.framework) merged.framework = model.framework;
  }
  return out;
}

// `visited` starts with the class itself, so the result holds ancestors alone, even when the
// hierarchy loops back to the class.
std::vector<std::string> SemanticAnalyzer::dfs_ancestor_order(std::string_view class_name, const ModelsByName& models) {
  std::unordered_set<std::string> visited{std::string(class_name)};
  std::vector<std::string> out;
  dfs_walk(class_name, models, visited, out, 0);
  return out;
}

// The top call starts with an empty path, so its result begins with the class. Dropping that
// element gives the same shape as dfs_ancestor_order, and order_for can return either.
std::vector<std::string> SemanticAnalyzer::c3_ancestor_order(std::string_view class_name, const ModelsByName& models) {
  std::unordered_set<std::string> path;
  auto lin = linearize(std::string(class_name), models, path, 0);
  if (!lin.empty()) lin.erase(lin.begin());
  return lin;
}

namespace {
// The flag of the class asked about decides, not those of its ancestors. A class without a model
// takes the depth-first branch and gets an empty order.
std::vector<std::string> order_for(std::string_view class_name, const ModelsByName& models) {
  const auto it = models.find(std::string(class_name));
  if (it != models.end() && it->second.uses_c3) return SemanticAnalyzer::c3_ancestor_order(class_name, models);
  return SemanticAnalyzer::dfs_ancestor_order(class_name, models);
}
} // namespace

std::optional<base::ByteSpan> SemanticAnalyzer::resolve_inherited_method_location(std::string_view class_name,
                                                                                   std::string_view method) const {
  const ModelsByName models = models_by_name();
  const auto self = models.find(std::string(class_name));
  if (self == models.end()) return std::nullopt;
  // A method of the class itself is not inherited.
  if (find_method(self->second, method)) return std::nullopt;
  const auto order = order_for(class_name, models);
  for (const auto& ancestor : order)
    if (const auto it = models.find(ancestor); it != models.end())
      if (const auto* m = find_method(it->second, method)) return m->span;
  // Reached when no ancestor has the method. The qualified name is compared because a `can` in
  // some unrelated package is listed under the same simple name.
  if (is_universal_method(method)) {
    const std::string qualified = "UNIVERSAL::" + std::string(method);
    if (const auto it = symbol_table.symbols.find(method); it != symbol_table.symbols.end())
      for (const Symbol& s : it->second)
        if (s.kind == SymbolKind::Subroutine && s.qualified_name == qualified) return s.location;
    // `sub UNIVERSAL::can` is listed under the name as written.
    if (const auto it = symbol_table.symbols.find(qualified); it != symbol_table.symbols.end())
      for (const Symbol& s : it->second)
        if (s.kind == SymbolKind::Subroutine) return s.location;
  }
  // The order leaves out the class itself, so its own AUTOLOAD has to be tried here, ahead of
  // those of its ancestors.
  if (const auto* m = find_method(self->second, "AUTOLOAD")) return m->span;
  for (const auto& ancestor : order)
    if (const auto it = models.find(ancestor); it != models.end())
      if (const auto* m = find_method(it->second, "AUTOLOAD")) return m->span;
  return std::nullopt;
}

// The method is tried before AUTOLOAD, so a caller wanting the AUTOLOAD card must already know
// that the method is absent from `model`. `requested` is the class the question was about and only
// picks between the "own" and "inherited" wording.
std::optional<HoverInfo> SemanticAnalyzer::hover_for_model_method(const ClassModel& model, std::string_view requested,
                                                                  std::string_view method) {
  if (model.methods.empty()) return std::nullopt;
  if (find_method(model, method)) {
    HoverInfo info;
    info.signature = "sub " + model.name + "::" + std::string(method);
    info.details.push_back((model.name == requested ? "Defined in " : "Inherited from ") + model.name);
    return info;
  }
  if (find_method(model, "AUTOLOAD")) {
    HoverInfo info;
    info.signature = "sub " + model.name + "::AUTOLOAD";
    info.details.push_back((model.name == requested ? "Resolved via AUTOLOAD in " : "Resolved via inherited AUTOLOAD from ") +
                           model.name);
    info.details.push_back("Requested method: " + std::string(method));
    return info;
  }
  return std::nullopt;
}

namespace {

// Tries the simple name first, where the qualified name tells packages apart, then the qualified
// name as a key, for a sub written with its package in the name.
bool table_has_sub(const SymbolTable& table, std::string_view simple, const std::string& qualified) {
  if (const auto it = table.symbols.find(simple); it != table.symbols.end())
    for (const Symbol& s : it->second)
      if (s.kind == SymbolKind::Subroutine && s.qualified_name == qualified) return true;
  const auto q = table.symbols.find(qualified);
  return q != table.symbols.end() && !q->second.empty();
}

HoverInfo universal_card(std::string_view method) {
  return HoverInfo{"sub UNIVERSAL::" + std::string(method), {"Defined in UNIVERSAL"}, std::nullopt};
}

// `package` defines `method` itself, in the package asked about (`own`) or
// one it inherits from.
HoverInfo defined_card(const std::string& package, std::string_view method, bool own) {
  return HoverInfo{"sub " + package + "::" + std::string(method), {(own ? "Defined in " : "Inherited from ") + package},
                   std::nullopt};
}

// `package`'s AUTOLOAD answers `method`.
HoverInfo autoload_card(const std::string& package, std::string_view method, bool own) {
  return HoverInfo{"sub " + package + "::AUTOLOAD",
                   {(own ? "Resolved via AUTOLOAD in " : "Resolved via inherited AUTOLOAD from ") + package,
                    "Requested method: " + std::string(method)},
                   std::nullopt};
}

} // namespace

// Answers from the symbol table alone and walks no parents. `requested` affects just the wording
// of the card.
std::optional<HoverInfo> SemanticAnalyzer::resolve_plain_package_method_hover(std::string_view package,
                                                                             std::string_view method,
                                                                             std::string_view requested) const {
  const std::string pkg(package);
  if (table_has_sub(symbol_table, method, pkg + "::" + std::string(method)))
    return defined_card(pkg, method, package == requested);
  if (table_has_sub(symbol_table, "AUTOLOAD", pkg + "::AUTOLOAD")) return autoload_card(pkg, method, package == requested);
  if (is_universal_method(method)) return universal_card(method);
  return std::nullopt;
}

std::optional<HoverInfo> SemanticAnalyzer::resolve_inherited_method_hover(std::string_view class_name,
                                                                         std::string_view method) const {
  const ModelsByName models = models_by_name();
  const auto self = models.find(std::string(class_name));
  if (self == models.end()) return resolve_plain_package_method_hover(class_name, method, class_name);

  // The chain starts with the class itself, so a method of its own gets a card here, whereas the
  // location query returns nothing for it.
  std::vector<std::string> chain{std::string(class_name)};
  for (auto& a : order_for(class_name, models)) chain.push_back(std::move(a));

  // The method itself, along the whole order.
  for (const auto& name : chain) {
    const auto it = models.find(name);
    if (it != models.end()) {
      // A name that has a model is judged by that model; the symbol table is asked only about
      // names in the chain without one.
      if (find_method(it->second, method)) return hover_for_model_method(it->second, class_name, method);
      continue;
    }
    if (table_has_sub(symbol_table, method, name + "::" + std::string(method)))
      return defined_card(name, method, name == class_name);
  }
  if (is_universal_method(method)) return universal_card(method);
  // Then AUTOLOAD, along the same order.
  for (const auto& name : chain) {
    const auto it = models.find(name);
    if (it != models.end()) {
      // The first loop has ruled out the method in every model of the chain, so
      // hover_for_model_method falls through to its AUTOLOAD card.
      if (find_method(it->second, "AUTOLOAD")) return hover_for_model_method(it->second, class_name, method);
      continue;
    }
    if (table_has_sub(symbol_table, "AUTOLOAD", name + "::AUTOLOAD")) return autoload_card(name, method, name == class_name);
  }
  return std::nullopt;
}

} // namespace vandrel::semantic::model
