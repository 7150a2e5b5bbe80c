// The three executeCommand commands that explain the server's own answers:
// why a provider decided as it did ("perl.explainProviderDecision"), what
// the server knows of the workspace and how far to trust it
// ("perl.workspaceTrustReport"), and why a module was or was not found
// ("perl.explainMissingModuleLookup"). Each reads a copy of the live state,
// one lock at a time, and changes nothing; `arguments` is the request's
// "arguments" array.
#pragma once

#include "lsp/dispatch/handler.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::lsp {

HandlerOutcome explain_provider_decision_command(RequestContext& ctx, const nlohmann::json& arguments);
HandlerOutcome workspace_trust_report_command(RequestContext& ctx, const nlohmann::json& arguments);
HandlerOutcome explain_missing_module_lookup_command(RequestContext& ctx, const nlohmann::json& arguments);

// A command's failure text as its JSON-RPC error: "Execute command failed: "
// and the text, a code chosen from the text ("Missing" or "argument":
// -32602, "Unknown command": -32601, else -32603) and the data
// {command, errorType, originalError}.
JsonRpcError command_failure(std::string_view command, const std::string& text);

// The workspace roots of a command: the server's root path, then each
// folder's path, a path already listed skipped.
std::vector<std::string> command_workspace_roots(RequestContext& ctx);

} // namespace vandrel::lsp
