// The records of the symbol and hierarchy calls on the core (`Core::
// document_symbols`, `folding_ranges`, `workspace_symbols`, the call and
// type hierarchies, `monikers`): the engines' own records, named here so the
// protocol layer reads them from the façade, and the workspace-symbol answer
// with the source that gave it, for the decision receipt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ide/folding/folding_ranges.hpp"
#include "ide/hierarchy/call_hierarchy.hpp"
#include "ide/hierarchy/monikers.hpp"
#include "ide/hierarchy/type_hierarchy.hpp"
#include "ide/symbols/document_symbols.hpp"
#include "ide/symbols/workspace_symbols.hpp"
#include "workspace/index/lsp_records.hpp"

namespace vandrel::server {

using ide::folding::FoldingRange;
using ide::folding::FoldKind;
using ide::hierarchy::CallableKind;
using ide::hierarchy::CallItem;
using ide::hierarchy::IncomingCall;
using ide::hierarchy::Moniker;
using ide::hierarchy::OutgoingCall;
using ide::hierarchy::TypeItem;
using ide::symbols::DocumentSymbol;
using ide::symbols::Outline;
using ide::symbols::OutlineShape;
using ide::symbols::ResolvedSymbol;
using workspace::LspWorkspaceSymbol;

enum class WorkspaceSymbolSource : std::uint8_t { ReadyIndex = 0, PartialIndex = 1, OpenDocuments = 2 };

struct WorkspaceSymbolAnswer {
  std::vector<workspace::LspWorkspaceSymbol> symbols;
  WorkspaceSymbolSource source = WorkspaceSymbolSource::OpenDocuments;
  std::size_t query_length = 0; // bytes of the trimmed query
};

} // namespace vandrel::server
