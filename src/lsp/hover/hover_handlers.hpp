// Hover, signature help and `perldoc://` pages: params read into records, one
// call on the core, the answer written. The work is the core's
// (server/features/hover.cpp, signature_help.cpp, perldoc.cpp).
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "ide/signature/signature_help.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/hover.hpp"

namespace vandrel::lsp {

// The card's Markdown, or none (null).
base::Result<std::optional<std::string>, JsonRpcError> on_hover(RequestContext& ctx,
                                                                const protocol::HoverParams& params);
base::Result<std::optional<ide::signature::SignatureHelp>, JsonRpcError> on_signature_help(
    RequestContext& ctx, const protocol::SignatureHelpParams& params);
// The page of a `perldoc://` URI: -32602 "Missing or invalid URI", or
// -32600 "Unsupported URI scheme or content not found: URI".
base::Result<std::string, JsonRpcError> on_text_document_content(RequestContext& ctx, const std::string& uri);

} // namespace vandrel::lsp
