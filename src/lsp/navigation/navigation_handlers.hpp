// The navigation requests: definition, declaration, type definition,
// implementation and references. Each reads its params into records
// (protocol/navigation.hpp), takes a snapshot of the document, holds no lock
// while the engine (ide/navigation, ide/references) runs on it, and writes
// the engine's records back. Definition and references poll the request's
// cancel token and answer -32800 once it is set.
#pragma once

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

// The main entries of the two routes with a text-only entry beside them.
HandlerFunction handle_definition_cancellable;
HandlerFunction handle_references;
// The text-only entries: a module name under the cursor; a whole-word search
// of the open documents. Lenient, never an error (run first only under
// LSP_TEST_FALLBACKS).
HandlerFunction on_definition;
HandlerFunction on_references;

HandlerFunction handle_declaration_dispatch;
HandlerFunction handle_type_definition_dispatch;
HandlerFunction handle_implementation_dispatch;

} // namespace vandrel::lsp
