// The navigation requests: definition, declaration, type definition,
// implementation and references. Each takes its params record
// (protocol/navigation.hpp), makes one call on the core and answers the
// protocol record, recording the provider's decision receipt where it has
// one. Definition and references answer -32800 once their cancel token is set.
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
// The text-only answers beside definition and references: a module name
// under the cursor; a whole-word search of the open documents. Lenient,
// never an error (run first only under LSP_TEST_FALLBACKS).
NavigationAnswer on_module_under_cursor(RequestContext& ctx, const protocol::LenientPosition& at);
NavigationAnswer on_word_in_open_documents(RequestContext& ctx, const protocol::LenientPosition& at);

} // namespace vandrel::lsp
