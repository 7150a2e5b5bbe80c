// The commands of `workspace/executeCommand` that code actions carry:
// "perl.generateTest" and "vandrel.explainDiagnostic".
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/json_box.hpp"

namespace vandrel::lsp {

HandlerOutcome generate_test_command(RequestContext& ctx, const nlohmann::json& arguments);
HandlerOutcome explain_diagnostic_command(RequestContext& ctx, const nlohmann::json& arguments);
// A generated test sent by name to `codeAction/resolve`: the action with its
// edit, made from the tree of now; nothing when `action` is no such test.
std::optional<JsonBox> resolve_generated_test(RequestContext& ctx, const nlohmann::json& action, bool tag_support);

} // namespace vandrel::lsp
