// `textDocument/semanticTokens/full` and `/range` on the core: the document
// (and range) read, one call, the flat "data" written. The full request
// records the "semantic_tokens" provider decision, the no-tree fallback's
// when sent without params; the range request's is the router's live trace.
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/dispatch/query_answer.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/semantic_tokens.hpp"
#include "server/core.hpp"
#include "server/features/semantic_tokens.hpp"

namespace vandrel::lsp {

HandlerOutcome handle_semantic_tokens(RequestContext& ctx, HandlerArgs args) {
  const auto uri = protocol::read_document(args.params.get());
  if (!uri) return HandlerOutcome::fail(uri.error());
  using Answer = server::FeatureResult<server::SemanticTokensAnswer>;
  auto answer = uri.value() ? ctx.core.semantic_tokens(*uri.value()) : Answer(server::no_tree_semantic_tokens());
  return answer_feature(std::move(answer), [&](const server::SemanticTokensAnswer& found) {
    ctx.record_decision("semantic_tokens", JsonBox(protocol::semantic_tokens_trace_record(found.trace)));
    return protocol::semantic_tokens_result(*found.data);
  });
}

HandlerOutcome handle_semantic_tokens_range_dispatch(RequestContext& ctx, HandlerArgs args) {
  return answer_query(protocol::read_document_range(args.params.get()), *protocol::semantic_tokens_result({}),
      [&](const auto& q) { return protocol::semantic_tokens_result(ctx.core.semantic_tokens_range(q.uri, q.range)); });
}

} // namespace vandrel::lsp
