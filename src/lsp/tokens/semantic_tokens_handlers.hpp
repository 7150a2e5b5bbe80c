// `textDocument/semanticTokens/full` and `/range` on the core: the URI and
// range read, one call, the flat "data" written. The full request records
// the "semantic_tokens" provider decision; the range request's is the
// router's live trace.
#pragma once

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

HandlerFunction handle_semantic_tokens;
HandlerFunction handle_semantic_tokens_range_dispatch;

} // namespace vandrel::lsp
