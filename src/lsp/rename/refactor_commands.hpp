// The refactoring commands of `workspace/executeCommand`: the safe-delete
// preview, the live safe delete, and the package-rename preview. Each
// answers a provider-decision receipt (recorded under its provider) built
// from the core's plain reports; none changes a document itself.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

HandlerOutcome preview_safe_delete_command(RequestContext& ctx, const nlohmann::json& arguments);
HandlerOutcome safe_delete_symbol_command(RequestContext& ctx, const nlohmann::json& arguments);
HandlerOutcome preview_package_rename_command(RequestContext& ctx, const nlohmann::json& arguments);

} // namespace vandrel::lsp
