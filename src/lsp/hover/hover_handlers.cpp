// Hover, signature help and `perldoc://` pages on the core.
#include "lsp/hover/hover_handlers.hpp"

#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/feature_errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

base::Result<std::optional<std::string>, JsonRpcError> on_hover(RequestContext& ctx,
                                                                const protocol::HoverParams& params) {
  if (!params.given) return std::optional<std::string>{};
  if (!params.uri) return base::Err(invalid_params(protocol::kMissingUriMessage));
  if (!params.position) return base::Err(params.position.error());
  return from_feature(ctx.core.hover({*params.uri, params.version, params.position.value()}, ctx.cancel));
}

base::Result<std::optional<ide::signature::SignatureHelp>, JsonRpcError> on_signature_help(
    RequestContext& ctx, const protocol::SignatureHelpParams& params) {
  return from_feature(ctx.core.signature_help({params.uri, std::nullopt, params.position}, params.active_signature));
}

base::Result<std::string, JsonRpcError> on_text_document_content(RequestContext& ctx, const std::string& uri) {
  return from_feature(ctx.core.text_document_content(uri));
}

HandlerOutcome hover_route(RequestContext& ctx, HandlerArgs args) {
  return outcome_of(on_hover(ctx, protocol::read_hover_params(args.params.get())), &protocol::hover_to_json_box);
}

HandlerOutcome signature_help_route(RequestContext& ctx, HandlerArgs args) {
  auto params = protocol::read_signature_help_params(args.params.get());
  if (!params) return HandlerOutcome::fail(std::move(params.error()));
  return outcome_of(on_signature_help(ctx, params.value()), &protocol::signature_help_to_json_box);
}

HandlerOutcome text_document_content_route(RequestContext& ctx, HandlerArgs args) {
  auto uri = protocol::read_text_document_content_uri(args.params.get());
  if (!uri) return HandlerOutcome::fail(std::move(uri.error()));
  return outcome_of(on_text_document_content(ctx, uri.value()), &protocol::text_document_content_to_json_box);
}

} // namespace vandrel::lsp
