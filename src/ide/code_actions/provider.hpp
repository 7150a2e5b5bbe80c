// One code-action request's records, gathered in the answer's order: the
// pragma fixes, the server quick fixes, the native critic's fixes for the
// diagnostics touching the range, the core provider's actions (its
// quick fixes by code, the portable shebang, the selection refactorings and
// the modernize rewrites), the refactorings asked once more directly, and
// one generated test per subroutine. The protocol layer turns them into
// protocol actions and runs the list-wide steps.
// Pure; safe on any thread.
#pragma once

#include "ide/code_actions/code_action.hpp"
#include "ide/code_actions/refactorings.hpp"
#include "semantic/support/analysis_forward.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace vandrel::ide::code_actions {

struct CodeActionInputs {
  std::string_view text;
  const parser::Node* root = nullptr; // null: the document has no tree
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<QuickFixDiagnostic> diagnostics;
  // The document's scope analysis and symbol table, when the caller holds
  // them for this text and tree: the critic's fixes read them instead of
  // making their own.
  const std::vector<semantic::ScopeIssue>* scope_issues = nullptr;
  const semantic::SymbolTable* symbols = nullptr;
  // The tests `test_targets` made for this tree before, when the caller
  // keeps them (they depend on the tree alone): the set's `tests` is then
  // left empty rather than copied, the caller holding them already.
  const std::vector<TestTarget>* tests = nullptr;
  // `compiles_under_strict` of this text, when the caller keeps it.
  std::optional<bool> compiles_under_strict = std::nullopt;
  // False when the document's file is stored in another encoding than
  // UTF-8 (the editor decoded it and will write it back so).
  bool utf8_source = true;
};

// One generated test per named subroutine of the tree, in source order.
std::vector<TestTarget> test_targets(const parser::Node& root);

struct CodeActionSet {
  std::vector<CodeAction> pragma;
  std::vector<CodeAction> server;
  // Titles the server and core producers offer already are left out.
  std::vector<CodeAction> critic;
  std::vector<CodeAction> core;
  std::vector<CodeAction> refactorings;
  std::vector<TestTarget> tests; // empty when the inputs carried them
};

// The pragmas PL100 and PL101 say the document lacks; strict only when the
// text would still compile under it and shows no string used as a reference.
// `compiles`: the caller's kept answer of `compiles_under_strict` for this
// text, which parses and analyses the whole file again.
PragmaNeeds pragma_needs(const std::vector<QuickFixDiagnostic>& diagnostics, std::string_view text,
                         std::optional<bool> compiles = std::nullopt);
bool compiles_under_strict(std::string_view text);

// "Add use strict;" and "Add use warnings;", where the diagnostics ask for
// them, inserting at the pragma place.
std::vector<CodeAction> pragma_actions(std::string_view text, const parser::Node* root, PragmaNeeds needs);

// The core provider alone; `refactorings`, when given, are the range
// refactorings already made for the same inputs.
std::vector<CodeAction> core_code_actions(const CodeActionInputs& in, PragmaNeeds needs,
                                          const std::vector<CodeAction>* refactorings = nullptr);

CodeActionSet collect_code_actions(const CodeActionInputs& in);

} // namespace vandrel::ide::code_actions
