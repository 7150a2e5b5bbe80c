// Name and value helpers of the symbol extractor.
#include "semantic/symbols/name_helpers.hpp"
#include "semantic/support/chars.hpp"

#include "parser/syntax/walk.hpp"

#include <algorithm>

namespace vandrel::semantic {
namespace {

using namespace parser::kinds;

using chars::is_space;

// Appends rather than replaces, so a caller can gather the names of several nodes into one `out`,
// as `value_summary` does for a list's elements.
void collect_into(const parser::Node& node, std::vector<std::string>& out) {
  // Into list literals only: their elements, nested lists flattened in order.
  parser::walk(node, [&](const parser::Node& current) {
    if (const auto* s = current.kind.get_if<String>()) {
      if (auto name = normalize_symbol_name(s->value)) out.push_back(std::move(*name));
    } else if (const auto* id = current.kind.get_if<Identifier>()) {
      if (auto name = normalize_symbol_name(id->name)) out.push_back(std::move(*name));
    }
    // Skipping all but list literals keeps out names buried in hashes, calls or other expressions:
    // `['a', ['b', 'c'], { d => 1 }]` gives a, b, c.
    return current.kind.is<ArrayLiteral>() ? parser::Walk::Continue : parser::Walk::Skip;
  });
}

// A list stands for the first name found in it, so a list value such as `['A', 'B']` reads as `A`.
std::optional<std::string> first_name(const parser::Node& node) {
  auto names = collect_symbol_names(node);
  if (names.empty()) return std::nullopt;
  return std::move(names.front());
}

std::string sorted_unique_joined(std::vector<std::string> items) {
  // `std::unique` drops only neighbouring duplicates, so the sort must come first: b, a, b becomes
  // `a,b`.
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

} // namespace

// Drops a leading `::`, then each `main::` that still has a `::` after it: `main::main::x` ends as
// `main::x`, while `main::top` keeps its only qualifier.
std::string main_rooted_name(std::string_view written) {
  std::string_view name = written;
  if (name.starts_with("::")) name.remove_prefix(2);
  else if (!name.starts_with("main::")) return std::string(written);
  while (name.starts_with("main::") && name.find("::", 6) != std::string_view::npos) name.remove_prefix(6);
  // `::top` has lost its qualifier by now and gets `main::` back.
  if (name.find("::") == std::string_view::npos) return "main::" + std::string(name);
  return std::string(name);
}

std::optional<std::string> normalize_symbol_name(std::string_view text) {
  text = chars::unquoted(text);
  // Names collected from the tree are therefore never empty.
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::vector<std::string> collect_symbol_names(const parser::Node& node) {
  std::vector<std::string> names;
  collect_into(node, names);
  return names;
}

// The result points into `node`'s own tree, so it must not outlive it.
const parser::Node* find_hash_option_value(const parser::Node& node, std::string_view option) {
  const auto* hash = node.kind.get_if<HashLiteral>();
  if (!hash) return nullptr;
  for (const auto& [key, value] : hash->pairs) {
    const auto name = first_name(key);
    if (name && *name == option) return &value;
  }
  return nullptr;
}

std::string value_summary(const parser::Node& node) {
  if (const auto* v = node.kind.get_if<Variable>()) return v->sigil + v->name;
  if (node.kind.is<Undef>()) return "undef";
  if (const auto* n = node.kind.get_if<Number>()) return n->value;
  if (const auto* id = node.kind.get_if<Identifier>()) return id->name;
  // A string that is only quotes or blanks keeps its raw text here.
  if (const auto* s = node.kind.get_if<String>()) return normalize_symbol_name(s->value).value_or(s->value);
  if (const auto* list = node.kind.get_if<ArrayLiteral>()) {
    std::vector<std::string> names;
    for (const auto& element : list->elements) collect_into(element, names);
    // Also reached by a list with elements but no names, such as `[1, 2]`.
    if (names.empty()) return "array";
    return "[" + sorted_unique_joined(std::move(names)) + "]";
  }
  if (const auto* hash = node.kind.get_if<HashLiteral>()) {
    std::vector<std::string> items;
    for (const auto& [key, value] : hash->pairs) {
      auto k = first_name(key);
      if (!k) continue;
      // A value without a name leaves the key alone: `{ b => 1, a => 'x' }` gives `{a->x,b}`.
      if (auto v = first_name(value)) *k += "->" + *v;
      items.push_back(std::move(*k));
    }
    if (items.empty()) return "hash";
    return "{" + sorted_unique_joined(std::move(items)) + "}";
  }
  return "expr";
}

} // namespace vandrel::semantic
