// The records of the workspace-symbol call on the core: the answer and
// which source gave it, for the decision receipt the protocol side records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workspace/index/lsp_records.hpp"

namespace vandrel::server {

enum class WorkspaceSymbolSource : std::uint8_t { ReadyIndex = 0, PartialIndex = 1, OpenDocuments = 2 };

struct WorkspaceSymbolAnswer {
  std::vector<workspace::LspWorkspaceSymbol> symbols;
  WorkspaceSymbolSource source = WorkspaceSymbolSource::OpenDocuments;
  std::size_t query_length = 0; // bytes of the trimmed query
};

} // namespace vandrel::server
