// The navigation requests: definition, declaration, type definition,
// implementation and references. Each reads its params into records
// (protocol/navigation.hpp), makes one call on the core and writes the
// answer, recording the provider's decision receipt where it has one.
// Definition and references answer -32800 once their cancel token is set.
#pragma once

#include "base/result.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/navigation.hpp"

namespace vandrel::lsp {

using NavigationAnswer = base::Result<protocol::NavigationTargets, JsonRpcError>;
NavigationAnswer on_definition(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params);
NavigationAnswer on_references(RequestContext& ctx, const protocol::ReferenceRequest& params);
NavigationAnswer on_declaration(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params);
NavigationAnswer on_type_definition(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params);
NavigationAnswer on_implementation(RequestContext& ctx, const protocol::TextDocumentPositionRequest& params);

HandlerFunction definition_route;
HandlerFunction references_route;
HandlerFunction declaration_route;
HandlerFunction type_definition_route;
HandlerFunction implementation_route;
// The text-only entries beside definition and references: a module name
// under the cursor; a whole-word search of the open documents. Lenient,
// never an error (run first only under LSP_TEST_FALLBACKS).
HandlerFunction module_under_cursor_route;
HandlerFunction word_in_open_documents_route;

} // namespace vandrel::lsp
