// Rename handlers (prepareRename is a query route of the route table).
// Params are read, and answers written, by lsp/protocol/rename_json.hpp;
// the work is the core's.
#include "lsp/dispatch/feature_handlers.hpp"

#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/feature_errors.hpp"
#include "lsp/protocol/rename_json.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "lsp/workspace/workspace_services.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

HandlerOutcome handle_rename_dispatch(RequestContext& ctx, HandlerArgs args) {
  auto query = protocol::read_rename_params(args.params.get());
  if (!query) return HandlerOutcome::fail(std::move(query.error()));
  auto planned = from_feature(ctx.core.rename(query.value(), ctx.cancel));
  if (!planned) return HandlerOutcome::fail(std::move(planned.error()));
  if (planned.value()) {
    ctx.server.provider_decisions->record("rename", protocol::rename_receipt(query.value().at, *planned.value()));
    // An empty edit says nothing in the editor: the reason is shown.
    if (const auto told = ide::rename::refusal_text(planned.value()->outcome)) show_message(ctx.server, 2, *told);
  }
  auto answer = protocol::rename_result(planned.value(), ctx.capabilities().workspace_edit_document_changes);
  if (!answer) return HandlerOutcome::fail(std::move(answer.error()));
  return HandlerOutcome::of(std::move(answer.value()));
}

HandlerOutcome handle_will_rename_files_dispatch(RequestContext& ctx, HandlerArgs args) {
  const auto files = protocol::read_renamed_files(args.params.get());
  const auto plan = files ? ctx.core.plan_file_renames(*files) : server::FileRenamePlan{};
  return HandlerOutcome::of(protocol::file_rename_edit(plan));
}

HandlerOutcome handle_did_rename_files_dispatch(RequestContext& ctx, HandlerArgs args) {
  const auto files = protocol::read_renamed_files(args.params.get());
  if (!files) return HandlerOutcome::none();
  ctx.core.files_renamed(*files);
  refresh_all(ctx.server, "Failed to refresh client after file renames");
  return HandlerOutcome::none();
}

} // namespace vandrel::lsp
