// Workspace-index records in their protocol form: a workspace symbol and a
// location. Pure functions.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "base/wire_location.hpp"
#include "workspace/index/lsp_records.hpp"

namespace vandrel::lsp {

// {"uri", "range": {"start": {"line", "character"}, "end": {...}}}, keys in
// that order.
nlohmann::ordered_json location_json(const base::WireLocation& location);

// {"name", "kind", "location", then "containerName" and
// "workspaceFolderUri" only when present}, keys in that order; absent
// fields are left out, never null.
nlohmann::ordered_json workspace_symbol_json(const workspace::LspWorkspaceSymbol& symbol);

} // namespace vandrel::lsp
