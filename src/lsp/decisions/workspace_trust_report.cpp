// "perl.workspaceTrustReport": what the server holds about the workspace,
// each part copied under its own lock and released before the next; no
// file scanned, no program run.
#include "lsp/decisions/decision_commands.hpp"

#include "config/store/config_store.hpp"
#include "lsp/decisions/workspace_fingerprint.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/workspace_trust_report.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "server/core.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp {

// The parts are read one after another and not as one snapshot, so figures may differ slightly
// when the workspace changes meanwhile.
HandlerOutcome workspace_trust_report_command(RequestContext& ctx, const nlohmann::json& arguments) {
  LspServer& server = ctx.server;
  ide::reports::WorkspaceTrustInputs in;
  in.root_path = server.config->root_path();
  for (const auto& folder : server.config->folders()) {
    ide::reports::WorkspaceTrustInputs::Folder f;
    f.uri = folder.uri;
    // A folder whose root gives no path is still listed, with its URI and configuration.
    if (auto path = config::folder_root_path(folder)) f.path = path_text(*path);
    f.project_config_present = folder.project_config.has_value();
    f.config = folder.workspace_config;
    in.folders.push_back(std::move(f));
  }
  in.server_config = server.config->workspace_config();
  in.open_document_count = ctx.core.open_document_count();
  in.decision_trace_keys = server.provider_decisions->keys();
  // Read once and passed to the index summary, so the report and the summary work from the same
  // number.
  in.pending_index_tasks = ctx.core.pending_reindex_tasks();
  in.index = ctx.core.index_summary(in.pending_index_tasks);
  // The argument is optional: without one the reader gets a null pointer and the command still
  // answers.
  const nlohmann::json* argument =
      arguments.is_array() && !arguments.empty() ? &arguments[0] : nullptr;
  in.client = protocol::read_client_runtime_state(argument);

  // Consumes `in`, so nothing may read the inputs after this.
  const auto report = ide::reports::workspace_trust_report(std::move(in), ctx.core.environment());
  // Taken from the finished report's roots, so the hash matches the roots that report holds.
  const WorkspaceRootFingerprint fingerprint = workspace_root_fingerprint(report.roots);
  return HandlerOutcome::of(protocol::workspace_trust_report_json(report, fingerprint.root_class, fingerprint.hash));
}

} // namespace vandrel::lsp
