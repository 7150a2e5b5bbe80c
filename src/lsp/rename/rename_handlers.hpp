// The rename requests on the core (server/features/rename.cpp): prepareRename,
// rename, and the file renames. Reads their params, writes the WorkspaceEdit
// (versioned `documentChanges` when the client declares them, else
// `changes`), and records each rename's decision receipt.
#pragma once

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

HandlerFunction handle_prepare_rename_dispatch;
HandlerFunction handle_rename_dispatch;
HandlerFunction handle_will_rename_files_dispatch;
HandlerFunction handle_did_rename_files_dispatch;

} // namespace vandrel::lsp
