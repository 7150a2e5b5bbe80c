// The program's own inspection requests: "$/test/slowOperation" takes about a
// second, checking for cancellation and a server-side time-out every 50 ms;
// "perl/showAst" renders an open document's syntax tree as an S-expression;
// "$/test/symbolIndex" (a test route) shows the symbol index.
// All run on read runner threads; the slow operation holds no lock while it
// sleeps, the tree view holds the document map's lock while it renders, the
// index view holds the index lock (shared) while it reads.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/types.hpp"

namespace vandrel::lsp {

HandlerOutcome handle_slow_operation_dispatch(RequestContext& ctx, HandlerArgs args);
// The open document's tree as an S-expression; none while it has no tree.
base::Result<std::optional<std::string>, JsonRpcError> handle_show_ast_dispatch(
    LspServer& server, const protocol::DocumentUriParams& params);
// Test route: {"documents": {uri: [names, sorted]}, "counts": {name: n}},
// plus "prefix" and "fuzzy" (the two searches) when the params carry a
// string "query".
HandlerOutcome handle_symbol_index_test_dispatch(RequestContext& ctx, HandlerArgs args);
// Test route "$/test/positionProbe": a read keyed by document and position
// as hover is, answered with its own params, so scheduling (ordering after
// edits, superseding) is tested without a feature's answer.
HandlerOutcome handle_position_probe_test_dispatch(RequestContext& ctx, HandlerArgs args);
// Test route "$/test/documentConfig": the include paths of the folder that
// holds the document "uri" names.
HandlerOutcome on_document_config_test(RequestContext& ctx, HandlerArgs args);

} // namespace vandrel::lsp
