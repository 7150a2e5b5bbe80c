// Folding of queued edits: `textDocument/didChange` notifications of one
// document waiting behind each other are applied as one, so a burst of
// keystrokes costs one parse and the versions in between are never read or
// published. Pure functions over the messages.
#pragma once

#include "lsp/protocol/json_rpc.hpp"

namespace vandrel::lsp {

// Whether `later` may be folded into `earlier`: both well-formed didChange
// notifications of the same document, `later`'s version above `earlier`'s.
// Anything else (a request, another method, malformed or out-of-order
// params) is left for its handler to judge on its own.
bool can_coalesce(const JsonRpcRequest& earlier, const JsonRpcRequest& later);

// Appends `later`'s changes to `earlier`'s and takes its version; a whole-text
// change makes every change before it moot, so those are dropped. Call only
// when can_coalesce holds.
void coalesce_into(JsonRpcRequest& earlier, JsonRpcRequest&& later);

} // namespace vandrel::lsp
