// `textDocument/inlayHint` and `inlayHint/resolve` on the core: the
// settings and params read, one call, the hints finished (URI stamped,
// labels cut to "maxLength" characters, the count capped) and written.
#pragma once

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

HandlerFunction handle_inlay_hint_dispatch;
HandlerFunction handle_inlay_hint_resolve_dispatch;

} // namespace vandrel::lsp
