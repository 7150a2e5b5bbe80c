// Wiring the document store into a server state: the `TextSync` and
// `NotebookSync` the handlers call, with hooks into the index coordinator,
// the background index jobs, logging and the per-document eviction; the
// generation lookup the scheduler uses to supersede requests; the full
// diagnostics publisher. Called once while the state is built.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace vandrel::lsp {

class LspServer;

void install_document_sync(LspServer& server);

} // namespace vandrel::lsp
