// Export resolution of the class model: `@EXPORT`, `@EXPORT_OK` and
// `%EXPORT_TAGS` matched against the package's subroutines.
#include "semantic/classes/class_model.hpp"
#include "semantic/classes/names.hpp"

#include <unordered_set>

namespace vandrel::semantic::classes {

using parser::Node;
using namespace parser::kinds;

// Splits the names into those with a sub, paired with its span, and those without. Both lists keep
// first-seen order without duplicates: a, b, a with only a defined gives a as resolved and b as
// unresolved. One raw entry may expand to several names.
std::pair<std::vector<ResolvedExport>, std::vector<std::string>> resolve_exports(
    const std::vector<std::string>& raw, const std::unordered_map<std::string, base::ByteSpan>& subs) {
  std::vector<ResolvedExport> resolved;
  std::vector<std::string> unresolved;
  std::unordered_set<std::string> taken;
  for (const std::string& text : raw)
    for (std::string& name : expand_export_name_list(text)) {
      if (const auto it = subs.find(name); it != subs.end()) {
        // The insert copies the name into the set before it is moved from. A repeated name that
        // has a sub is dropped here and does not count as unresolved.
        if (taken.insert(name).second) resolved.push_back(ResolvedExport{std::move(name), it->second});
      } else {
        unresolved.push_back(std::move(name));
      }
    }
  dedupe_preserve_order(unresolved);
  return {std::move(resolved), std::move(unresolved)};
}

// Gathers the names of strings, identifiers, lists and comma chains, nested ones included, in
// source order. If one part is anything else the result is nullopt, so a caller never mistakes a
// partial list for the full one.
std::optional<std::vector<std::string>> collect_static_symbol_names(const Node& node) {
  if (const auto* s = node.kind.get_if<String>()) return expand_export_name_list(s->value);
  if (const auto* id = node.kind.get_if<Identifier>()) return expand_export_name_list(id->name);
  if (const auto* list = node.kind.get_if<ArrayLiteral>()) {
    std::vector<std::string> out;
    for (const Node& e : list->elements) {
      auto names = collect_static_symbol_names(e);
      if (!names) return std::nullopt;
      for (auto& n : *names) out.push_back(std::move(n));
    }
    return out;
  }
  if (node.kind.get_if<Binary>() && node.kind.get_if<Binary>()->op == ",") {
    std::vector<const Node*> operands;
    flatten_comma_expression(node, operands);
    std::vector<std::string> out;
    for (const Node* e : operands) {
      auto names = collect_static_symbol_names(*e);
      if (!names) return std::nullopt;
      for (auto& n : *names) out.push_back(std::move(n));
    }
    return out;
  }
  return std::nullopt;
}

// Used for tag keys. When the node spells several names the first one is taken, and none at all
// gives nullopt.
std::optional<std::string> collect_single_symbol_name(const Node& node) {
  auto names = collect_static_symbol_names(node);
  if (!names) return std::nullopt;
  dedupe_preserve_order(*names);
  if (names->empty()) return std::nullopt;
  return std::move(names->front());
}

void flatten_comma_expression(const Node& node, std::vector<const Node*>& out) {
  // Left-nested chains: collect the right operands walking down the left spine.
  std::vector<const Node*> rights;
  // For `a, b, c`, nested as ((a, b), c), the loop gathers c and then b and stops at a. Reading
  // the gathered operands backwards restores a, b, c. Walking the left side in a loop keeps a long
  // list from using a stack frame per element.
  const Node* n = &node;
  while (const auto* bin = n->kind.get_if<Binary>()) {
    if (bin->op != "," || !bin->left || !bin->right) break;
    rights.push_back(bin->right.get());
    n = bin->left.get();
  }
  // `n` is the leftmost operand; right operands that are themselves chains are flattened too.
  out.push_back(n);
  for (auto it = rights.rbegin(); it != rights.rend(); ++it) {
    if (const auto* bin = (*it)->kind.get_if<Binary>(); bin && bin->op == "," && bin->left && bin->right)
      flatten_comma_expression(**it, out);
    else out.push_back(*it);
  }
}

// Reduces three shapes to key and value pairs: a hash literal, a flat list taken two by two, and a
// comma chain of `=>` pairs. A pair that can't be read is skipped and the others are kept. A tag
// given twice gets both lists joined, and duplicates go at the end.
ExportTagMap collect_export_tags(const Node& initializer) {
  std::vector<std::pair<const Node*, const Node*>> pairs;
  if (const auto* hash = initializer.kind.get_if<HashLiteral>()) {
    for (const auto& [k, v] : hash->pairs) pairs.emplace_back(&k, &v);
  } else if (const auto* list = initializer.kind.get_if<ArrayLiteral>()) {
    // The bound i + 1 leaves out a last key that has no value.
    for (std::size_t i = 0; i + 1 < list->elements.size(); i += 2)
      pairs.emplace_back(&list->elements[i], &list->elements[i + 1]);
  } else if (const auto* bin = initializer.kind.get_if<Binary>(); bin && bin->op == ",") {
    std::vector<const Node*> operands;
    flatten_comma_expression(initializer, operands);
    // Operands of the chain that are not complete `=>` pairs are passed over.
    for (const Node* op : operands)
      if (const auto* fat = op->kind.get_if<Binary>(); fat && fat->op == "=>" && fat->left && fat->right)
        pairs.emplace_back(fat->left.get(), fat->right.get());
  }
  ExportTagMap map;
  for (const auto& [key, value] : pairs) {
    const auto tag = collect_single_symbol_name(*key);
    if (!tag) continue;
    auto names = collect_static_symbol_names(*value);
    // Checked before the map is indexed, so a skipped value does not leave an empty tag behind.
    if (!names || names->empty()) continue;
    auto& list = map[*tag];
    for (auto& n : *names) list.push_back(std::move(n));
  }
  for (auto& [tag, list] : map) dedupe_preserve_order(list);
  return map;
}

// Appends without removing duplicates, which resolve_exports does later for each tag.
void merge_export_tags(ExportTagMap& target, ExportTagMap source) {
  for (auto& [tag, list] : source) {
    auto& into = target[tag];
    for (auto& n : list) into.push_back(std::move(n));
  }
}

// Resolves both arrays and each tag against the package's methods. The calls share no set, so a
// name may appear in export_, in export_ok and under tags at once. The names that matched nothing
// are pooled in one unresolved list.
ExporterMetadata assemble_exporter_metadata(const std::vector<MethodInfo>& methods,
                                            const std::vector<std::string>& export_list,
                                            const std::vector<std::string>& export_ok_list, ExportTagMap& tags) {
  std::unordered_map<std::string, base::ByteSpan> subs;
  // When methods share a name, the span of the last one is used.
  for (const MethodInfo& m : methods) subs[m.name] = m.span;
  ExporterMetadata meta;
  auto [exp, exp_unresolved] = resolve_exports(export_list, subs);
  auto [ok, ok_unresolved] = resolve_exports(export_ok_list, subs);
  meta.export_ = std::move(exp);
  meta.export_ok = std::move(ok);
  meta.unresolved = std::move(exp_unresolved);
  for (auto& n : ok_unresolved) meta.unresolved.push_back(std::move(n));
  // Takes the tags out of the caller's map and leaves it empty, so a second call with the same map
  // adds none.
  ExportTagMap raw = std::exchange(tags, {});
  for (auto& [tag, names] : raw) {
    auto [resolved, unresolved] = resolve_exports(names, subs);
    // A tag without a single resolved name gets no entry, though its names are still reported as
    // unresolved.
    if (!resolved.empty()) meta.export_tags[tag] = std::move(resolved);
    for (auto& n : unresolved) meta.unresolved.push_back(std::move(n));
  }
  // Each call removed only its own duplicates, and the same missing name can come from an array
  // and a tag.
  dedupe_preserve_order(meta.unresolved);
  return meta;
}

} // namespace vandrel::semantic::classes
