// The program's own inspection requests: "$/test/slowOperation" takes about a
// second, checking for cancellation and a server-side time-out every 50 ms.
// Runs on a read runner thread; holds no lock while it sleeps.
#pragma once

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

HandlerOutcome handle_slow_operation_dispatch(LspServer& server, HandlerArgs args);

} // namespace vandrel::lsp
