/*
 * Reduces a mixed list of completion items to one entry per label in final order, and computes the
 * text key that ranks a declared name by its distance from the cursor. The list is handled through
 * indices: one pass picks the winner of each label, a sort orders the winners, and only then are
 * the items moved out. The distance key comes from a bounded walk up the scope parents, written so
 * that plain text comparison gives the right order. Neither function keeps state between calls.
 */
#include "ide/completion/ranking/ranking.hpp"

#include <algorithm>
#include <string_view>

namespace vandrel::ide::completion {

namespace {

// An item without a sort text competes with its label, compared as plain text against the keys of
// the others.
std::string_view rk_sort_key(const CompletionItem& item) {
  return item.sort_text ? std::string_view(*item.sort_text) : std::string_view(item.label);
}

// Bounds the walk, so a cycle in the parent links ends; a scope further up counts as not met.
constexpr int kMaxScopeSteps = 101;

} // namespace

CompletionItems deduplicate_and_sort(CompletionItems items) {
  if (items.empty()) return items;
  // The keys are views into the labels in `items`, so no item may be moved or renamed while this
  // map is in use.
  std::unordered_map<std::string_view, std::size_t> kept;
  std::vector<bool> removed(items.size(), false);
  kept.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].label.empty()) {
      removed[i] = true;
      continue;
    }
    auto [it, inserted] = kept.try_emplace(std::string_view(items[i].label), i);
    if (inserted) continue;
    // With keys "b01", "a00", "a00" for one label, the second item replaces the first and the
    // third is dropped.
    if (rk_sort_key(items[i]) < rk_sort_key(items[it->second])) {
      removed[it->second] = true;
      it->second = i;
    } else {
      removed[i] = true;
    }
  }
  // Ordered through indices: an item is a dozen strings, so each one is
  // moved once, into its place, never shuffled by the sort.
  std::vector<std::size_t> order;
  order.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!removed[i]) order.push_back(i);
  // Labels are unique by now, so the label comparison settles whatever tie is left.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t ia, std::size_t ib) {
    const CompletionItem& a = items[ia];
    const CompletionItem& b = items[ib];
    const auto ka = rk_sort_key(a), kb = rk_sort_key(b);
    if (ka != kb) return ka < kb;
    if (a.kind != b.kind) return static_cast<int>(a.kind) < static_cast<int>(b.kind);
    return a.label < b.label;
  });
  CompletionItems out;
  out.reserve(order.size());
  for (const std::size_t i : order) out.push_back(std::move(items[i]));
  return out;
}

std::string compute_scope_sort_key(const semantic::ScopeMap& scopes,
                                   semantic::ScopeId cursor_scope, semantic::ScopeId declaration_scope) {
  // Tested before the map is consulted, so equal ids give "a00" even when the map is empty.
  if (cursor_scope == declaration_scope) return "a00";
  if (scopes.empty()) return "d00";
  // An id that is not in the map yields nullopt, which both tests below treat like a scope of
  // another kind.
  auto file_or_package = [&](semantic::ScopeId id) -> std::optional<bool> {
    auto it = scopes.find(id);
    if (it == scopes.end()) return std::nullopt;
    return it->second.kind == semantic::ScopeKind::File || it->second.kind == semantic::ScopeKind::Package;
  };
  // Walk up from the cursor looking for the declaration scope.
  int depth = 0;
  bool met = false;
  semantic::ScopeId current = cursor_scope;
  for (int step = 0; step < kMaxScopeSteps; ++step) {
    auto it = scopes.find(current);
    if (it == scopes.end() || !it->second.parent) break;
    current = *it->second.parent;
    ++depth;
    if (current == declaration_scope) {
      met = true;
      break;
    }
  }
  const auto decl_kind = file_or_package(declaration_scope);
  if (met) {
    if (decl_kind && *decl_kind) return "c00";
    std::string key = "b";
    // The zero keeps text order equal to numeric order: "b02" sorts before "b10", while "b2" would
    // sort after it.
    if (depth < 10) key += '0';
    key += std::to_string(depth);
    return key;
  }
  if (decl_kind && *decl_kind) return "c00";
  return "d00";
}

} // namespace vandrel::ide::completion
