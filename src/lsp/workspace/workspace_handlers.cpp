// Workspace notifications and requests on the core: malformed params read
// as "nothing to do", never as an error; every send failure is logged and
// the work goes on.
#include "lsp/dispatch/feature_handlers.hpp"

#include <spdlog/spdlog.h>

#include "lsp/dispatch/request_context.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/workspace/workspace_services.hpp"
#include "server/core.hpp"
#include "server/features/configuration.hpp"

namespace vandrel::lsp {

namespace {

constexpr const char* kWorkspaceLog = "[vandrel::runtime::workspace]";

} // namespace

void on_did_change_workspace_folders(RequestContext& ctx, const std::optional<server::WorkspaceFolderChange>& change) {
  if (!change) return;
  auto warnings = ctx.core.change_workspace_folders(*change);
  if (!warnings) return;
  project_files_loaded(ctx.server, *warnings);
  refresh_all(ctx.server, "Failed to refresh client after workspace folder changes");
  ctx.core.start_workspace_indexing();
}

void on_did_change_watched_files(RequestContext& ctx, const lifecycle::WatchedFilesParams& params) {
  if (!params.given) return;
  if (!params.changes) return spdlog::warn("{} Failed to parse didChangeWatchedFiles params", kWorkspaceLog);
  ctx.core.watched_files_changed(*params.changes,
                                 [&ctx](const std::string& uri) { return ctx.session.schedule_watched_file(uri); });
}

HandlerOutcome on_will_create_files(RequestContext&, const FileOperationUris& uris) {
  if (uris)
    for (const auto& uri : *uris) spdlog::debug("{} File will be created: {}", kWorkspaceLog, uri);
  return HandlerOutcome::of(lifecycle::empty_workspace_edit());
}

HandlerOutcome on_will_delete_files(RequestContext& ctx, const FileOperationUris& uris) {
  if (uris) ctx.core.files_to_be_deleted(*uris);
  return HandlerOutcome::of(lifecycle::empty_workspace_edit());
}

void on_progress_cancel(RequestContext&, const std::optional<std::string>& token) {
  // The indexing progress is not cancellable, so no token matches.
  if (token) spdlog::debug("[vandrel::runtime::window] Progress cancel for unknown token token={}", *token);
}

} // namespace vandrel::lsp
