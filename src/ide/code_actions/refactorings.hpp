// Refactorings that depend on the selection, and the document-level actions
// offered beside them. Each one is offered only where the rewritten file
// compiles and means what it meant: an expression is extracted only where
// it is evaluated once, first and in scalar context; imports are reordered
// only when every line of the block is a plain `use`.
// Pure functions of text and tree; never fail.
#pragma once

#include "ide/code_actions/code_action.hpp"

#include <string_view>
#include <vector>

namespace vandrel::parser { class Node; }

namespace vandrel::ide::code_actions {

// Which pragmas the document's diagnostics say it lacks.
struct PragmaNeeds {
  bool strict = false;
  bool warnings = false;
  // False when the file is stored in another encoding than UTF-8 (an
  // editor writes it back in that encoding): `use utf8` would have perl
  // read its bytes wrongly, or reject them.
  bool utf8_source = true;
};

// "Extract '…' to variable" for every expression that reaches the end of
// the selection, the loop rewrites, the statement refactorings
// (statement_refactorings.hpp), then "Add parameter to signature", then the document
// actions: "Organize imports", the missing pragmas and "Add UTF-8 support".
std::vector<CodeAction> enhanced_refactoring_actions(std::string_view text, const parser::Node& root,
                                                     std::size_t start, std::size_t end, PragmaNeeds needs);

// "Use portable shebang (#!/usr/bin/env perl)" when the selection starts on
// a first line that names perl by a fixed path without switches.
std::optional<CodeAction> shebang_fix(std::string_view text, std::size_t range_start);

// The rewrites of old idioms: `require VERSION` below 5.10 and the missing
// pragmas.
std::vector<CodeAction> modernize_actions(std::string_view text, const parser::Node* root, PragmaNeeds needs);

// "Organize imports" alone (its one edit, or none when nothing moves).
std::optional<CodeAction> organize_imports(std::string_view text, const parser::Node& root);

// "v5.10.1" for "5.010001", "v5.6" for "5.006"; none for what is no version.
std::optional<std::string> dotted_version(std::string_view number);

} // namespace vandrel::ide::code_actions
