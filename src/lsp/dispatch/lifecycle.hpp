// The least of the lifecycle the runtime needs: `initialize` (capabilities of
// what is built, server info, flags), `initialized`, `shutdown`, `exit` and
// `$/setTrace`. Called on the mutation worker, one at a time.
#pragma once

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

HandlerOutcome handle_initialize(LspServer& server, HandlerArgs args);
// Runs at most once (compare-and-set of `initialized`).
void complete_initialization(LspServer& server);
HandlerOutcome handle_shutdown_dispatch(RequestContext& ctx, HandlerArgs args);
HandlerOutcome handle_exit_dispatch(RequestContext& ctx, HandlerArgs args);
HandlerOutcome handle_set_trace_dispatch(RequestContext& ctx, HandlerArgs args);

} // namespace vandrel::lsp
