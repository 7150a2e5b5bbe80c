// The three executeCommand commands that explain the server's own answers:
// why a provider decided as it did ("perl.explainProviderDecision"), what
// the server knows of the workspace and how far to trust it
// ("perl.workspaceTrustReport"), and why a module was or was not found
// ("perl.explainMissingModuleLookup"). Each reads a copy of the live state,
// one lock at a time, and changes nothing; `arguments` is the request's
// "arguments" array.
#pragma once

#include "lsp/commands/command_table.hpp"

#include <nlohmann/json_fwd.hpp>

namespace vandrel::lsp {

CommandHandler explain_provider_decision_command;
CommandHandler workspace_trust_report_command;
CommandHandler explain_missing_module_lookup_command;

} // namespace vandrel::lsp
