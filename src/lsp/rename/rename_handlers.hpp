// The rename requests: prepareRename, rename, and the file renames. Each is
// params read into the core's record, one core call
// (server/features/rename.cpp), and the answer written
// (lsp/protocol/rename_json.hpp); a rename's decision receipt is recorded.
#pragma once

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

HandlerFunction handle_prepare_rename_dispatch;
HandlerFunction handle_rename_dispatch;
HandlerFunction handle_will_rename_files_dispatch;
HandlerFunction handle_did_rename_files_dispatch;

} // namespace vandrel::lsp
