// The records of `Core::code_actions`: the open document as the request
// saw it, the byte range asked about and the diagnostics the editor sent
// (already placed in bytes); the answer is this version's diagnostics
// (recomputed, then the editor's) and the producers' records.
// Plain values; the protocol layer converts positions and writes JSON.
#pragma once

#include <cstddef>
#include <string>

#include "documents/document_snapshot.hpp"
#include "ide/code_actions/provider.hpp"
#include "ide/code_actions/text_scan.hpp"
#include "ide/diagnostics/diagnostic.hpp"

namespace vandrel::server {

struct CodeActionQuery {
  std::string uri;
  documents::SharedSnapshot doc; // with a syntax tree
  std::size_t start = 0;
  std::size_t end = 0;
  ide::diagnostics::DiagnosticList request_diagnostics;
};

struct CodeActionAnswer {
  // Recomputed first, the request's after them: the list every producer saw.
  ide::diagnostics::DiagnosticList diagnostics;
  ide::code_actions::CodeActionSet actions;
};

// Where a pragma line goes in `text` (see ide/code_actions/text_scan.hpp):
// the request's pragma fixes, the fallback without a tree and resolve all
// use this one place.
inline ide::code_actions::PragmaPlace code_action_pragma_place(std::string_view text, const parser::Node* tree) {
  return ide::code_actions::pragma_place(text, tree);
}

} // namespace vandrel::server
