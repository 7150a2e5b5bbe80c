// The item families the dispatch builds from its own tables: keywords (ten of
// them as snippets), snippet templates, Perl's special variables, and the
// document's variables (for a sigil prefix and for a bare one). Every item
// replaces the context's [prefix_start, position).
#pragma once

#include <span>
#include <string_view>

#include "ide/completion/completion_context.hpp"
#include "ide/completion/completion_item.hpp"
#include "semantic/symbols/symbol_table.hpp"

namespace vandrel::ide::completion {

// The 68 keywords, in byte order; also the dispatch's keyword gate.
std::span<const std::string_view> completion_keywords();
bool some_keyword_starts_with(std::string_view prefix);

void add_keyword_items(CompletionItems& items, const CompletionContext& context);
void add_snippet_template_items(CompletionItems& items, const CompletionContext& context);
// For a prefix whose first character is "$", "@" or "%".
void add_special_variable_items(CompletionItems& items, const CompletionContext& context);
void add_sigil_variable_items(CompletionItems& items, const CompletionContext& context,
                              const semantic::SymbolTable& table);
void add_bare_variable_items(CompletionItems& items, const CompletionContext& context,
                             const semantic::SymbolTable& table);

} // namespace vandrel::ide::completion
