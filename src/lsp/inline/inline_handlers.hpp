// `textDocument/inlineCompletion` and the streaming
// `textDocument/perlInlineCompletionStream`: params read, the core's inline
// completion called, the items written; the stream's partial texts go out
// as `$/progress` values of a session the connection's manager holds.
#pragma once

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

HandlerFunction inline_completion_route;
HandlerFunction inline_completion_stream_route;

} // namespace vandrel::lsp
