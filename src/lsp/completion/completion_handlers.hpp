// `textDocument/completion` and `completionItem/resolve`.
#pragma once

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

// The completion list for the request's cursor: parameters and cancellation
// checked, the index state classified, the engine (or the lexical fallback
// for a document without a tree) run on a snapshot, workspace symbols added
// where the engine reached its general path, the decision trace recorded.
HandlerOutcome handle_completion_dispatch(RequestContext& ctx, HandlerArgs args);

// The item sent back with documentation added; a null result without params.
HandlerOutcome handle_completion_resolve_dispatch(RequestContext& ctx, HandlerArgs args);

} // namespace vandrel::lsp
