// Connecting the core's document synchronisation (`server::Core` builds the
// `TextSync` and `NotebookSync` the handlers call) to a connection: the
// streamed completions a change cancels, the generation lookup the
// scheduler uses to supersede requests, the full diagnostics publisher.
// Called once while the state is built.
#pragma once

namespace vandrel::lsp {

class LspServer;

void install_document_sync(LspServer& server);

} // namespace vandrel::lsp
