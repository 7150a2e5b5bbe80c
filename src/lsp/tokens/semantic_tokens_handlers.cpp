// The semantic-token requests; see semantic_tokens_handlers.hpp.
#include "lsp/tokens/semantic_tokens_handlers.hpp"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/feature_errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/semantic_tokens.hpp"
#include "lsp/runtime/limits.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "server/core.hpp"
#include "server/features/semantic_tokens.hpp"

namespace vandrel::lsp {

namespace {

constexpr const char* kTarget = "[vandrel::runtime::language::semantic_tokens]";

} // namespace

HandlerOutcome handle_semantic_tokens(RequestContext& ctx, HandlerArgs args) {
  if (!args.params.holds_non_null()) {
    const auto trace = ide::tokens::semantic_tokens_fallback_provider_trace(0, ide::tokens::kNoAstReason,
                                                                            ide::tokens::kNoAstMessage);
    ctx.server.provider_decisions->record("semantic_tokens", JsonBox(protocol::semantic_tokens_trace_record(trace)));
    return HandlerOutcome::of(protocol::semantic_tokens_result({}));
  }
  const auto uri = protocol::text_document_uri(args.params.get());
  if (!uri) return HandlerOutcome::fail(invalid_params(protocol::kMissingUriMessage));
  auto answer = from_feature(ctx.core.semantic_tokens(*uri));
  if (!answer) return HandlerOutcome::fail(std::move(answer.error()));
  const server::SemanticTokensAnswer& found = answer.value();
  if (found.elapsed >= lsp_limits().semantic_tokens_deadline)
    spdlog::debug("{} SemanticTokens: deadline exceeded elapsed={}ms tokens={}", kTarget,
                  std::chrono::duration_cast<std::chrono::milliseconds>(found.elapsed).count(), found.data->size());
  ctx.server.provider_decisions->record("semantic_tokens", JsonBox(protocol::semantic_tokens_trace_record(found.trace)));
  return HandlerOutcome::of(protocol::semantic_tokens_result(*found.data));
}

HandlerOutcome handle_semantic_tokens_range_dispatch(RequestContext& ctx, HandlerArgs args) {
  if (!args.params.holds_non_null()) return HandlerOutcome::of(protocol::semantic_tokens_result({}));
  const auto uri = protocol::text_document_uri(args.params.get());
  if (!uri) return HandlerOutcome::fail(invalid_params(protocol::kMissingUriMessage));
  auto range = req_range(args.params.get());
  if (!range) return HandlerOutcome::fail(std::move(range.error()));
  spdlog::debug("{} Getting semantic tokens for range uri={} start_line={} end_line={}", kTarget, *uri,
                range.value().start.line, range.value().end.line);
  const auto tokens = ctx.core.semantic_tokens_range(*uri, range.value());
  spdlog::debug("{} Found semantic tokens in range count={}", kTarget, tokens.size());
  return HandlerOutcome::of(protocol::semantic_tokens_result(tokens));
}

} // namespace vandrel::lsp
