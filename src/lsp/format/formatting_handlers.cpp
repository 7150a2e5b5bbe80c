// The three formatting requests on the core: the params made the core's
// query ([] while formatting is off or without params), one call, its edits
// answered as LSP TextEdits. The work is the core's
// (server/features/formatting.cpp).
#include "lsp/dispatch/feature_handlers.hpp"
#include "lsp/dispatch/query_answer.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/errors.hpp"
#include "server/core.hpp"
#include "server/features/formatting.hpp"

namespace vandrel::lsp {

using NoEdits = std::vector<protocol::TextEdit>;

namespace {

// The query with the request's cancel token, which kills perltidy.
server::FormatQuery cancellable(server::FormatQuery query, const RequestContext& ctx) {
  query.cancel = ctx.cancel;
  return query;
}

} // namespace

FormattingAnswer on_formatting(RequestContext& ctx, const protocol::DocumentFormattingParams& params) {
  auto query = protocol::format_query_of(params, ctx.core.formatting_enabled());
  return answer_typed<FormattingAnswer>(std::move(query), NoEdits(), [&](const server::FormatQuery& q) {
    return protocol::edits_answer(ctx.core.format_document(cancellable(q, ctx)));
  });
}

FormattingAnswer on_range_formatting(RequestContext& ctx, const protocol::DocumentRangeFormattingParams& params) {
  auto query = protocol::format_query_of(params.document, ctx.core.formatting_enabled());
  return answer_typed<FormattingAnswer>(std::move(query), NoEdits(), [&](const auto& q) -> FormattingAnswer {
    if (!params.range) return base::Err(params.range.error());
    return protocol::edits_answer(
        ctx.core.format_range(cancellable(q, ctx), protocol::format_range_of(params.range.value())));
  });
}

FormattingAnswer on_ranges_formatting(RequestContext& ctx, const protocol::DocumentRangesFormattingParams& params) {
  auto query = protocol::format_query_of(params.document, ctx.core.formatting_enabled());
  return answer_typed<FormattingAnswer>(std::move(query), NoEdits(), [&](const auto& q) -> FormattingAnswer {
    if (!params.ranges) return base::Err(invalid_params("Missing required parameter: ranges"));
    return protocol::edits_answer(
        ctx.core.format_ranges(cancellable(q, ctx), protocol::format_ranges_of(*params.ranges)));
  });
}

} // namespace vandrel::lsp
