// The records of `Core::code_actions`: the document, the range asked about
// and the diagnostics the editor sent, in protocol positions; the answer is
// every producer's actions over this version's diagnostics (recomputed,
// then the editor's), placed in protocol positions, with the diagnostics to
// explain and the tests that may be generated.
// Plain values; the protocol layer writes JSON and finishes the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/wire_location.hpp"
#include "ide/code_actions/code_action.hpp"
#include "ide/diagnostics/diagnostic.hpp"

namespace vandrel::server {

// A diagnostic as the editor sent it with the request.
struct EditorDiagnostic {
  base::WireRange range;
  std::string code;
  std::string message;
  ide::diagnostics::DiagnosticSeverity severity = ide::diagnostics::DiagnosticSeverity::Warning;
};

struct CodeActionQuery {
  std::string uri;
  base::WireRange range;
  std::vector<EditorDiagnostic> diagnostics;
};

// One replacement in the document, in protocol positions.
struct PlacedEdit {
  base::WireRange range;
  std::string new_text;
};

// A diagnostic as the editor is shown it: the message carries its
// suggestion, the code is empty when it has none.
struct PlacedDiagnostic {
  base::WireRange range;
  int severity = 2;
  std::string code;
  std::string message;
};

struct PlacedCodeAction {
  std::string title;
  ide::code_actions::CodeActionKind kind = ide::code_actions::CodeActionKind::QuickFix;
  std::vector<PlacedEdit> edits;
  bool preferred = false;
  // What the source fix-all groups by: "code|start-end" (bytes) of the
  // diagnostic the action was made for, the code alone for a quick fix that
  // names only that; empty when none.
  std::string answers;
  // The diagnostic the action was made for, when it is in the list.
  std::optional<PlacedDiagnostic> diagnostic;
};

struct CodeActionAnswer {
  std::int32_t version = 0; // the document's, as the actions were made
  // The diagnostics an explanation is offered for, first in the list.
  std::vector<PlacedDiagnostic> explained;
  // The pragma fixes, the server's, the core quick fixes, the refactorings.
  std::vector<PlacedCodeAction> actions;
  // Subroutines a test may be generated for (the editor must create files),
  // shared with every request on the same tree; null without a tree.
  std::shared_ptr<const std::vector<ide::code_actions::TestTarget>> tests;
  // The short number a test sent to be resolved names the document by
  // (code_action_document_uri); 0 without a tree.
  std::uint32_t document_key = 0;
};

// A short number for the document `uri`, spelled as the client sent it:
// each of the 900 tests a large file offers would otherwise carry its URI
// for `codeAction/resolve`. Numbers start at 1 and are never reused; the
// last few thousand documents keep theirs.
std::uint32_t code_action_document_key(const std::string& uri);
// The URI `key` was given for, spelled as it was; none for a number never
// given or since forgotten.
std::optional<std::string> code_action_document_uri(std::uint32_t key);

class Core;

// The generated test for the subroutine `name` of the open document `uri`
// (the first of that name), as its current tree gives it; none when the
// document is not open, has no tree or no such subroutine.
std::optional<ide::code_actions::TestTarget> generated_test(const Core& core, const std::string& uri,
                                                            const std::string& name);

// `write`'s text of the generated-test actions of one tree (the `tests` an
// answer carries) for the document `uri`, in the writer's form numbered
// `form`: made once and kept while the tree is among the last few asked
// about, since an editor asks on every cursor move and a 10,000-line file
// has 900 tests.
// `write` is called with no lock held.
std::shared_ptr<const std::string> generated_tests_text(
    const std::shared_ptr<const std::vector<ide::code_actions::TestTarget>>& tests, const std::string& uri, int form,
    const std::function<std::string()>& write);

// The file URI of t/STEM.t in the deepest workspace folder holding the
// document `uri`, or why there is none: the URI names no file, the document
// is in no workspace folder, or the test exists already (a generated test
// never overwrites one).
base::Result<std::string, std::string> generated_test_uri(const Core& core, const std::string& uri,
                                                          const std::string& stem);

} // namespace vandrel::server
