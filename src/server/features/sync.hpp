// The records of the core's document synchronisation calls (`Core::did_open`
// and the rest): the store's own requests and outcomes, named here so the
// protocol layer reads them from the façade. Plain values.
#pragma once

#include "documents/notebook_sync.hpp"
#include "documents/text_sync.hpp"

namespace vandrel::server {

using documents::ChangeRequest;
using documents::ClientTextEdit;
using documents::NotebookChange;
using documents::NotebookOpen;
using documents::NotebookResult;
using documents::OpenRequest;
using documents::Publication;
using documents::SaveAction;
using documents::SyncOutcome;
using documents::SyncStatus;

} // namespace vandrel::server
