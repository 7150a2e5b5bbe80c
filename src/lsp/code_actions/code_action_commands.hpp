// The commands of `workspace/executeCommand` that code actions carry:
// "perl.generateTest" and "vandrel.explainDiagnostic".
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

HandlerOutcome generate_test_command(RequestContext& ctx, const nlohmann::json& arguments);
HandlerOutcome explain_diagnostic_command(RequestContext& ctx, const nlohmann::json& arguments);

} // namespace vandrel::lsp
