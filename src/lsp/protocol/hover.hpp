// The records of `textDocument/hover`, `textDocument/signatureHelp` and
// `workspace/textDocumentContent`: their params as read from the client and
// their answers' JSON. The readers never fail: what a request lacks is kept
// for the handler, which decides the order of its answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "ide/signature/signature_help.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/protocol/types.hpp"
#include "server/features/feature_types.hpp"

namespace vandrel::lsp::protocol {

// Hover's params are navigation's (protocol::read_navigation_query).

// A Markdown card, or none (JSON null). Never a "range" member.
nlohmann::json hover_to_json(const std::optional<std::string>& markdown);

// The one error every malformed signature-help request gets.
JsonRpcError signature_help_params_error();

// The core's query, read as the position's document, the position, and
// the editor's active signature on a retrigger (else 0).
using SignatureHelpParams = server::SignatureHelpQuery;
base::Result<SignatureHelpParams, JsonRpcError> read_signature_help_params(const nlohmann::json* params);
// "activeSignature" of a retriggered request's context, else 0.
std::uint32_t active_signature_from_context(const nlohmann::json* params);

// {"activeParameter", "activeSignature", "signatures": [one]} or null.
nlohmann::json signature_help_to_json(const std::optional<ide::signature::SignatureHelp>& help);

// "uri" of `workspace/textDocumentContent`: -32602 "Missing params" without
// params, "Missing or invalid URI" when it is not a string.
base::Result<std::string, JsonRpcError> read_text_document_content_uri(const nlohmann::json* params);
nlohmann::json text_document_content_to_json(const std::string& text);

} // namespace vandrel::lsp::protocol
