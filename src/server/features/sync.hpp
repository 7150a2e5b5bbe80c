// The records of the core's document synchronisation calls (`Core::did_open`
// and the rest): the store's own requests and outcomes, named here so the
// protocol layer reads them from the façade. Plain values.
#pragma once

#include <cstdint>
#include <string>

#include "documents/notebook_sync.hpp"
#include "documents/text_sync.hpp"

namespace vandrel::server {

using documents::ChangeRequest;
using documents::ClientTextEdit;
using documents::ContentChange;
using documents::LspPosition;
using documents::LspRange;
using documents::NotebookChange;
using documents::NotebookOpen;
using documents::NotebookResult;
using documents::OpenRequest;
using documents::Publication;
using documents::SaveAction;
using documents::StoreDiagnostic;
using documents::SyncOutcome;
using documents::SyncStatus;

// The notebook records inside the requests above, and their errors.
using documents::CellArraySplice;
using documents::CellDataChange;
using documents::CellExecutionSummary;
using documents::CellTextChange;
using documents::CellTextDocument;
using documents::NotebookCellState;
using documents::NotebookError;
using documents::NotebookItem;
using documents::NotebookStructureChange;
using documents::notebook_error_message;

// `textDocument/willSave`: the document and why it is saved.
struct WillSave {
  std::string uri;         // empty when missing
  std::int64_t reason = 1; // manual, unless a readable reason is given
};

} // namespace vandrel::server
