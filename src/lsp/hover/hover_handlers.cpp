// Hover, signature help and `perldoc://` pages on the core.
#include "lsp/dispatch/feature_handlers.hpp"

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

} // namespace vandrel::lsp
