// Inline completion on the core: plain, and streamed through the request's
// session (lsp/inline/stream_session.hpp).
#include "lsp/dispatch/feature_handlers.hpp"

#include "lsp/dispatch/query_answer.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/inline/stream_session.hpp"
#include "lsp/protocol/inline_json.hpp"
#include "lsp/server/session.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

using nlohmann::json;

// The plain route reads a query and returns the core's items in one answer. The stream route sends
// its texts as progress values and falls back to the plain route when the request has no token or
// the core reports Offline.
HandlerOutcome inline_completion_route(RequestContext& ctx, HandlerArgs args) {
  return answer_query(protocol::read_inline_completion_params(args.params.get()), protocol::inline_items_json({}),
      [&](const auto& q) { return protocol::inline_items_json(ctx.core.inline_complete(q).items); });
}

HandlerOutcome inline_completion_stream_route(RequestContext& ctx, HandlerArgs args) {
  const auto params = protocol::read_inline_stream_params(args.params.get());
  if (!params) return HandlerOutcome::fail(params.error());
  const auto& [query, version, token] = params.value();
  if (!token) return inline_completion_route(ctx, std::move(args));
  // Lives on the stack so that its destructor removes the session on every way out, the Offline
  // fallback included.
  StreamProgress progress(ctx.session.stream_sessions, ctx.session.outbound,
                          {query.uri, version, query.line, query.character}, *token);
  if (ctx.core.inline_stream(query, progress) == server::InlineStreamEnd::Offline)
    return inline_completion_route(ctx, std::move(args));
  // The texts have already gone out as progress, so the final answer carries none.
  return HandlerOutcome::of(json(nullptr));
}

} // namespace vandrel::lsp
