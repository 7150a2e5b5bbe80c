// Ranking: one item per label, in the order of the sort texts the sources
// compose, and the scope-distance key that puts names declared near the
// cursor first. Pure functions.
#pragma once

#include <string>
#include <unordered_map>

#include "ide/completion/completion_item.hpp"
#include "semantic/symbols/symbol_table.hpp"

namespace vandrel::ide::completion {

// Keeps, per label, the item with the smallest sort key (the earliest on a
// tie), drops empty labels, and sorts stably by sort key, kind, label.
CompletionItems deduplicate_and_sort(CompletionItems items);

// "a00" same scope, "bNN" an enclosing sub or block NN steps up, "c00" a
// file or package scope, "d00" anything else.
std::string compute_scope_sort_key(const semantic::ScopeMap& scopes,
                                   semantic::ScopeId cursor_scope, semantic::ScopeId declaration_scope);

} // namespace vandrel::ide::completion
