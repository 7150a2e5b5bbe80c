// Notebook synchronisation handlers: one call on the core
// (server/features/sync.cpp) each, the cells' publications sent, and the
// operation's error, if any, as the answer.
#include "lsp/diagnostics/publish_diagnostics.hpp"
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

namespace notebook_detail {

HandlerOutcome answer(std::optional<server::NotebookError> error) {
  return error ? HandlerOutcome::fail(notebook_params_error(*error)) : HandlerOutcome::none();
}

} // namespace notebook_detail

HandlerOutcome on_notebook_did_open(RequestContext& ctx, const server::NotebookOpen& open) {
  return notebook_detail::answer(publish_notebook_result(ctx.server, ctx.core.notebook_did_open(open)));
}

HandlerOutcome on_notebook_did_change(RequestContext& ctx, const server::NotebookChange& change) {
  return notebook_detail::answer(publish_notebook_result(ctx.server, ctx.core.notebook_did_change(change)));
}

void on_notebook_did_save(RequestContext& ctx, const std::string& uri) { ctx.core.notebook_did_save(uri); }

HandlerOutcome on_notebook_did_close(RequestContext& ctx, const NotebookClose& close) {
  const auto result = ctx.core.notebook_did_close(close.uri, close.cells);
  return notebook_detail::answer(publish_notebook_result(ctx.server, result));
}

} // namespace vandrel::lsp
