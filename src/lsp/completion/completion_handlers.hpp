// `textDocument/completion` and `completionItem/resolve`: params read into
// records, one call on the core, the list written for the client's
// capabilities and the decision trace recorded.
#pragma once

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

HandlerFunction completion_route;
// The item sent back with documentation added; a null result without params.
HandlerFunction completion_resolve_route;

} // namespace vandrel::lsp
