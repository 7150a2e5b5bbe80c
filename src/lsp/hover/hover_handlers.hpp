// The hover request, signature help and `perldoc://` pages.
//
// Hover: the open document's snapshot (text, tree, version) is taken with
// no lock held afterwards; the card is chosen on it (a pragma card, a
// module request, the symbol hover with the cached analysis, the token
// hover), then a module request becomes the module card (the POD cache), an
// inherited method is looked up across the workspace after the bounded
// index wait, and a card may give way to the live compiler-fact card.
// Signature help: the call around the cursor, answered from the document,
// the builtin table, the workspace (method calls, after the bounded index
// wait) and DBI. `workspace/textDocumentContent`: a module's POD from its
// file in the workspace's include paths, else `perldoc -T`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cancel_token.hpp"
#include "base/result.hpp"
#include "ide/hover/hover_outcome.hpp"
#include "ide/signature/signature_help.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/hover.hpp"

namespace vandrel::lsp {

// The card's Markdown, or none (null).
using HoverAnswer = base::Result<std::optional<std::string>, JsonRpcError>;
HoverAnswer handle_hover(LspServer& server, const protocol::HoverParams& params,
                         const base::CancelToken& cancel = {});

// What the live hover needs of the cursor: the word and its byte offset.
struct LiveHoverCompilerContext {
  std::string uri;
  std::string word;
  std::uint32_t offset = 0;
};
// The live card that replaces `legacy` (or stands alone), if the cut-over
// hands one out.
std::optional<std::string> try_live_compiler_hover(LspServer& server, const std::optional<std::string>& legacy,
                                                   const std::optional<LiveHoverCompilerContext>& context);

// The module card: resolved through the document's include path, its POD
// through the connection's POD cache.
std::string build_module_hover(LspServer& server, std::string_view module, std::string_view text,
                               std::string_view uri, std::size_t offset);

// The workspace lookup of a method along Perl's method order.
std::optional<std::string> build_inherited_method_hover(LspServer& server,
                                                        const ide::hover::InheritedMethodRequest& request,
                                                        std::string_view uri, const base::CancelToken& cancel = {});

using SignatureHelpAnswer = base::Result<std::optional<ide::signature::SignatureHelp>, JsonRpcError>;
SignatureHelpAnswer handle_signature_help_dispatch(LspServer& server, const protocol::SignatureHelpParams& params);

// The page of a `perldoc://` URI: -32602 "Missing or invalid URI", or
// -32600 "Unsupported URI scheme or content not found: URI".
base::Result<std::string, JsonRpcError> handle_text_document_content(LspServer& server, const std::string& uri);

// The route handlers (params read into records, results written).
HandlerOutcome hover_route(LspServer& server, HandlerArgs args);
HandlerOutcome signature_help_route(LspServer& server, HandlerArgs args);
HandlerOutcome text_document_content_route(LspServer& server, HandlerArgs args);

} // namespace vandrel::lsp
