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

} // namespace vandrel::server
