// Handlers of the workspace notifications and requests: folder changes,
// watched files, file creation and deletion, progress cancellation; each a
// call on the core (server/features/workspace_files.cpp). Folder changes,
// watched files and the did-notifications run on the mutation queue; the
// will-requests run as reads and change nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/lifecycle/workspace_params.hpp"

namespace vandrel::lsp {

// The URIs of a file operation; none for malformed params.
using FileOperationUris = std::optional<std::vector<std::string>>;

void on_did_change_workspace_folders(RequestContext& ctx, const std::optional<server::WorkspaceFolderChange>& change);
void on_did_change_watched_files(RequestContext& ctx, const lifecycle::WatchedFilesParams& params);
HandlerOutcome on_will_create_files(RequestContext& ctx, const FileOperationUris& uris);
void on_did_create_files(RequestContext& ctx, const FileOperationUris& uris);
HandlerOutcome on_will_delete_files(RequestContext& ctx, const FileOperationUris& uris);
void on_did_delete_files(RequestContext& ctx, const FileOperationUris& uris);
void on_progress_cancel(RequestContext& ctx, const std::optional<std::string>& token);

} // namespace vandrel::lsp
