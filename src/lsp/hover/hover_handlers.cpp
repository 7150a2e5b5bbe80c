// Signature help on the core; hover and `perldoc://` pages are one core
// call each, query routes of the route table.
#include "lsp/dispatch/feature_handlers.hpp"

#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/feature_errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

base::Result<std::optional<ide::signature::SignatureHelp>, JsonRpcError> on_signature_help(
    RequestContext& ctx, const protocol::SignatureHelpParams& params) {
  return from_feature(ctx.core.signature_help({params.uri, std::nullopt, params.position}, params.active_signature));
}

} // namespace vandrel::lsp
