// The native critic's own fixes offered as quick fixes. A finding that
// carries a fix answers a diagnostic touching the request range when the
// diagnostic has the rule's code, or is the lint that states the same fact
// where the finding starts (the critic's unused-variable rule and PL102,
// its unreachable-code rule and PL406, ...). The critic runs only for such
// a diagnostic, with just the rules that answer it. Fixes that change what
// the program does are left out: the lexical that replaces a bareword
// handle at its `open` alone (its other uses still name the handle), and
// `defined()` for `== undef` (the comparison is also true for 0 and ""). A
// bareword's quoting is the quick fixes' own already.
// Pure; safe on any thread.
#pragma once

#include "ide/code_actions/code_action.hpp"
#include "semantic/support/analysis_forward.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::code_actions {

// The rules whose fixes answer a diagnostic that touches [start, end).
std::vector<std::string> critic_rules_answering(const std::vector<QuickFixDiagnostic>& diagnostics, std::size_t start,
                                                std::size_t end);

// The fixes of the native critic's findings (every rule of its strict
// profile that `rules` names, whatever the editor's settings choose: the
// fix, not the finding, is asked for), one action per answered diagnostic
// touching [start, end), with the fix's title and edits; not preferred, so
// a fix-all leaves renames and removals to the editor. `scope_issues` and
// `symbols`, when given, are the document's analysis and symbol table for
// this text and tree, read instead of making them again.
std::vector<CodeAction> critic_fix_actions(std::string_view text, const parser::Node& root,
                                           const std::vector<QuickFixDiagnostic>& diagnostics, std::size_t start,
                                           std::size_t end,
                                           const std::vector<semantic::ScopeIssue>* scope_issues = nullptr,
                                           const semantic::SymbolTable* symbols = nullptr);

} // namespace vandrel::ide::code_actions
