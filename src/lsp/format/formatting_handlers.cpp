// The three formatting requests on the core.
#include "lsp/format/formatting_handlers.hpp"

#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/feature_errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "server/core.hpp"
#include "server/features/formatting.hpp"

namespace vandrel::lsp {

namespace {

// The answer of a request before any work: [] while formatting is off or
// without params, -32602 without a URI; none when the core is asked.
std::optional<FormattingAnswer> answer_before_work(RequestContext& ctx,
                                                   const protocol::DocumentFormattingParams& params) {
  if (!ctx.core.formatting_enabled() || !params.given) return FormattingAnswer(std::vector<protocol::TextEdit>{});
  if (!params.uri) return FormattingAnswer(base::Err(invalid_params(protocol::kMissingUriMessage)));
  return std::nullopt;
}

server::FormatQuery query_of(const protocol::DocumentFormattingParams& params) {
  return {*params.uri, params.version, params.options};
}

FormattingAnswer edits_of(server::FeatureResult<std::vector<ide::format::FormatTextEdit>> edits) {
  if (!edits) return base::Err(to_json_rpc_error(std::move(edits.error())));
  return protocol::text_edits_of(edits.value());
}

} // namespace

FormattingAnswer on_formatting(RequestContext& ctx, const protocol::DocumentFormattingParams& params) {
  if (auto answer = answer_before_work(ctx, params)) return std::move(*answer);
  return edits_of(ctx.core.format_document(query_of(params)));
}

FormattingAnswer on_range_formatting(RequestContext& ctx, const protocol::DocumentRangeFormattingParams& params) {
  if (auto answer = answer_before_work(ctx, params.document)) return std::move(*answer);
  if (!params.range) return base::Err(params.range.error());
  return edits_of(ctx.core.format_range(query_of(params.document), protocol::format_range_of(params.range.value())));
}

FormattingAnswer on_ranges_formatting(RequestContext& ctx, const protocol::DocumentRangesFormattingParams& params) {
  if (auto answer = answer_before_work(ctx, params.document)) return std::move(*answer);
  if (!params.ranges) return base::Err(invalid_params("Missing required parameter: ranges"));
  return edits_of(ctx.core.format_ranges(query_of(params.document), protocol::format_ranges_of(*params.ranges)));
}

} // namespace vandrel::lsp
