// Quick fixes chosen by diagnostic code. Two producers share the builders:
// `server_quick_fixes` answers the catalogue codes, the native rule names
// and the kebab-case names of the diagnostics touching the request range;
// `quick_fixes_for_diagnostic` is the core router, one diagnostic in, its
// fixes out. Their titles differ where both answer one finding; the
// protocol layer removes the actions that coincide.
// Every edit leaves a file perl compiles: a fix that would need more than
// the text and tree to stay right is not offered.
// Pure functions; producers never fail.
#pragma once

#include "ide/code_actions/code_action.hpp"

#include <string_view>
#include <vector>

namespace vandrel::parser { class Node; }

namespace vandrel::ide::code_actions {

std::vector<CodeAction> server_quick_fixes(std::string_view text, const parser::Node* root, std::size_t range_start,
                                           std::size_t range_end, const std::vector<QuickFixDiagnostic>& diagnostics);

std::vector<CodeAction> quick_fixes_for_diagnostic(std::string_view text, const parser::Node* root,
                                                   const QuickFixDiagnostic& diagnostic);

// Whether a diagnostic touches the request range: overlapping ranges, a
// cursor inside or at either end, an empty diagnostic inside the range.
bool diagnostic_touches(std::size_t ds, std::size_t de, std::size_t range_start, std::size_t range_end);

// "Remove unused variable": the declaration statement of the variable at
// [start, end), when it declares that variable alone and its initialiser
// calls nothing; the whole lines when the statement is alone on them.
std::optional<TextEdit> unused_declaration_removal(std::string_view text, const parser::Node& root, std::size_t start,
                                                   std::size_t end);

// Whether the bare name (`dest` of `$dest`) stands as a word anywhere after
// `decl_end` in the innermost block holding it: a use a finding of "unused"
// missed (`*{$name . '::x'}`, `$op{$op}`, `"$ {dest}"`) would keep the old
// name and lose its variable under a rename or removal. With
// `past_variables`, a word inside one of the tree's variables is no such
// use: the scope analysis read it (`my $mode` of an inner block is another
// variable).
bool named_later_in_scope(std::string_view text, const parser::Node& root, std::size_t decl_end,
                          std::string_view bare, bool past_variables = false);

} // namespace vandrel::ide::code_actions
